/*
 * Finds each provider's store root and records whether it came from outside input. Most sources
 * try an absolute environment variable first and fall back to a fixed path under the profile.
 * TensorFlow Hub falls back to the temporary directory instead, GPT4All needs LOCALAPPDATA, and
 * Jan reads its own settings file. Roots marked outside are put through
 * check_ai_model_root_protection, which compares them with the profile in both its given and
 * canonical spelling.
 */
#include "core/cleanup/cleaners/ai_model_store/ai_model_roots.hpp"

#include <system_error>
#include <vector>

#include "core/cleanup/rules/root_validation.hpp"
#include "base/json/json_document.hpp"
#include "base/logger.hpp"
#include "base/path_text.hpp"
#include "base/text_rules.hpp"
#include "base/utf.hpp"
#include "platform/environment_paths.hpp"
#include "platform/facade_paths.hpp"
#include "platform/path_metadata.hpp"
#include "platform/plain_file.hpp"
#include "platform/root_protection.hpp"
#include "platform/followed_path_facts.hpp"

namespace sorrelbay::core::cleanup::ai_models {

namespace {

namespace fs = std::filesystem;

void warn(log::Event event) { SORRELBAY_LOG(log::Level::Warn, kAiModelLogTarget, std::move(event).text()); }

// Appends each UTF-8 name as one component: joined("/home/u", {".ollama", "models"}) is
// /home/u/.ollama/models.
fs::path joined(fs::path base, std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) base /= util::path_from_utf8(name);
    return base;
}

// The flag tells the preview whether to run the protection check; only fixed() roots skip it.
AiModelRoot outside(fs::path path) { return AiModelRoot{std::move(path), true}; }
AiModelRoot fixed(fs::path path) { return AiModelRoot{std::move(path), false}; }

std::optional<AiModelRoot> model_scope_root(const fs::path& profile) {
    std::optional<AiModelRoot> base;
    if (auto cache = read_absolute_path_variable("MODELSCOPE_CACHE")) {
        base = outside(std::move(*cache));
    } else {
        base = fixed(joined(profile, {".cache", "modelscope", "hub"}));
    }
    // The final component, a trailing separator aside.
    std::string last;
    for (const fs::path& element : base->path.relative_path()) {
        if (!element.empty()) last = util::path_text_lossy(element);
    }
    // Appends models unless it is already the last component, ignoring ASCII case: /data/ms
    // becomes /data/ms/models, while /data/Models/ stays as it is.
    if (!util::ascii_equals_ignore_case(last, "models")) base->path /= "models";
    return base;
}

std::optional<AiModelRoot> temp_root() {
    fs::path temp = platform::temporary_directory();
    // No temporary directory means no root, which the preview reports as notApplicable.
    if (temp.empty()) return std::nullopt;
    return outside(std::move(temp) / "tfhub_modules");
}

// The home spelling that contains the root, given or canonical.
std::vector<fs::path> profile_spellings(const fs::path& profile) {
    // The given spelling comes first; the canonical one is added only when canonicalization
    // succeeds and gives a different path.
    std::vector<fs::path> out = {profile};
    if (auto canonical = platform::canonicalize_path(profile); canonical && *canonical != profile) {
        out.push_back(std::move(*canonical));
    }
    return out;
}

}  // namespace

// Reads an environment path and keeps it only when it is absolute. A present value that is empty
// or relative is logged and dropped, so callers fall through to their next source.
std::optional<fs::path> read_absolute_path_variable(std::string_view name) {
    std::optional<fs::path> value = platform::read_environment_path(name);
    if (!value) return std::nullopt;
    // Absolute means a drive or UNC prefix with a root on windows, a leading "/" on linux.
    if (!value->empty() && value->is_absolute()) return value;
    warn(std::move(log::Event("ai_model_environment_path_ignored").raw("variable", name).raw("reason", "notAbsolute")));
    return std::nullopt;
}

std::optional<AiModelRoot> resolve_ai_model_root_with_origin(const fs::path& profile, const AiModelProvider& provider) {
    switch (provider.root_source) {
        // Fixed root: the profile plus the table's folders, so it is never checked against
        // protection.
        case AiModelRootSource::ProfileRelative: {
            fs::path root = profile;
            for (std::string_view folder : provider.relative_folders) root /= util::path_from_utf8(folder);
            return fixed(std::move(root));
        }
        case AiModelRootSource::HuggingFaceHub:
            // Precedence: HF_HUB_CACHE, then HUGGINGFACE_HUB_CACHE, then HF_HOME/hub, then the
            // profile default; a relative value is skipped in favour of the next.
            if (auto hub = read_absolute_path_variable("HF_HUB_CACHE")) return outside(std::move(*hub));
            if (auto hub = read_absolute_path_variable("HUGGINGFACE_HUB_CACHE")) return outside(std::move(*hub));
            if (auto home = read_absolute_path_variable("HF_HOME")) return outside(std::move(*home) / "hub");
            return fixed(joined(profile, {".cache", "huggingface", "hub"}));
        case AiModelRootSource::TorchCheckpoints:
            // TORCH_HOME serves both torch rules: hub/checkpoints here, and hub for the hub
            // repositories below.
            if (auto home = read_absolute_path_variable("TORCH_HOME")) return outside(joined(*home, {"hub", "checkpoints"}));
            return fixed(joined(profile, {".cache", "torch", "hub", "checkpoints"}));
        case AiModelRootSource::TorchHub:
            if (auto home = read_absolute_path_variable("TORCH_HOME")) return outside(std::move(*home) / "hub");
            return fixed(joined(profile, {".cache", "torch", "hub"}));
        case AiModelRootSource::ModelScope:
            return model_scope_root(profile);
        case AiModelRootSource::Ollama:
            if (auto models = read_absolute_path_variable("OLLAMA_MODELS")) return outside(std::move(*models));
            return fixed(joined(profile, {".ollama", "models"}));
        case AiModelRootSource::TensorFlowHub:
            if (auto cache = read_absolute_path_variable("TFHUB_CACHE_DIR")) return outside(std::move(*cache));
            // There is no profile fallback: without TFHUB_CACHE_DIR the root is tfhub_modules in
            // the temporary directory, still marked outside.
            return temp_root();
        case AiModelRootSource::Gpt4All: {
            auto local = read_absolute_path_variable("LOCALAPPDATA");
            if (!local) return std::nullopt;
            return outside(joined(*local, {kGpt4AllMakerFolder, "GPT4All"}));
        }
        case AiModelRootSource::Jan: {
            auto jan = resolve_jan_models_root();
            if (!jan) return std::nullopt;
            return outside(std::move(*jan));
        }
    }
    // Reached only by a root_source value outside the enumerators.
    return std::nullopt;
}

// Jan's root is APPDATA/Jan/data/models unless settings.json names a data_folder. A missing
// settings file, or one without a usable string data_folder, gives the default. An unreadable,
// non-UTF-8 or unparsable file, or a relative data_folder, gives no root rather than the default.
std::optional<fs::path> resolve_jan_models_root() {
    auto app_data = read_absolute_path_variable("APPDATA");
    if (!app_data) return std::nullopt;
    const fs::path jan = *app_data / "Jan";
    const fs::path settings = jan / "settings.json";
    const fs::path default_root = jan / "data" / "models";

    // No settings file, as seen through links, means the default root.
    if (!platform::read_followed_path_facts(settings)) return default_root;

    // Another application's file: read only when it is a plain file below the cap.
    auto bytes = platform::read_small_plain_file(settings, kJanSettingsSizeLimit);
    if (!bytes) {
        warn(std::move(log::Event("ai_model_jan_settings_unreadable").field("error", bytes.error().display())));
        return std::nullopt;
    }
    if (!util::is_valid_utf8(*bytes)) {
        warn(std::move(log::Event("ai_model_jan_settings_unreadable").field("error", "stream did not contain valid UTF-8")));
        return std::nullopt;
    }
    auto document = util::json::parse_json_value(*bytes);
    if (!document) {
        warn(std::move(log::Event("ai_model_jan_settings_invalid").field("error", document.error().text())));
        return std::nullopt;
    }
    if (document->kind != util::json::JsonContentKind::Object) return default_root;
    // The first data_folder member decides; any later duplicate is ignored.
    for (const auto& [name, value] : document->members) {
        if (name != "data_folder") continue;
        if (value.kind != util::json::JsonContentKind::String) return default_root;
        fs::path folder = util::path_from_utf8(value.text);
        if (folder.empty() || !folder.is_absolute()) {
            warn(std::move(log::Event("ai_model_jan_settings_ignored").raw("reason", "notAbsolute")));
            return std::nullopt;
        }
        return folder / "models";
    }
    return default_root;
}

// Rejects a root that is the profile or contains it, one inside a default user content folder, and
// one the catalog guard refuses; a root under the profile must also pass the automatic cleanup
// guard. A root that cannot be canonicalized is rejected with that error.
Result<void, std::string> check_ai_model_root_protection(const fs::path& root, const fs::path& profile) {
    auto canonical = platform::canonicalize_path(root);
    if (!canonical) return Unexpected(platform::io_error_with_context("canonicalize path", canonical.error()).message);
    const std::vector<fs::path> profiles = profile_spellings(profile);
    for (const fs::path& home : profiles) {
        // The profile itself and every folder above it.
        if (platform::platform_path_is_within(home, root) || platform::platform_path_is_within(home, *canonical)) {
            return Unexpected(std::string(platform::kRootContainsUserContent));
        }
        // Only the canonical root is compared with the user content folders of each home spelling.
        for (const fs::path& folder : platform::default_user_content_folders(home)) {
            if (platform::platform_path_is_within(*canonical, folder)) {
                return Unexpected(std::string(platform::kRootContainsUserContent));
            }
        }
    }
    // The catalog guard sees the canonical root and applies wherever the root lies.
    if (auto guarded = rules::check_catalog_cleanup_root(*canonical); !guarded) return guarded;
    for (const fs::path& home : profiles) {
        // The first home spelling that contains the root decides through the automatic guard; a
        // root outside both spellings passes once the catalog guard has.
        if (!platform::platform_path_is_within(*canonical, home)) continue;
        return rules::check_automatic_cleanup_root(*canonical, home);
    }
    return {};
}

}  // namespace sorrelbay::core::cleanup::ai_models
