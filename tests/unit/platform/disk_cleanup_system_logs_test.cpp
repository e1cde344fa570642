/*
 * Tests system log cleanup on real temporary directories, in four layers. The first is the name,
 * attribute and age filter for one entry. The second is the walk that gathers candidates under
 * fixed roots of a Windows directory. The third is the purge that checks each candidate again
 * before deleting it. The last is the engine's execution of the SystemLogs kind over all of these.
 * Files get backdated modification times so the 72-hour rule can be crossed, and hooked file
 * systems inject deletion errors or swap a directory in the middle of a walk. The POSIX-only tests
 * use symlinks, and the Windows-only lines set the read-only attribute.
 */
#include "platform/disk_cleanup_system_logs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "base/unix_time.hpp"
#include "platform/disk_cleanup_engine.hpp"
#include "support/log_capture.hpp"
#include "support/sandbox.hpp"
#include "unit/core/filesystem/deletion_test_support.hpp"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace sorrelbay::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Filter cases state each age in hours of milliseconds, measured back from the fixed kNow.
constexpr std::uint64_t kHourMs = 3'600'000;
constexpr std::uint64_t kNow = 1'800'000'000'000;

// Builds facts for an entry whose modification time is age_ms before kNow. The attribute value
// defaults to 0x20, and no reparse tag is set.
EntryFacts file_facts(std::uint64_t age_ms, std::uint32_t attributes = 0x20, std::uint32_t tag = 0) {
    EntryFacts facts;
    facts.attributes = attributes;
    facts.reparse_tag = tag;
    facts.modified_unix_ms = kNow - age_ms;
    return facts;
}

// An entry qualifies when its last extension is one of the twelve listed (compared without case)
// and it is at least 72 hours old, inclusive. Its attributes and reparse tag must also pass. A
// future or missing modification time rejects it. So do a rotated suffix such as .log.1, a name
// that is only an extension, and a name ending in a dot.
TEST(SystemLogCandidate, NameAttributesAndAge) {
    struct Case {
        const char* name;
        EntryFacts facts;
        bool expected;
    };
    EntryFacts future = file_facts(0);
    future.modified_unix_ms = kNow + 1;
    EntryFacts timeless = file_facts(0);
    timeless.modified_unix_ms.reset();
    const std::vector<Case> cases{
        {"setup.LOG", file_facts(96 * kHourMs), true},
        {"setup.LOG", file_facts(48 * kHourMs), false},
        {"exactly.log", file_facts(72 * kHourMs), true},
        {"almost.log", file_facts(72 * kHourMs - 1), false},
        {"setupact.log.1", file_facts(96 * kHourMs), false},
        {"trace.etl2", file_facts(96 * kHourMs), false},
        {"archive.lo_", file_facts(96 * kHourMs), true},
        {"archive.lo_", file_facts(96 * kHourMs, 0x21), false},  // read-only
        {"folder.log", file_facts(96 * kHourMs, 0x10), false},
        {"dedup.cab", file_facts(96 * kHourMs, 0x420, 0x80000013), true},  // not a name surrogate
        {"link.log", file_facts(96 * kHourMs, 0x420, 0xA000000C), false},
        {"mount.log", file_facts(96 * kHourMs, 0x420, 0xA0000003), false},
        {"noext", file_facts(96 * kHourMs), false},
        {".log", file_facts(96 * kHourMs), false},
        {"name.", file_facts(96 * kHourMs), false},
        {"notes.md", file_facts(96 * kHourMs), false},
        {"future.log", future, false},
        {"timeless.log", timeless, false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_system_log_candidate(c.name, c.facts, kNow), c.expected) << c.name;
    for (const char* extension : {"bak", "cab", "dmp", "err", "etl", "lo_", "log", "old", "out", "tmp", "txt", "xml"}) {
        EXPECT_TRUE(is_system_log_candidate(std::string("a.") + extension, file_facts(96 * kHourMs), kNow)) << extension;
    }
}

// A Windows directory of the test's own, with files aged as asked.
class LogTree {
public:
    // The Windows directory sits inside a fresh temporary directory, so each walk sees only files
    // the test created. dir_ is declared before windows_, so it exists when windows_ is built from
    // it.
    LogTree() : windows_(dir_.path() / "Windows") { fs::create_directories(windows_); }

    const fs::path& windows() const { return windows_; }
    // Creates any missing parents, writes the file, then sets its last write time back by age from
    // the file clock's current time. The walk's real-time age check then sees it that old.
    fs::path file(const fs::path& relative, std::string_view contents, std::chrono::hours age) const {
        const fs::path path = windows_ / relative;
        fs::create_directories(path.parent_path());
        test::write_file(path, contents);
        fs::last_write_time(path, fs::file_time_type::clock::now() - age);
        return path;
    }
    // Walks with the real file system and the current time. A cancelled or failed walk fails the
    // expectation and returns an empty set, so the caller can go on.
    SystemLogCandidates collect(const util::CancellationCheck& cancellation = util::never_cancelled()) const {
        auto found = collect_system_log_candidates(windows_, system_deletion_file_system(), util::now_unix_ms(),
                                                   cancellation);
        EXPECT_TRUE(std::holds_alternative<SystemLogCandidates>(found));
        return std::holds_alternative<SystemLogCandidates>(found) ? std::get<SystemLogCandidates>(found)
                                                                  : SystemLogCandidates{};
    }

private:
    test::TempDir dir_;
    fs::path windows_;
};

// Keeps only filenames and sorts them, so comparisons do not depend on the walk order.
std::vector<std::string> names_of(const SystemLogCandidates& found) {
    std::vector<std::string> names;
    for (const auto& candidate : found.candidates) names.push_back(candidate.path.filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// With no roots present, the walk reports no roots and no skips. After that, Panther exists as a
// file, so it counts as one skipped place and not a root, while Logs and System32/LogFiles are the
// two roots. Nested folders such as Logs/CBS are walked too. The 48-hour file and the rotated
// .log.1 are left out, so the sizes add up to 5 + 7 + 3 = 15.
TEST(SystemLogWalk, RootsCandidatesAndSkippedPlaces) {
    LogTree tree;
    auto none = tree.collect();
    EXPECT_EQ(none.root_count, 0u);
    EXPECT_EQ(none.skipped_count, 0u);
    EXPECT_TRUE(none.candidates.empty());

    tree.file("Panther", "a file where a root should be", 0h);
    tree.file("Logs/setup.LOG", "12345", 96h);
    tree.file("Logs/young.log", "x", 48h);
    tree.file("Logs/setupact.log.1", "x", 96h);
    tree.file("Logs/CBS/deep.txt", "1234567", 96h);
    tree.file("System32/LogFiles/trace.etl", "123", 96h);
    const auto found = tree.collect();
    EXPECT_EQ(found.root_count, 2u);
    EXPECT_EQ(found.skipped_count, 1u);
    EXPECT_EQ(names_of(found), (std::vector<std::string>{"deep.txt", "setup.LOG", "trace.etl"}));
    std::uint64_t bytes = 0;
    for (const auto& candidate : found.candidates) bytes += candidate.size;
    EXPECT_EQ(bytes, 15u);

    // A failure to resolve the Windows directory comes back unchanged as the walk's string result.
    auto failure = collect_system_log_candidates(Unexpected(std::string("Windows system directory is unavailable")),
                                                 system_deletion_file_system(), util::now_unix_ms(),
                                                 util::never_cancelled());
    EXPECT_EQ(std::get<std::string>(failure), "Windows system directory is unavailable");
}

// Sixteen nested directories below Logs are entered. The seventeenth is counted as skipped, and
// its file is never seen.
TEST(SystemLogWalk, DirectoriesBelowDepthSixteenAreSkipped) {
    LogTree tree;
    fs::path relative = "Logs";
    for (int depth = 1; depth <= 16; ++depth) relative /= "d" + std::to_string(depth);
    tree.file(relative / "at16.log", "x", 96h);
    tree.file(relative / "d17" / "at17.log", "x", 96h);
    const auto found = tree.collect();
    EXPECT_EQ(names_of(found), (std::vector<std::string>{"at16.log"}));
    EXPECT_EQ(found.skipped_count, 1u);
}

TEST(SystemLogWalk, CancelledWhileTheSecondRootIsWalkedKeepsNothing) {
    LogTree tree;
    tree.file("Panther/one.log", "x", 96h);
    tree.file("Logs/two.log", "x", 96h);
    int asked = 0;
    // Asked for Panther, its directory, then Logs, then Logs' directory: cancel there.
    auto found = collect_system_log_candidates(tree.windows(), system_deletion_file_system(), util::now_unix_ms(),
                                               [&] { return ++asked >= 4; });
    EXPECT_TRUE(std::holds_alternative<SystemLogWalkCancelled>(found));
    EXPECT_EQ(asked, 4);
}

#if !defined(_WIN32)
// Links are skipped wherever they sit. The linked Panther root is not counted, and a directory
// link and a file link inside Logs are skipped as well, which makes three skips. The outside file
// is never reached.
TEST(SystemLogWalk, LinksAreSkippedAndNeverEntered) {
    LogTree tree;
    test::TempDir outside;
    test::write_file(outside.path() / "victim.log", "keep");
    fs::last_write_time(outside.path() / "victim.log", fs::file_time_type::clock::now() - 96h);
    tree.file("Logs/own.log", "x", 96h);
    fs::create_directory_symlink(outside.path(), tree.windows() / "Logs" / "junction");
    fs::create_symlink(outside.path() / "victim.log", tree.windows() / "Logs" / "linked.log");
    fs::create_directory_symlink(outside.path(), tree.windows() / "Panther");
    const auto found = tree.collect();
    EXPECT_EQ(names_of(found), (std::vector<std::string>{"own.log"}));
    EXPECT_EQ(found.root_count, 1u);
    EXPECT_EQ(found.skipped_count, 3u);
}
#endif

// After collection, each candidate is changed in its own way, and the purge compares it again with
// the stored facts. The grown file and the file in the replaced directory are refused as Failed,
// so the same name, size and age are not enough. The removed file is Gone, and only the unchanged
// file is deleted.
TEST(SystemLogPurge, SecondLookKeepsWhatChanged) {
    LogTree tree;
    const auto grown = tree.file("Logs/grown.log", "1234", 96h);
    const auto vanished = tree.file("Logs/vanished.log", "1234", 96h);
    const auto moved = tree.file("Logs/sub/moved.log", "1234", 96h);
    const auto plain = tree.file("Logs/plain.log", "1234", 96h);
    const auto found = tree.collect();
    ASSERT_EQ(found.candidates.size(), 4u);

    tree.file("Logs/grown.log", "123456", 96h);
    fs::remove(vanished);
    // The directory is replaced by another holding a file of the same name, size and age.
    fs::rename(tree.windows() / "Logs" / "sub", tree.windows() / "Logs" / "sub-old");
    tree.file("Logs/sub/moved.log", "1234", 96h);

    std::map<std::string, SystemLogPurgeOutcome> outcomes;
    for (const auto& candidate : found.candidates) {
        outcomes[candidate.path.filename().string()] =
            purge_system_log_candidate(system_deletion_file_system(), candidate, util::now_unix_ms());
    }
    EXPECT_EQ(outcomes["grown.log"], SystemLogPurgeOutcome::Failed);
    EXPECT_EQ(outcomes["vanished.log"], SystemLogPurgeOutcome::Gone);
    EXPECT_EQ(outcomes["moved.log"], SystemLogPurgeOutcome::Failed);
    EXPECT_EQ(outcomes["plain.log"], SystemLogPurgeOutcome::Deleted);
    EXPECT_TRUE(fs::exists(grown));
    EXPECT_TRUE(fs::exists(moved));
    EXPECT_TRUE(fs::exists(tree.windows() / "Logs" / "sub-old" / "moved.log"));
    EXPECT_FALSE(fs::exists(plain));
}

TEST(SystemLogPurge, DeletionFailuresAreCountedAndNotFoundIsGone) {
    LogTree tree;
    tree.file("Logs/locked.log", "1234", 96h);
    const auto found = tree.collect();
    ASSERT_EQ(found.candidates.size(), 1u);
    test::HookedDeletionFs hooked;
    // The hook runs before each delete. Permission denied counts as Failed. Not found counts as
    // Gone, even though the file is still on disk.
    hooked.before_delete_file = [](const DirectoryHandle&, const fs::path&) -> Result<void, IoError> {
        return Unexpected(test::io_error(IoErrorKind::PermissionDenied, "in use"));
    };
    EXPECT_EQ(purge_system_log_candidate(hooked, found.candidates[0], util::now_unix_ms()),
              SystemLogPurgeOutcome::Failed);
    hooked.before_delete_file = [](const DirectoryHandle&, const fs::path&) -> Result<void, IoError> {
        return Unexpected(test::io_error(IoErrorKind::NotFound, "gone meanwhile"));
    };
    EXPECT_EQ(purge_system_log_candidate(hooked, found.candidates[0], util::now_unix_ms()),
              SystemLogPurgeOutcome::Gone);
    EXPECT_TRUE(fs::exists(found.candidates[0].path));
}

#if !defined(_WIN32)
// After collection, the candidate's parent is replaced by a link to a directory that holds a file
// with the same name, size and age. The purge does not follow the link, so it returns Failed and
// the outside file survives.
TEST(SystemLogPurge, ADirectorySwappedForALinkIsNotFollowed) {
    LogTree tree;
    tree.file("Logs/sub/target.log", "1234", 96h);
    const auto found = tree.collect();
    ASSERT_EQ(found.candidates.size(), 1u);
    test::TempDir outside;
    test::write_file(outside.path() / "target.log", "1234");
    fs::last_write_time(outside.path() / "target.log", fs::file_time_type::clock::now() - 96h);
    fs::remove_all(tree.windows() / "Logs" / "sub");
    fs::create_directory_symlink(outside.path(), tree.windows() / "Logs" / "sub");
    EXPECT_EQ(purge_system_log_candidate(system_deletion_file_system(), found.candidates[0], util::now_unix_ms()),
              SystemLogPurgeOutcome::Failed);
    EXPECT_TRUE(fs::exists(outside.path() / "target.log"));
}
#endif

// A subdirectory replaced by another one between its listing and its walk is not walked: what
// lies in the newcomer never becomes a candidate.
TEST(SystemLogWalk, ADirectoryReplacedAfterItWasListedIsNotWalked) {
    LogTree tree;
    tree.file("Logs/sub/moved.log", "1234", 96h);
    const fs::path elsewhere = tree.windows().parent_path() / "elsewhere";
    test::HookedDeletionFs hooked;
    bool swapped = false;
    hooked.after_stat = [&](const DirectoryHandle&, const fs::path& name,
                            EntryFacts&) -> test::HookedDeletionFs::IoResult<void> {
        if (!swapped && name == fs::path("sub")) {
            swapped = true;
            fs::rename(tree.windows() / "Logs" / "sub", elsewhere);
            tree.file("Logs/sub/planted.log", "123456", 96h);
        }
        return {};
    };
    auto found = collect_system_log_candidates(tree.windows(), hooked, util::now_unix_ms(), util::never_cancelled());
    ASSERT_TRUE(std::holds_alternative<SystemLogCandidates>(found));
    const auto& candidates = std::get<SystemLogCandidates>(found);
    EXPECT_TRUE(swapped);
    EXPECT_TRUE(candidates.candidates.empty()) << names_of(candidates).size();
    EXPECT_EQ(candidates.skipped_count, 1u);
    EXPECT_TRUE(fs::exists(elsewhere / "moved.log"));
    EXPECT_TRUE(fs::exists(tree.windows() / "Logs" / "sub" / "planted.log"));
}

// The engine over the test's Windows directory; nothing native is reached for the logs.
class LogOnlySources final : public DiskCleanupFileSources {
public:
    explicit LogOnlySources(fs::path windows)
        : DiskCleanupFileSources(std::move(windows), system_deletion_file_system(), [] { return util::now_unix_ms(); }) {}
    std::function<void()> after_purge;

    SystemLogPurgeOutcome purge_system_log_candidate(const SystemLogCandidate& candidate) override {
        const auto outcome = DiskCleanupFileSources::purge_system_log_candidate(candidate);
        if (after_purge) after_purge();
        return outcome;
    }
    Result<RecycleBinInfo, std::string> query_recycle_bin() override { return Unexpected(std::string("unused")); }
    RecycleBinEmptying empty_recycle_bin() override { return {}; }
    ProcessElevation process_elevation() override { return {}; }
    Result<std::unique_ptr<DiskCleanupHandlerSession>, std::string> open_handler_session() override {
        return Unexpected(std::string("unused"));
    }
};

// The three candidates hold 5 + 3 + 2 = 10 bytes across the Logs and Panther roots, one of them in
// a nested dism folder. The young, wrongly named and rotated files stay, and on Windows so does a
// read-only one. A completed run writes exactly one finished event with these totals.
TEST(SystemLogExecution, ALogRootLosesExactlyItsCandidates) {
    LogTree tree;
    const std::vector<fs::path> candidates{tree.file("Logs/setup.log", "12345", 96h),
                                           tree.file("Logs/dism/dism.lo_", "123", 100h),
                                           tree.file("Panther/setupact.xml", "12", 80h)};
    std::vector<fs::path> kept{tree.file("Logs/young.log", "x", 24h), tree.file("Logs/readme.md", "x", 96h),
                               tree.file("Logs/rotated.log.1", "x", 96h)};
#if defined(_WIN32)
    kept.push_back(tree.file("Logs/readonly.log", "x", 96h));
    ASSERT_TRUE(SetFileAttributesW(kept.back().c_str(), FILE_ATTRIBUTE_READONLY));
#endif
    LogOnlySources sources(tree.windows());
    DiskCleanupScanCache cache;
    DiskCleanupEngine engine(sources, cache);
    test::LogCapture capture;
    const auto result = engine.execute(DiskCleanupKind::SystemLogs, util::never_cancelled());
    EXPECT_EQ(result.status, DiskCleanupExecutionStatus::Completed);
    EXPECT_EQ(result.bytes_expected, 10u);
    EXPECT_EQ(result.released_bytes, 10u);
    EXPECT_EQ(result.affected_item_count, 3u);
    EXPECT_EQ(result.failed_item_count, 0u);
    for (const auto& path : candidates) EXPECT_FALSE(fs::exists(path)) << path;
    for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{
                                      "windows_system_log_cleanup_finished status=Completed expected_bytes=10 "
                                      "released_bytes=10 affected_item_count=3 failed_item_count=0"}));
#if defined(_WIN32)
    // Clears the read-only attribute set above, so it does not stay on the file when the temporary
    // directory is cleaned up.
    SetFileAttributesW(kept.back().c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
}

// The flag is raised after the first purge, so the engine stops before the second: the status is
// Cancelled with one affected item. bytes_expected still reports the full 10 found by the walk.
// released_bytes matches whichever file went first, 4 or 6, because the walk order is not fixed.
TEST(SystemLogExecution, CancelledDuringThePurgeStillMeasuresWhatWasReleased) {
    LogTree tree;
    tree.file("Logs/a.log", "1234", 96h);
    tree.file("Logs/b.log", "123456", 96h);
    LogOnlySources sources(tree.windows());
    auto flag = util::make_cancel_flag();
    sources.after_purge = [&] { flag->store(true); };
    DiskCleanupScanCache cache;
    const auto result = DiskCleanupEngine(sources, cache).execute(DiskCleanupKind::SystemLogs,
                                                                  util::cancellation_from_flag(flag));
    EXPECT_EQ(result.status, DiskCleanupExecutionStatus::Cancelled);
    EXPECT_EQ(result.bytes_expected, 10u);
    EXPECT_EQ(result.affected_item_count, 1u);
    EXPECT_EQ(result.failed_item_count, 0u);
    EXPECT_TRUE(result.released_bytes == 4u || result.released_bytes == 6u) << result.released_bytes;
}

}  // namespace
}  // namespace sorrelbay::platform
