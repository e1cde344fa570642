/*
 * Tests how each model provider's root folder is chosen, and the check that refuses unsafe roots.
 * resolve_ai_model_root_with_origin returns a path plus from_outside_input, which is true in every
 * case here where an environment variable decides the path. Environment values are tried in a
 * fixed priority; relative or empty ones are skipped with a warning and the next source is used.
 * Otherwise the root falls back to a default under the profile, the temporary directory,
 * LOCALAPPDATA, or Jan's settings file. The settings file must be a plain file under a size limit
 * and hold valid JSON.
 */
#include "core/cleanup/cleaners/ai_model_store/ai_model_roots.hpp"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "ai_model_test_support.hpp"
#include "platform/facade_paths.hpp"
#include "support/log_capture.hpp"

namespace sorrelbay::core::cleanup::ai_models {
namespace {

using namespace testing;

// An absolute path that need not exist: below D:\ on windows, below / on linux.
fs::path absolute(const std::string& relative) {
#if defined(_WIN32)
    // The drive letter only makes the path absolute; none of these paths need to exist for
    // resolution.
    return fs::path("D:\\") / fs::path(relative);
#else
    return fs::path("/") / fs::path(relative);
#endif
}

std::string native_text(const fs::path& path) { return text_of(path); }

class AiModelRoots : public ::testing::Test {
protected:
    // Drops the origin flag for tests that check only the path.
    std::optional<fs::path> root_of(std::string_view rule_id) const {
        auto root = resolve_ai_model_root_with_origin(profile_, provider(rule_id));
        if (!root) return std::nullopt;
        return root->path;
    }

    ClearedModelEnvironment cleared_;
    const fs::path profile_ = absolute("profile");
};

// Each case sets its variables, resolves the root, then checks the path and whether it came from
// outside input.
TEST_F(AiModelRoots, EnvironmentAndDefaults) {
    struct Case {
        std::string_view rule_id;
        std::vector<std::pair<const char*, std::string>> env;
        std::optional<fs::path> expected;
        bool outside;
    };
    const fs::path base = absolute("store");
    // HF_HUB_CACHE takes priority over HUGGINGFACE_HUB_CACHE and HF_HOME, while HF_HOME alone
    // gives HF_HOME/hub. TORCH_HOME gives hub/checkpoints for the pytorch rule but hub for the
    // repositories rule.
    const std::vector<Case> cases = {
        {"special.ai-model-hugging-face", {}, profile_ / ".cache" / "huggingface" / "hub", false},
        {"special.ai-model-hugging-face", {{"HF_HOME", native_text(base)}}, base / "hub", true},
        {"special.ai-model-hugging-face",
         {{"HF_HUB_CACHE", native_text(base / "a")}, {"HUGGINGFACE_HUB_CACHE", native_text(base / "b")},
          {"HF_HOME", native_text(base)}},
         base / "a", true},
        {"special.ai-model-pytorch", {{"TORCH_HOME", native_text(base)}}, base / "hub" / "checkpoints", true},
        {"special.ai-model-pytorch", {}, profile_ / ".cache" / "torch" / "hub" / "checkpoints", false},
        {"special.ai-cache-pytorch-hub-repositories", {{"TORCH_HOME", native_text(base)}}, base / "hub", true},
        {"special.ai-cache-pytorch-hub-repositories", {}, profile_ / ".cache" / "torch" / "hub", false},
        {"special.ai-model-modelscope", {}, profile_ / ".cache" / "modelscope" / "hub" / "models", false},
        {"special.ai-model-modelscope", {{"MODELSCOPE_CACHE", native_text(base / "Models")}}, base / "Models", true},
        {"special.ai-model-modelscope", {{"MODELSCOPE_CACHE", native_text(base / "cache")}}, base / "cache" / "models",
         true},
        {"special.ai-model-modelscope", {{"MODELSCOPE_CACHE", native_text(base / "models") + "/"}},
         fs::path(native_text(base / "models") + "/"), true},
        {"special.ai-model-modelscope", {{"MODELSCOPE_CACHE", native_text(base / "modelsx")}},
         base / "modelsx" / "models", true},
        {"special.ai-model-ollama", {{"OLLAMA_MODELS", native_text(base)}}, base, true},
        {"special.ai-model-ollama", {}, profile_ / ".ollama" / "models", false},
        {"special.ai-model-tensorflow-hub", {{"TFHUB_CACHE_DIR", native_text(base)}}, base, true},
        {"special.ai-model-gpt4all", {{"LOCALAPPDATA", native_text(base)}}, base / "nomic.ai" / "GPT4All", true},
        {"special.ai-model-whisper", {}, profile_ / ".cache" / "whisper", false},
        {"special.ai-model-keras", {}, profile_ / ".keras" / "models", false},
        {"special.ai-model-openai-clip", {}, profile_ / ".cache" / "clip", false},
        {"special.ai-model-lm-studio", {}, profile_ / ".lmstudio" / "models", false},
        {"special.ai-model-coqui-tts", {}, profile_ / ".local" / "share" / "tts", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rule_id) + (c.env.empty() ? "" : " " + std::string(c.env.front().first)));
        std::vector<std::unique_ptr<test::ScopedEnv>> env;
        // The overrides live until the end of this iteration, then the next case starts from the
        // cleared environment.
        for (const auto& [name, value] : c.env) env.push_back(std::make_unique<test::ScopedEnv>(name, value.c_str()));
        auto root = resolve_ai_model_root_with_origin(profile_, provider(c.rule_id));
        // Presence is asserted first, so a missing root stops this case before the path is
        // compared.
        ASSERT_EQ(root.has_value(), c.expected.has_value());
        if (!root) continue;
        EXPECT_EQ(root->path, *c.expected);
        EXPECT_EQ(root->from_outside_input, c.outside);
    }
}

// With no TFHUB_CACHE_DIR set, the root is tfhub_modules under fs::temp_directory_path().
TEST_F(AiModelRoots, TensorFlowHubDefaultsToTheTemporaryDirectory) {
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(root_of("special.ai-model-tensorflow-hub"), temp / "tfhub_modules");
}

// The relative HF_HUB_CACHE is skipped and resolution moves on to HUGGINGFACE_HUB_CACHE. Exactly
// one log line shows that the accepted variable logs nothing.
TEST_F(AiModelRoots, RelativeOrEmptyVariablesAreIgnoredWithAWarning) {
    test::LogCapture logs("warn");
    const test::ScopedEnv relative("HF_HUB_CACHE", "relative/hub");
    const test::ScopedEnv next("HUGGINGFACE_HUB_CACHE", native_text(absolute("hf")).c_str());
    EXPECT_EQ(root_of("special.ai-model-hugging-face"), absolute("hf"));
    EXPECT_EQ(logs.matching({"ai_model_environment_path_ignored variable=HF_HUB_CACHE reason=notAbsolute"}).size(), 1u);
    EXPECT_EQ(logs.lines().size(), 1u);

    // The ScopedEnv unsets OLLAMA_MODELS for this scope, and set_env_empty then gives it an empty
    // value. An empty value is reported as notAbsolute and the default root is used.
    const test::ScopedEnv empty("OLLAMA_MODELS", nullptr);
    set_env_empty("OLLAMA_MODELS");
    EXPECT_EQ(root_of("special.ai-model-ollama"), profile_ / ".ollama" / "models");
    EXPECT_EQ(logs.matching({"ai_model_environment_path_ignored variable=OLLAMA_MODELS reason=notAbsolute"}).size(), 1u);
}

// Without LOCALAPPDATA, GPT4All has no root at all, and nothing is logged.
TEST_F(AiModelRoots, WithoutLocalAppDataGpt4AllHasNoRootAndNothingIsLogged) {
    test::LogCapture logs("warn");
    const test::ScopedEnv unset("LOCALAPPDATA", nullptr);
    EXPECT_FALSE(root_of("special.ai-model-gpt4all"));
    EXPECT_TRUE(logs.lines().empty());
}

TEST(AiModelJanSettings, SettingsFileDecidesTheRoot) {
    test::TempDir app_data;
    const test::ScopedEnv env("APPDATA", text_of(app_data.path()).c_str());
    const fs::path jan = app_data.path() / "Jan";
    const fs::path settings = jan / "settings.json";
    const fs::path default_root = jan / "data" / "models";
    const std::string absolute_folder = text_of(absolute("jan"));
    // Backslashes are doubled so that a Windows path forms a valid JSON string; on other systems
    // the text is unchanged.
    std::string escaped;
    for (char c : absolute_folder) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }

    struct Case {
        const char* name;
        std::optional<std::string> content;  // none: no settings file
        std::optional<fs::path> expected;
        const char* warning;                  // the expected event, or nullptr
    };
    // A missing file, a missing member, a non-string member or a non-object fall back to
    // data/models silently. An absolute folder gives folder/models. A relative or empty string,
    // bad JSON, invalid UTF-8, or a file one byte over kJanSettingsSizeLimit gives no root, with a
    // warning. So a bad setting does not fall back to the default, unlike a bad environment
    // variable.
    const std::vector<Case> cases = {
        {"absent", std::nullopt, default_root, nullptr},
        {"member absent", R"({"theme":"dark"})", default_root, nullptr},
        {"number", R"({"data_folder":5})", default_root, nullptr},
        {"not an object", R"(["data_folder"])", default_root, nullptr},
        {"absolute", "{\"data_folder\":\"" + escaped + "\"}", absolute("jan") / "models", nullptr},
        {"relative", R"({"data_folder":"jan-data"})", std::nullopt, "ai_model_jan_settings_ignored reason=notAbsolute"},
        {"empty", R"({"data_folder":""})", std::nullopt, "ai_model_jan_settings_ignored reason=notAbsolute"},
        {"not json", "{data_folder", std::nullopt, "ai_model_jan_settings_invalid error="},
        {"invalid utf-8", "{\"data_folder\":\"\xff\"}", std::nullopt, "ai_model_jan_settings_unreadable error="},
        {"too large", std::string(kJanSettingsSizeLimit + 1, ' '), std::nullopt, "ai_model_jan_settings_unreadable error="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // Each case starts with the Jan folder gone; the error code absorbs a failure when it is
        // already missing.
        fs::remove_all(jan, ec);
        if (c.content) {
            fs::create_directories(jan);
            test::write_file(settings, *c.content);
        }
        test::LogCapture logs("warn");
        EXPECT_EQ(resolve_jan_models_root(), c.expected);
        if (c.warning != nullptr) {
            EXPECT_EQ(logs.matching({c.warning}).size(), 1u);
        } else {
            EXPECT_TRUE(logs.lines().empty());
        }
    }

    // A directory in the file's place is unreadable, not the default.
    std::error_code ec;
    fs::remove_all(jan, ec);
    // A directory at the settings path is reported as unreadable and gives no root.
    fs::create_directories(settings);
    test::LogCapture logs("warn");
    EXPECT_FALSE(resolve_jan_models_root());
    EXPECT_EQ(logs.matching({"ai_model_jan_settings_unreadable error="}).size(), 1u);

    const test::ScopedEnv unset("APPDATA", nullptr);
    // Without APPDATA there is no settings location and no root.
    EXPECT_FALSE(resolve_jan_models_root());
}

#if !defined(_WIN32)

// A link to a valid settings file is refused instead of followed, and so is a FIFO. Both are
// logged as not a plain file.
TEST(AiModelJanSettings, OnlyPlainFilesAreRead) {
    test::TempDir app_data;
    const test::ScopedEnv env("APPDATA", text_of(app_data.path()).c_str());
    const fs::path jan = app_data.path() / "Jan";
    fs::create_directories(jan);
    test::write_file(app_data.path() / "real.json", R"({"data_folder":"/elsewhere"})");

    // A link to a valid settings file is not followed.
    fs::create_symlink(app_data.path() / "real.json", jan / "settings.json");
    test::LogCapture logs("warn");
    EXPECT_FALSE(resolve_jan_models_root());
    EXPECT_EQ(logs.matching({"ai_model_jan_settings_unreadable error=not a plain file"}).size(), 1u);

    // A FIFO would block a plain open; it is refused without hanging.
    fs::remove(jan / "settings.json");
    ASSERT_EQ(::mkfifo((jan / "settings.json").c_str(), 0600), 0);
    EXPECT_FALSE(resolve_jan_models_root());
    // The count is 2 because the same capture still holds the warning logged for the link.
    EXPECT_EQ(logs.matching({"ai_model_jan_settings_unreadable error=not a plain file"}).size(), 2u);
}

#endif

// The profile is refused, with or without a trailing separator, and so are its ancestors, the
// drive root, Documents and .config/hub. A cache folder below the profile and a folder outside it
// are allowed.
TEST(AiModelRootProtection, ProfileAncestorsDriveRootsAndProtectedFoldersAreRefused) {
    test::TempDir dir;
    const fs::path profile = dir.path() / "home";
    for (const char* sub : {"Documents", ".cache/hub", ".config/hub"}) fs::create_directories(profile / sub);
    fs::create_directories(dir.path() / "elsewhere" / "models");

    struct Case {
        const char* name;
        fs::path root;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"the profile", profile, false},
        {"the profile with a trailing separator", fs::path(text_of(profile) + "/"), false},
        {"an ancestor of the profile", dir.path(), false},
        {"the volume root", platform::platform_system_drive_root(), false},
        {"a protected user folder", profile / "Documents", false},
        {"protected content below the profile", profile / ".config" / "hub", false},
        {"a cache folder below the profile", profile / ".cache" / "hub", true},
        {"a folder outside the profile", dir.path() / "elsewhere" / "models", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto checked = check_ai_model_root_protection(c.root, profile);
        // On a refusal, the error text is printed so that an unexpected refusal can be explained.
        EXPECT_EQ(checked.has_value(), c.allowed) << (checked ? "" : checked.error());
    }
    // A root that does not exist cannot be resolved, so it is not allowed either.
    EXPECT_FALSE(check_ai_model_root_protection(dir.path() / "missing", profile));
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::ai_models
