#pragma once

// Where each AI model store lives on this machine: a fixed place below the profile, a path from
// the environment, or, for Jan, the data folder named in Jan's own settings file. Nothing here
// fails: every problem is logged and ends in "no root".

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/cleanup/cleaners/ai_model_store/ai_model_providers.hpp"
#include "base/result.hpp"

namespace sorrelbay::core::cleanup::ai_models {

// Settings files of other applications are read only up to this size.
inline constexpr std::uint64_t kJanSettingsSizeLimit = 1024 * 1024;

// The folder GPT4All's maker names after its web domain, below the local application data.
inline constexpr std::string_view kGpt4AllMakerFolder = "nomic.ai";

struct AiModelRoot {
    std::filesystem::path path;
    // The root came from outside input (an environment variable, the temporary directory or a
    // settings file) rather than from a fixed place below the profile.
    bool from_outside_input = false;
};

// The variable as a path when it is set to an absolute path, exactly as written; a relative or
// empty value is ignored with a warning and counts as unset.
std::optional<std::filesystem::path> read_absolute_path_variable(std::string_view name);

std::optional<AiModelRoot> resolve_ai_model_root_with_origin(const std::filesystem::path& profile,
                                                             const AiModelProvider& provider);

// Jan's models folder: the "data_folder" of APPDATA\Jan\settings.json joined with "models", or the
// default data folder's "models" when there is no settings file or it names no folder.
std::optional<std::filesystem::path> resolve_jan_models_root();

// A root from outside input must pass the protection of rule roots: never a volume root, a system
// folder, the profile or a folder above it, nor protected user content. The text is the refusal.
Result<void, std::string> check_ai_model_root_protection(const std::filesystem::path& root,
                                                         const std::filesystem::path& profile);

}  // namespace sorrelbay::core::cleanup::ai_models
