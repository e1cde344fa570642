/*
 * Holds the fixed table of thirteen providers and finds one by rule id. Each entry points through
 * spans at constant arrays defined in this file, so the table and every span into it stay valid
 * for the whole program.
 */
#include "core/cleanup/cleaners/ai_model_store/ai_model_providers.hpp"

#include <array>

namespace sorrelbay::core::cleanup::ai_models {

namespace {

using L = AiModelCandidateLayout;
using R = AiModelRootSource;

// Texts per layout: directory-name prefixes, file extensions without the dot, or the marker name.
constexpr std::array<std::string_view, 1> kHuggingFacePrefixes{"models--"};
constexpr std::array<std::string_view, 1> kPtExtension{"pt"};
constexpr std::array<std::string_view, 1> kHubMarker{"hubconf.py"};
constexpr std::array<std::string_view, 3> kKerasExtensions{"h5", "hdf5", "keras"};
constexpr std::array<std::string_view, 2> kCoquiPrefixes{"tts_models--", "vocoder_models--"};
constexpr std::array<std::string_view, 1> kGgufExtension{"gguf"};

// Folders appended in order under the profile for ProfileRelative roots; for example,
// kCoquiFolders gives profile/.local/share/tts.
constexpr std::array<std::string_view, 2> kWhisperFolders{".cache", "whisper"};
constexpr std::array<std::string_view, 2> kKerasFolders{".keras", "models"};
constexpr std::array<std::string_view, 2> kClipFolders{".cache", "clip"};
constexpr std::array<std::string_view, 2> kLmStudioFolders{".lmstudio", "models"};
constexpr std::array<std::string_view, 3> kCoquiFolders{".local", "share", "tts"};

// Application names checked against the running processes; both spellings are listed, for example
// "Ollama" and "ollama".
constexpr std::array<std::string_view, 2> kLmStudioProcesses{"LM Studio", "lms"};
constexpr std::array<std::string_view, 2> kOllamaProcesses{"Ollama", "ollama"};
constexpr std::array<std::string_view, 2> kGpt4AllProcesses{"GPT4All", "gpt4all"};
constexpr std::array<std::string_view, 2> kJanProcesses{"Jan", "jan"};

// Fields in order: rule id, layout, texts, name length, root source, relative folders, process
// names; {} is an empty span. Only TensorFlow Hub sets a name length (40), and only
// ProfileRelative entries list folders.
const std::array<AiModelProvider, 13> kProviders{{
    {"special.ai-model-hugging-face", L::PrefixedDirectories, kHuggingFacePrefixes, 0, R::HuggingFaceHub, {}, {}},
    {"special.ai-model-whisper", L::ExtensionFiles, kPtExtension, 0, R::ProfileRelative, kWhisperFolders, {}},
    {"special.ai-model-pytorch", L::PlainFiles, {}, 0, R::TorchCheckpoints, {}, {}},
    {"special.ai-cache-pytorch-hub-repositories", L::MarkedDirectories, kHubMarker, 0, R::TorchHub, {}, {}},
    {"special.ai-model-modelscope", L::NestedDirectories, {}, 0, R::ModelScope, {}, {}},
    {"special.ai-model-keras", L::ExtensionFiles, kKerasExtensions, 0, R::ProfileRelative, kKerasFolders, {}},
    {"special.ai-model-openai-clip", L::ExtensionFiles, kPtExtension, 0, R::ProfileRelative, kClipFolders, {}},
    {"special.ai-model-tensorflow-hub", L::HashNamedDirectories, {}, 40, R::TensorFlowHub, {}, {}},
    {"special.ai-model-lm-studio", L::NestedDirectories, {}, 0, R::ProfileRelative, kLmStudioFolders,
     kLmStudioProcesses},
    {"special.ai-model-ollama", L::OllamaStore, {}, 0, R::Ollama, {}, kOllamaProcesses},
    {"special.ai-model-coqui-tts", L::PrefixedDirectories, kCoquiPrefixes, 0, R::ProfileRelative, kCoquiFolders, {}},
    {"special.ai-model-gpt4all", L::ExtensionFiles, kGgufExtension, 0, R::Gpt4All, {}, kGpt4AllProcesses},
    {"special.ai-model-jan", L::VisibleDirectories, {}, 0, R::Jan, {}, kJanProcesses},
}};

}  // namespace

std::span<const AiModelProvider> ai_model_providers() noexcept { return kProviders; }

// Membership is the lookup itself, so the two can never disagree.
bool is_ai_model_rule_id(std::string_view rule_id) noexcept { return find_ai_model_provider(rule_id) != nullptr; }

// Linear search over the thirteen entries with exact comparison; an unknown id gives nullptr.
const AiModelProvider* find_ai_model_provider(std::string_view rule_id) noexcept {
    for (const AiModelProvider& provider : kProviders) {
        if (provider.rule_id == rule_id) return &provider;
    }
    return nullptr;
}

}  // namespace sorrelbay::core::cleanup::ai_models
