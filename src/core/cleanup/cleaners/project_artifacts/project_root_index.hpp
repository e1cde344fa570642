#pragma once

// The project root index: project-roots.json in the application data directory remembers where
// project directories were found, so later plans can revisit them without walking the disk.
//
// Loads, saves and the merge of an update run under the store's mutex and, across processes, under
// the lock on project-roots.lock in the runtime directory; they write only the index and its
// temporary sibling, and never open the index itself for writing: a save writes
// project-roots.json.tmp and moves it over. Only the lock holder writes the temporary file, so a
// save never replaces or removes another process's half-written one, and two merges never lose
// each other's roots.
// An index that cannot be decoded (or has another schema_version) is moved aside as
// project-roots.invalid.json, never overwritten; an older file of that name is first renamed to
// project-roots.invalid.<unix-ms>.json. A passing failure to read the index (a lock, an I/O
// error) leaves it in place, and the merge then skips its save for that run.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/shared/storage_paths.hpp"
#include "base/result.hpp"
#include "platform/atomic_file.hpp"
#include "platform/entry_facts.hpp"
#include "platform/contracts/platform_error.hpp"
#include "platform/lock_file.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

inline constexpr std::size_t kMaxProjectIndexRoots = 10000;
inline constexpr std::size_t kMaxProjectIndexBytes = 4194304;
inline constexpr std::string_view kProjectRootIndexFileName = "project-roots.json";
inline constexpr std::string_view kProjectRootIndexTempFileName = "project-roots.json.tmp";
inline constexpr std::string_view kProjectRootIndexInvalidFileName = "project-roots.invalid.json";
inline constexpr std::string_view kProjectRootIndexLockFileName = "project-roots.lock";

struct ProjectRootIndexLoadError {
    std::string message;
    // The index could not be used and was moved aside: a fresh save loses nothing. False for a
    // passing failure, which leaves the index where it is.
    bool moved_aside = false;
};

// What the index asks of the file system; the real one calls the platform, tests replace parts to
// simulate failures the build machine cannot produce.
struct ProjectRootIndexFiles {
    std::function<Result<platform::EntryFacts, platform::IoError>(const std::filesystem::path&)> entry_facts;
    std::function<Result<std::string, platform::IoError>(const std::filesystem::path&, std::size_t)> read_file;
    std::function<Result<void, platform::PlatformError>(const std::filesystem::path&)> check_directory;
    std::function<std::uint64_t()> now_unix_ms;
};

const ProjectRootIndexFiles& system_project_root_index_files();

// The comparison key the save orders and de-duplicates by (platform_path_key by default).
using PathKeyFunction = std::function<std::string(const std::filesystem::path&)>;

// Sorted by key bytes (stable), each path that is the same place as the one kept before it
// removed (so the first given form wins), at most `limit` kept.
std::vector<std::filesystem::path> order_project_index_roots(std::vector<std::filesystem::path> roots,
                                                             const PathKeyFunction& key,
                                                             std::size_t limit = kMaxProjectIndexRoots);

// The first `limit` texts, in stored order, each as a path.
std::vector<std::filesystem::path> collect_project_index_root_paths(std::vector<std::string> roots,
                                                                    std::size_t limit = kMaxProjectIndexRoots);

// The display text of each path, in order.
std::vector<std::string> collect_project_index_root_texts(const std::vector<std::filesystem::path>& roots);

// One index file under one lock. The process has one (process_project_root_index); tests make
// their own over their own storage slot.
class ProjectRootIndexStore {
public:
    explicit ProjectRootIndexStore(const StorageSlot& storage,
                                   ProjectRootIndexFiles files = system_project_root_index_files(),
                                   PathKeyFunction key = {});
    ProjectRootIndexStore(const ProjectRootIndexStore&) = delete;
    ProjectRootIndexStore& operator=(const ProjectRootIndexStore&) = delete;

    // The stored roots (at most 10000, in file order, unchecked), or an empty list when there is
    // no index yet or it was moved aside for an unsupported schema_version.
    Result<std::vector<std::filesystem::path>, ProjectRootIndexLoadError> load();

    // Loads, appends the new roots and saves them sorted, unique and capped, atomically; logs and
    // never fails. A passing load failure skips the save, so the stored roots are never replaced by
    // the new ones alone.
    void update(const std::vector<std::filesystem::path>& new_roots);

    // Creates and checks the data directory, then names the index file in it.
    Result<std::filesystem::path, std::string> index_path();

private:
    // The cross-process lock of the index; the error text when it cannot be taken.
    Result<platform::LockFile, std::string> lock_index();
    Result<std::vector<std::filesystem::path>, ProjectRootIndexLoadError> load_locked();
    Result<void, std::string> save_locked(const std::vector<std::filesystem::path>& roots);
    // Moves the index aside; the error text when it could not.
    Result<std::filesystem::path, std::string> move_index_aside(const std::filesystem::path& index);

    const StorageSlot& storage_;
    ProjectRootIndexFiles files_;
    PathKeyFunction key_;
    std::mutex mutex_;
    bool poisoned_ = false;
};

ProjectRootIndexStore& process_project_root_index();

Result<std::vector<std::filesystem::path>, ProjectRootIndexLoadError> load_project_root_index();
void update_project_root_index(const std::vector<std::filesystem::path>& project_roots);

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
