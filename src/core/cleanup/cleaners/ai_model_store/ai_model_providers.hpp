#pragma once

// The AI model stores the cleaner knows ("providers"): one special rule each, where its root is
// found and what counts as one deletable model inside it. The table's order is the order of the
// previews and of the rows.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace sorrelbay::core::cleanup::ai_models {

inline constexpr std::string_view kAiModelLogTarget = "sorrelbay_core::cleanup::cleaners::ai_model_storage";

enum class AiModelCandidateLayout : std::uint8_t {
    PrefixedDirectories,
    MarkedDirectories,
    VisibleDirectories,
    HashNamedDirectories,
    ExtensionFiles,
    PlainFiles,
    NestedDirectories,
    OllamaStore,
};

enum class AiModelRootSource : std::uint8_t {
    ProfileRelative,
    HuggingFaceHub,
    TorchCheckpoints,
    TorchHub,
    ModelScope,
    Ollama,
    TensorFlowHub,
    Gpt4All,
    Jan,
};

struct AiModelProvider {
    std::string_view rule_id;
    AiModelCandidateLayout layout;
    // Prefixes, extensions (without the dot) or the marker name, by layout.
    std::span<const std::string_view> texts;
    // The name length of HashNamedDirectories.
    std::size_t name_length = 0;
    AiModelRootSource root_source;
    std::span<const std::string_view> relative_folders;  // ProfileRelative only
    // Applications that must not run while the store is cleaned.
    std::span<const std::string_view> process_names;
};

std::span<const AiModelProvider> ai_model_providers() noexcept;

// Exact comparison: case-sensitive, no trimming.
bool is_ai_model_rule_id(std::string_view rule_id) noexcept;

const AiModelProvider* find_ai_model_provider(std::string_view rule_id) noexcept;

}  // namespace sorrelbay::core::cleanup::ai_models
