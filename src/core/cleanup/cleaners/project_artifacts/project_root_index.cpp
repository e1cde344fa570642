/*
 * Keeps the on-disk list of project roots behind a store that pairs an in-process mutex with a
 * cross-process lock file. load and update each take both locks and then call load_locked, which
 * inspects, reads and decodes the index and moves an unusable file aside. update then appends the
 * new roots and calls save_locked, which orders, de-duplicates, caps and serializes them before
 * replacing the file through a temporary sibling. File-system reads go through the replaceable
 * ProjectRootIndexFiles hooks, while directory creation, locking, moves and the file replace call
 * the platform and state-file helpers directly.
 */
#include "core/cleanup/cleaners/project_artifacts/project_root_index.hpp"

#include <algorithm>
#include <exception>
#include <numeric>
#include <utility>

#include "core/cleanup/cleaners/project_artifacts/project_root_index_document.hpp"
#include "core/shared/collection_helpers.hpp"
#include "core/shared/path_guard.hpp"
#include "core/shared/poison_on_unwind.hpp"
#include "core/shared/state_files.hpp"
#include "base/bounded_text.hpp"
#include "base/logger.hpp"
#include "base/text_escape.hpp"
#include "base/unix_time.hpp"
#include "platform/facade_paths.hpp"
#include "platform/plain_file.hpp"
#include "platform/private_directory.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {
namespace {

namespace fs = std::filesystem;
using platform::IoError;
using platform::IoErrorKind;

constexpr std::string_view kTarget = "sorrelbay_core::cleanup::cleaners::project_artifacts";
// Returned by load, and used inside update, once poisoned_ is set; moved_aside stays false, so
// update skips its save.
constexpr std::string_view kUnavailable = "project root index is temporarily unavailable";
// Used when the inspected size or the capped read exceeds kMaxProjectIndexBytes, and when a
// serialized save would exceed it.
constexpr std::string_view kTooLarge = "project root index exceeds the supported size";
// Attempts at a free name for an older moved-aside index (the names differ in milliseconds).
constexpr int kRotationAttempts = 16;

// A bounded text written as a quoted literal, so a log value cannot forge fields or lines.
std::string quoted_log_text(std::string_view text) { return util::quote_text_literal(util::bounded_text_of_str(text)); }

// Every warning in this file carries a single quoted text field under the given key.
void log_warning(std::string_view event, std::string_view key, std::string_view text) {
    SORRELBAY_LOG(log::Level::Warn, kTarget, log::Event(event).raw(key, quoted_log_text(text)).text());
}

// The prefix is used as given, so each caller ends it with a colon and a space before the error's
// display text.
std::string with_io_error(std::string_view prefix, const IoError& error) {
    return std::string(prefix) + error.display();
}

// The index read whole, no link followed; its own words for what is not a plain file or too large.
Result<std::string, IoError> read_index_file(const fs::path& path, std::size_t limit) {
    auto read = platform::read_plain_file_capped(path, limit);
    if (read) return std::move(*read);
    platform::PlainFileReadError error = std::move(read).error();
    // TooLarge gets the FileTooLarge kind because load_locked tests for that kind to move an
    // oversized index aside; load_locked treats every other result as a passing read failure.
    switch (error.failure) {
        case platform::PlainFileReadFailure::TooLarge:
            return Unexpected(IoError::from_kind(IoErrorKind::FileTooLarge, "file exceeds the size limit"));
        case platform::PlainFileReadFailure::NotPlainFile:
            // A link met at the open keeps the system's own error.
            if (error.error.os_code()) break;
            return Unexpected(IoError::from_kind(IoErrorKind::InvalidInput, "not a regular file"));
        case platform::PlainFileReadFailure::NotFound:
        case platform::PlainFileReadFailure::Io: break;
    }
    return Unexpected(std::move(error.error));
}

// Names a file in the same directory as the index; used for the temporary and moved-aside names.
fs::path sibling(const fs::path& index, std::string_view name) { return index.parent_path() / fs::path(std::string(name)); }

}  // namespace

const ProjectRootIndexFiles& system_project_root_index_files() {
    // Each hook forwards to the platform, and check_directory runs ensure_root_has_no_links on the
    // data directory; tests replace single members to inject failures.
    static const ProjectRootIndexFiles files{
        [](const fs::path& path) { return platform::read_entry_facts(path); },
        [](const fs::path& path, std::size_t limit) { return read_index_file(path, limit); },
        [](const fs::path& path) { return ensure_root_has_no_links(path); },
        [] { return util::now_unix_ms(); },
    };
    return files;
}

std::vector<fs::path> order_project_index_roots(std::vector<fs::path> roots, const PathKeyFunction& key,
                                                std::size_t limit) {
    // Each key is computed once; equal keys keep their given order.
    std::vector<std::string> keys;
    keys.reserve(roots.size());
    for (const fs::path& root : roots) keys.push_back(key(root));
    // order holds indices into roots and keys, so sorting moves no paths and each key stays
    // matched to its path.
    std::vector<std::size_t> order(roots.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<fs::path> kept;
    kept.reserve(std::min(roots.size(), limit));
    // Equal keys sit next to each other after the sort, so comparing with the last kept key
    // removes every duplicate. Example: roots B, a, A with a lower-casing key give keys b, a, a;
    // the sort yields indices 1, 2, 0; a is kept, A is skipped as equal to a, and B is kept,
    // giving a, B.
    const std::string* last_key = nullptr;
    for (const std::size_t index : order) {
        // The cap counts kept paths after duplicates are dropped, so a limit of 0 returns an empty
        // list.
        if (kept.size() == limit) break;
        if (last_key != nullptr && *last_key == keys[index]) continue;
        // Each index occurs once in order, so each path is moved out of roots at most once.
        kept.push_back(std::move(roots[index]));
        last_key = &keys[index];
    }
    return kept;
}

std::vector<fs::path> collect_project_index_root_paths(std::vector<std::string> roots, std::size_t limit) {
    // Extra texts are dropped before conversion, keeping the first limit in file order.
    if (roots.size() > limit) roots.resize(limit);
    return collect_paths_from_strings(roots);
}

std::vector<std::string> collect_project_index_root_texts(const std::vector<fs::path>& roots) {
    std::vector<std::string> texts;
    texts.reserve(roots.size());
    // Roots are stored as display text; the key is used only to order and de-duplicate them when
    // saving.
    for (const fs::path& root : roots) texts.push_back(platform::platform_display_path(root));
    return texts;
}

ProjectRootIndexStore::ProjectRootIndexStore(const StorageSlot& storage, ProjectRootIndexFiles files,
                                             PathKeyFunction key)
    : storage_(storage), files_(std::move(files)), key_(std::move(key)) {
    // An empty key function falls back to platform_path_key, so ordering in save_locked always has
    // a key.
    if (!key_) key_ = [](const fs::path& path) { return platform::platform_path_key(path); };
}

// Runs on every load and save: the data directory is created if needed and checked each time
// before the index path is returned.
Result<fs::path, std::string> ProjectRootIndexStore::index_path() {
    auto paths = storage_.get();
    if (!paths) return Unexpected(paths.error().message);
    const fs::path& data = (*paths)->data;
    if (auto created = platform::create_private_directories(data); !created) {
        return Unexpected(with_io_error("failed to create the application data directory: ", created.error()));
    }
    if (auto checked = files_.check_directory(data); !checked) {
        return Unexpected("application data directory validation failed: " + checked.error().message);
    }
    return data / fs::path(std::string(kProjectRootIndexFileName));
}

Result<platform::LockFile, std::string> ProjectRootIndexStore::lock_index() {
    auto paths = storage_.get();
    if (!paths) return Unexpected(paths.error().message);
    // The lock file lives in the runtime directory, not next to the index in the data directory.
    auto lock = lock_state_file((*paths)->runtime, kProjectRootIndexLockFileName);
    if (!lock) return Unexpected(with_io_error("failed to lock the project root index: ", lock.error().error));
    return std::move(lock).value();
}

Result<std::vector<fs::path>, ProjectRootIndexLoadError> ProjectRootIndexStore::load() {
    // The mutex serializes callers within the process, and the file lock below does the same
    // across processes.
    std::unique_lock lock(mutex_);
    // Once poisoned_ is set, every later load fails at once with kUnavailable and touches no file.
    if (poisoned_) return Unexpected(ProjectRootIndexLoadError{std::string(kUnavailable), false});
    // poison is given poisoned_ by reference for the rest of this call.
    PoisonOnUnwind poison(poisoned_);
    auto file_lock = lock_index();
    // A lock failure is passing: moved_aside is false and the index stays in place.
    if (!file_lock) return Unexpected(ProjectRootIndexLoadError{std::move(file_lock).error(), false});
    // file_lock stays in scope until load_locked returns, so the whole read runs under the
    // cross-process lock.
    return load_locked();
}

Result<fs::path, std::string> ProjectRootIndexStore::move_index_aside(const fs::path& index) {
    // The fixed moved-aside name; any older file already there is renamed first, so this move
    // never replaces it.
    const fs::path invalid = sibling(index, kProjectRootIndexInvalidFileName);
    auto existing = files_.entry_facts(invalid);
    // Only NotFound means the name is free; any other inspection error stops before anything is
    // renamed.
    if (!existing && existing.error().kind() != IoErrorKind::NotFound) {
        return Unexpected(with_io_error("failed to inspect the moved-aside project root index: ", existing.error()));
    }
    if (existing) {
        // An index moved aside earlier is kept under a name of its own, never overwritten.
        const std::uint64_t now = files_.now_unix_ms();
        bool rotated = false;
        // Example: with now at 1000, names ending .1000.json through .1015.json are tried in turn.
        // AlreadyExists moves on to the next millisecond, any other error stops the loop, and the
        // first success ends it.
        for (int attempt = 0; attempt < kRotationAttempts && !rotated; ++attempt) {
            const fs::path older =
                sibling(index, "project-roots.invalid." + std::to_string(now + static_cast<std::uint64_t>(attempt)) +
                                   ".json");
            auto moved = platform::move_file_no_replace(invalid, older);
            if (moved) {
                rotated = true;
            } else if (moved.error().kind() != IoErrorKind::AlreadyExists) {
                return Unexpected(
                    with_io_error("failed to rename the moved-aside project root index: ", moved.error()));
            }
        }
        // If all 16 names are taken, the index itself stays in place and the caller gets this
        // text.
        if (!rotated) return Unexpected(std::string("no free name for the moved-aside project root index"));
    }
    // This move is also no-replace, so a file that appears at the fixed name after the rotation
    // makes it fail instead of being overwritten.
    if (auto moved = platform::move_file_no_replace(index, invalid); !moved) {
        return Unexpected(with_io_error("failed to move the project root index aside: ", moved.error()));
    }
    return invalid;
}

Result<std::vector<fs::path>, ProjectRootIndexLoadError> ProjectRootIndexStore::load_locked() {
    // Builds an error that leaves the index in place, with moved_aside false.
    auto passing = [](std::string message) { return Unexpected(ProjectRootIndexLoadError{std::move(message), false}); };
    auto index = index_path();
    if (!index) return passing(std::move(index).error());

    // The index cannot be used: it goes aside so the next save starts afresh without losing it.
    auto unusable = [&](std::string message, std::string_view reason) {
        // If the move fails, the index stays where it is, so the error is reported as passing and
        // update skips its save.
        auto moved = move_index_aside(*index);
        if (!moved) {
            log_warning("project_root_index_quarantine_failed", "error", moved.error());
            return ProjectRootIndexLoadError{std::move(message), false};
        }
        SORRELBAY_LOG(log::Level::Warn, kTarget,
                      log::Event("project_root_index_moved_aside")
                          .raw("path", quoted_log_text(platform::platform_display_path(*moved)))
                          .raw("reason", reason)
                          .text());
        return ProjectRootIndexLoadError{std::move(message), true};
    };

    // The index is inspected before it is read, so an oversized file is recognised from its size
    // without reading it.
    auto facts = files_.entry_facts(*index);
    if (!facts) {
        // A missing index is not an error: the empty list lets the first update write a fresh
        // file.
        if (facts.error().kind() == IoErrorKind::NotFound) return std::vector<fs::path>{};
        return passing(with_io_error("failed to inspect the project root index: ", facts.error()));
    }
    // An entry that is not a plain file at the index name is left where it is, not moved aside.
    if (!platform::is_plain_file(*facts)) return passing("project root index is not a regular file");
    if (facts->size > kMaxProjectIndexBytes) return Unexpected(unusable(std::string(kTooLarge), "tooLarge"));

    // The capped read repeats the size check, catching a file that grew after it was inspected;
    // that file is moved aside as well.
    auto bytes = files_.read_file(*index, kMaxProjectIndexBytes);
    if (!bytes) {
        if (bytes.error().kind() == IoErrorKind::FileTooLarge) {
            return Unexpected(unusable(std::string(kTooLarge), "tooLarge"));
        }
        return passing(with_io_error("failed to read the project root index: ", bytes.error()));
    }
    // Any decode failure, including a missing or unknown key, moves the index aside as
    // invalidFormat.
    auto document = parse_project_root_index_document(*bytes);
    if (!document) {
        return Unexpected(
            unusable("project root index has an invalid format: " + document.error().text(), "invalidFormat"));
    }
    if (document->schema_version != kProjectRootIndexSchemaVersion) {
        // Another edition's index is kept aside rather than overwritten by the next save.
        auto moved = unusable("project root index has an unsupported schema_version " +
                                  std::to_string(document->schema_version),
                              "unsupportedSchemaVersion");
        // If the move failed, the error goes back with moved_aside false; once the file is moved,
        // an empty list is returned so update's save starts from nothing.
        if (!moved.moved_aside) return Unexpected(std::move(moved));
        return std::vector<fs::path>{};
    }
    // Stored texts are capped at kMaxProjectIndexRoots and turned into paths without checking that
    // they exist.
    return collect_project_index_root_paths(std::move(document->roots));
}

Result<void, std::string> ProjectRootIndexStore::save_locked(const std::vector<fs::path>& roots) {
    // Ordering, de-duplication and the cap happen before serialization, so the size test below
    // applies to the text that would really be written.
    std::vector<fs::path> kept = order_project_index_roots(roots, key_);
    ProjectRootIndexDocument document{kProjectRootIndexSchemaVersion, collect_project_index_root_texts(kept)};
    const std::string text = serialize_project_root_index(document);
    // The size is checked before any directory is created or file touched, so an oversized save
    // leaves the old index unchanged.
    if (text.size() > kMaxProjectIndexBytes) return Unexpected(std::string(kTooLarge));

    auto index = index_path();
    if (!index) return Unexpected(std::move(index).error());
    const fs::path temporary = sibling(*index, kProjectRootIndexTempFileName);

    // Under the index lock a leftover temporary file is what a killed save left behind: it is
    // overwritten. Anything but a plain file there stops the save.
    auto leftover = files_.entry_facts(temporary);
    // A plain leftover file passes through and is overwritten by replace_state_file; a directory
    // or any other entry at that name ends the save.
    if (leftover) {
        if (!platform::is_plain_file(*leftover)) return Unexpected(std::string("project root index temporary path is not a regular file"));
    } else if (leftover.error().kind() != IoErrorKind::NotFound) {
        return Unexpected(
            with_io_error("failed to inspect the project root index temporary path: ", leftover.error()));
    }
    auto replaced = replace_state_file(temporary, *index, text);
    if (replaced) return {};
    // Only the create and write steps get their own message; every later step of the replace
    // shares the generic text.
    switch (replaced.error().step) {
        case StateFileStep::CreateTemporary:
            return Unexpected(with_io_error("failed to create the project root index: ", replaced.error().error));
        case StateFileStep::WriteTemporary:
            return Unexpected(with_io_error("failed to write the project root index: ", replaced.error().error));
        default: return Unexpected(with_io_error("failed to save the project root index: ", replaced.error().error));
    }
}

void ProjectRootIndexStore::update(const std::vector<fs::path>& new_roots) {
    // One lock over the load and the save, so a merge in another process cannot slip between them.
    std::unique_lock lock(mutex_);
    PoisonOnUnwind poison(poisoned_);
    // Declared outside the branch so the lock, once taken, is still held when save_locked runs
    // below.
    platform::LockFile file_lock;
    // Starts as the unavailable error, so a poisoned store falls through to the skip-save path
    // without touching any file.
    Result<std::vector<fs::path>, ProjectRootIndexLoadError> stored =
        Unexpected(ProjectRootIndexLoadError{std::string(kUnavailable), false});
    if (!poisoned_) {
        auto taken = lock_index();
        if (taken) {
            file_lock = std::move(taken).value();
            stored = load_locked();
        } else {
            stored = Unexpected(ProjectRootIndexLoadError{std::move(taken).error(), false});
        }
    }
    std::vector<fs::path> roots;
    // A load that moved the index aside still fails, but the merge goes on from an empty list,
    // since nothing stored is lost.
    if (stored) {
        roots = std::move(*stored);
    } else {
        log_warning("project_root_index_merge_load_failed", "error", stored.error().message);
        // The index is still there and could not be read this time: saving only the new roots
        // would replace the stored ones.
        if (!stored.error().moved_aside) return;
    }
    // New roots go after the stored ones; the stable sort keeps equal keys in their given order,
    // so a stored spelling wins over a new one for the same place.
    roots.insert(roots.end(), new_roots.begin(), new_roots.end());
    // Counted before save_locked drops duplicates and applies the cap, so the logged root_count
    // can exceed the number written.
    const std::uint64_t count = roots.size();
    if (auto saved = save_locked(roots); !saved) {
        log_warning("project_root_index_save_failed", "error", saved.error());
        return;
    }
    SORRELBAY_LOG(log::Level::Info, kTarget, log::Event("project_root_index_updated").field("root_count", count).text());
}

ProjectRootIndexStore& process_project_root_index() {
    // One store per process over the process storage slot, built on first use;
    // load_project_root_index and update_project_root_index both go through it.
    static ProjectRootIndexStore store(process_storage_slot());
    return store;
}

Result<std::vector<fs::path>, ProjectRootIndexLoadError> load_project_root_index() {
    return process_project_root_index().load();
}

void update_project_root_index(const std::vector<fs::path>& project_roots) {
    process_project_root_index().update(project_roots);
}

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
