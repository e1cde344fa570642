#pragma once

// The deletable units inside one model store root ("candidates") and their measurements: bytes,
// files, newest last-write time and a fingerprint of names, sizes, times and link targets. The
// execution measures a candidate again before deleting it and deletes it only when nothing
// changed. Nothing here reads file contents, deletes, logs or keeps state.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/cleanup/cleaners/ai_model_store/ai_model_providers.hpp"
#include "base/cancellation.hpp"
#include "base/result.hpp"
#include "platform/deletion_fs.hpp"
#include "platform/entry_facts.hpp"

namespace sorrelbay::core::cleanup::ai_models {

struct AiModelMeasurement {
    std::optional<std::uint64_t> modified_ms;
    std::string fingerprint;  // 64 lower-case hexadecimal digits
    std::uint64_t bytes = 0;
    std::uint64_t file_count = 0;

    bool operator==(const AiModelMeasurement&) const = default;
};

struct AiModelCandidate {
    std::optional<std::uint64_t> modified_ms;
    std::filesystem::path path;
    std::string fingerprint;
    std::uint64_t bytes = 0;
    std::uint64_t file_count = 0;

    bool operator==(const AiModelCandidate&) const = default;
};

using AiModelItemCallback = std::function<void(const std::filesystem::path& path)>;
using AiModelSampleCallback =
    std::function<void(const std::filesystem::path& path, std::uint64_t file_count, std::uint64_t bytes)>;

inline constexpr std::string_view kDiscoveryCancelled = "cancelled";
inline constexpr std::string_view kOllamaStructureMismatch = "ollamaModelRootStructureMismatch";
inline constexpr std::string_view kCandidateRootIsLink = "candidateRootIsLink";
inline constexpr std::string_view kCandidateRootIsNotRegular = "candidateRootIsNotRegular";
inline constexpr std::string_view kCandidateContainsSpecialFile = "candidateContainsSpecialFile";

// The entries of a directory, each the directory joined with its name, in ascending path order.
// Any entry that cannot be read fails the listing. Staging names of an unfinished deletion
// (".sorrelbay-delete-*") are left out.
Result<std::vector<std::filesystem::path>, std::string> list_directory_sorted(
    const std::filesystem::path& path, platform::DeletionFileSystem& files = platform::system_deletion_file_system());

// Read without following links: not a directory, not a link, none of the attributes 0x441400.
bool is_real_file(const std::filesystem::path& path, platform::DeletionFileSystem& files = platform::system_deletion_file_system());
// Read without following links: a directory with none of the attributes 0x441400.
bool is_real_directory(const std::filesystem::path& path, platform::DeletionFileSystem& files = platform::system_deletion_file_system());
// A real directory whose name does not begin with ".".
bool is_visible_real_subdirectory(const std::filesystem::path& path,
                                  platform::DeletionFileSystem& files = platform::system_deletion_file_system());

// The visible real subdirectories among the paths, in their order.
std::vector<std::filesystem::path> next_visible_subdirectories(
    const std::vector<std::filesystem::path>& paths, platform::DeletionFileSystem& files = platform::system_deletion_file_system());

Result<std::string, std::string> fingerprint_ai_model_entry(const std::filesystem::path& path,
                                                            const platform::EntryFacts& metadata,
                                                            const std::optional<std::filesystem::path>& link_target);

Result<AiModelMeasurement, std::string> fingerprint_ai_model_directory(
    const std::filesystem::path& path, platform::DeletionFileSystem& files = platform::system_deletion_file_system());

Result<AiModelMeasurement, std::string> measure_ai_model_candidate(
    const std::filesystem::path& path, platform::DeletionFileSystem& files = platform::system_deletion_file_system());

Result<std::vector<AiModelCandidate>, std::string> discover_ai_model_candidates(
    const AiModelProvider& provider, const std::filesystem::path& root, const util::CancellationCheck& cancellation,
    const AiModelItemCallback& on_item, const AiModelSampleCallback& on_sample,
    platform::DeletionFileSystem& files = platform::system_deletion_file_system());

}  // namespace sorrelbay::core::cleanup::ai_models
