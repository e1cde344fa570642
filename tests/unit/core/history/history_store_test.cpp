/*
 * Tests append_history_record, which adds one operation to data/history.json under a lock file in
 * the runtime directory and writes through history.json.tmp before renaming it into place. Each
 * test gets a StorageSlot configured to a private temporary directory, seeds or damages the files
 * there, appends, and then inspects the bytes, the directory entries and the warnings logged. The
 * behaviour covered: merging a record with a stored one of the same operation id and moving it to
 * the front, keeping at most 100 records, moving undecodable, oversized or non-regular files aside
 * to history.invalid.json while rotating earlier ones, refusing bad records before anything is
 * created, refusing unsafe temporary paths, and serialising concurrent appends through the lock.
 */
#include "core/history/history_store.hpp"

#include <chrono>
#include <functional>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "core/history/deep_cleanup_record.hpp"
#include "core/history/history_decoding.hpp"
#include "core/history/history_file_writing.hpp"
#include "support/log_capture.hpp"
#include "support/sandbox.hpp"

#if defined(_WIN32)
#include <windows.h>

#include "support/wine.hpp"
#else
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#endif

namespace sorrelbay::core::history {
namespace {

namespace fs = std::filesystem;

std::string fixture_text() { return test::read_file(fs::path(SORRELBAY_TEST_FIXTURES) / "history/history.json"); }

// Finishes one millisecond after it starts and carries one rule id with 10 expected bytes, so two
// calls with the same arguments build equal records.
OperationRecord deep(std::string id, bool dry_run = false, std::uint64_t started = 100) {
    DeepCleanupOperationDetails d;
    d.cleanup = CleanupOperationDetails{{"rule.a"}, 10, {}};
    return build_deep_cleanup_record(std::move(id), started, started + 1, dry_run, std::move(d));
}

// The exact bytes a store holding these records is expected to write, with the current document
// schema version.
std::string document_text(std::vector<OperationRecord> records) {
    auto bytes = serialize_history_document(HistoryDocument{kHistoryDocumentSchemaVersion, std::move(records)});
    EXPECT_TRUE(bytes.has_value());
    return bytes ? *bytes : std::string();
}

std::vector<std::string> ids_of(const std::vector<OperationRecord>& records) {
    std::vector<std::string> ids;
    for (const auto& r : records) ids.push_back(r.operationId);
    return ids;
}

// A store in its own sandbox directory, never the user's data directory.
class HistoryStoreTest : public ::testing::Test {
protected:
    // Configuring only records the paths: the refusal test below shows that neither data nor
    // runtime exists until an append needs them.
    HistoryStoreTest() {
        StoragePaths paths{temp_.path() / "data", temp_.path() / "cache", temp_.path() / "runtime"};
        EXPECT_TRUE(slot_.configure(paths).has_value());
    }

    fs::path data() const { return temp_.path() / "data"; }
    fs::path history() const { return data() / "history.json"; }
    fs::path quarantined() const { return data() / "history.invalid.json"; }
    fs::path temporary() const { return data() / "history.json.tmp"; }

    void seed(std::string_view text) {
        fs::create_directories(data());
        test::write_file(history(), text);
    }

    CoreResult<void> append(OperationRecord record) { return append_history_record(slot_, std::move(record)); }

    // Decodes the file on disk; a decode failure is reported and gives an empty list.
    std::vector<OperationRecord> stored() {
        auto doc = parse_history_document_json(test::read_file(history()));
        EXPECT_TRUE(doc.has_value()) << doc.error().text();
        return doc ? doc->records : std::vector<OperationRecord>{};
    }

    // The names in the data directory, sorted.
    std::vector<std::string> data_entries() const {
        std::vector<std::string> names;
        std::error_code ec;
        // The error_code overload makes a missing data directory give an empty list instead of
        // throwing; names are sorted because directory order is unspecified.
        for (const auto& entry : fs::directory_iterator(data(), ec)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Declared before slot_, so the directory is created first and removed only after the slot is
    // destroyed.
    test::TempDir temp_;
    StorageSlot slot_;
};

// The lock file appears under runtime, not data, and the rename leaves no history.json.tmp behind.
TEST_F(HistoryStoreTest, FirstAppendWritesExactlyTheRecordAndCreatesTheLockFile) {
    ASSERT_TRUE(append(deep("op-1")).has_value());
    EXPECT_EQ(test::read_file(history()), document_text({deep("op-1")}));
    EXPECT_TRUE(fs::is_regular_file(temp_.path() / "runtime" / "history.lock"));
    EXPECT_EQ(data_entries(), std::vector<std::string>{"history.json"});  // no temporary file behind
}

// Appending a step of stored operation op-4 combines both steps into one record placed first,
// while the other records keep their order.
TEST_F(HistoryStoreTest, SameOperationIsMergedAndMovedToTheFront) {
    std::vector<OperationRecord> records;
    for (int i = 0; i < 6; ++i) records.push_back(deep("op-" + std::to_string(i)));
    seed(document_text(records));

    DeepCleanupOperationDetails leftovers;
    leftovers.applicationLeftovers = ApplicationLeftoverOperationDetails{{"c"}, 5, {}};
    // Starts at 50 and finishes at 500, outside the stored step's 100 and 101, so the checks below
    // show which times the merged record keeps.
    ASSERT_TRUE(append(build_deep_cleanup_record("op-4", 50, 500, false, leftovers)).has_value());

    const auto after = stored();
    EXPECT_EQ(ids_of(after), (std::vector<std::string>{"op-4", "op-0", "op-1", "op-2", "op-3", "op-5"}));
    const auto* payload = std::get_if<DeepCleanupOperationDetails>(&after[0].details.payload);
    ASSERT_NE(payload, nullptr);
    EXPECT_TRUE(payload->cleanup.has_value());
    EXPECT_TRUE(payload->applicationLeftovers.has_value());
    EXPECT_EQ(after[0].startedAtMs, 50U);
    EXPECT_EQ(after[0].finishedAtMs, 500U);
    // Two selected items: rule.a from the stored step plus the leftover c from the new one.
    EXPECT_EQ(after[0].selectedItemCount, 2U);
}

TEST_F(HistoryStoreTest, KeepsTheNewestHundredRecords) {
    // seed rewrites the file each pass, so the second pass starts from exactly 100 stored records.
    for (const std::size_t count : {std::size_t{99}, std::size_t{100}}) {
        std::vector<OperationRecord> records;
        for (std::size_t i = 0; i < count; ++i) records.push_back(deep("old-" + std::to_string(i)));
        seed(document_text(records));
        ASSERT_TRUE(append(deep("new")).has_value());
        const auto after = stored();
        ASSERT_EQ(after.size(), 100U) << count;
        EXPECT_EQ(after.front().operationId, "new");
        // 99 stored: none dropped; 100 stored: the oldest, old-99, dropped.
        EXPECT_EQ(after.back().operationId, "old-98");
        EXPECT_EQ(after[1].operationId, "old-0");
    }
}

// Records from the fixture must be kept byte for byte when a new record is added in front of them;
// 7 of them plus the new one give 8.
TEST_F(HistoryStoreTest, RecordsOfTheDesktopEditionSurviveASaveByteForByte) {
    const std::string fixture = fixture_text();
    seed(fixture);
    ASSERT_TRUE(append(deep("op-new")).has_value());
    const std::string after = test::read_file(history());
    // The fixture's records follow the new one unchanged: same bytes after the new record's object.
    const std::string head = "{\n  \"schemaVersion\": 3,\n  \"records\": [\n";
    ASSERT_EQ(fixture.compare(0, head.size(), head), 0);
    const std::string fixture_records = fixture.substr(head.size());
    ASSERT_GE(after.size(), fixture_records.size());
    EXPECT_EQ(after.substr(after.size() - fixture_records.size()), fixture_records);
    EXPECT_EQ(stored().size(), 8U);
}

TEST_F(HistoryStoreTest, UndecodableFilesAreMovedAsideAndTheHistoryStartsEmpty) {
    std::vector<OperationRecord> bad_second = {deep("valid-first"), deep("bad-second")};
    // A record schema of 1 in the second record makes the document fail on that record even though
    // the first one decodes.
    bad_second[1].schemaVersion = 1;
    std::string version2 = document_text({deep("x")});
    // 18 is the length of "schemaVersion": 3, so only the version digit changes.
    version2.replace(version2.find("\"schemaVersion\": 3"), 18, "\"schemaVersion\": 2");
    struct Case {
        const char* name;
        std::string text;
        const char* reason;
        std::string error;
    };
    const Case cases[] = {
        {"empty object", "{}", "invalid_format", "\"missing field `schemaVersion` at line 1 column 2\""},
        {"not UTF-8", "{\"schemaVersion\": 3, \"records\": [\xFF]}", "invalid_format",
         "\"stream did not contain valid UTF-8\""},
        {"document version 2", version2, "unsupported_schema", "\"unsupported cleanup history schema version: 2\""},
        {"second record of version 1", document_text(bad_second), "unsupported_schema",
         "\"cleanup history contains an unsupported operation record\""},
    };
    for (const auto& c : cases) {
        // Clearing the directory stops an earlier case's quarantined file from being rotated into
        // this one.
        fs::remove_all(data());
        seed(c.text);
        test::LogCapture log("warn");
        // A file that cannot be decoded does not fail the append: its exact bytes move to
        // history.invalid.json and a new history holding only op-1 is written.
        ASSERT_TRUE(append(deep("op-1")).has_value()) << c.name;
        EXPECT_EQ(test::read_file(quarantined()), c.text) << c.name;
        EXPECT_EQ(test::read_file(history()), document_text({deep("op-1")})) << c.name;
        // Exactly one warning naming the reason, the path of history.json and the decode error in
        // quotes.
        const auto lines = log.matching({"sorrelbay_core::history::service", "history_quarantine reason=", c.reason});
        ASSERT_EQ(lines.size(), 1U) << c.name;
        EXPECT_NE(lines[0].find(" path=\""), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("history.json\" error=" + c.error), std::string::npos) << lines[0];
    }
}

// Before a new file is moved to history.invalid.json, any file already there is renamed to
// history.invalid.<digits>.json, so no quarantined text is lost.
TEST_F(HistoryStoreTest, AnEarlierQuarantinedFileIsRenamedNeverOverwritten) {
    seed("garbage one");
    test::write_file(quarantined(), "older quarantine");
    ASSERT_TRUE(append(deep("op-1")).has_value());
    EXPECT_EQ(test::read_file(quarantined()), "garbage one");

    // The test itself overwrites the history holding op-1, so after this append only op-2 remains.
    test::write_file(history(), "garbage two");
    ASSERT_TRUE(append(deep("op-2")).has_value());
    EXPECT_EQ(test::read_file(quarantined()), "garbage two");

    std::vector<std::string> rotated;
    const std::regex rotated_name(R"(history\.invalid\.[0-9]+\.json)");
    for (const auto& name : data_entries()) {
        if (std::regex_match(name, rotated_name)) rotated.push_back(test::read_file(data() / name));
    }
    // Sorted because the numbers in the rotated names give no fixed order to compare against.
    std::sort(rotated.begin(), rotated.end());
    EXPECT_EQ(rotated, (std::vector<std::string>{"garbage one", "older quarantine"}));
    EXPECT_EQ(ids_of(stored()), std::vector<std::string>{"op-2"});
}

// A read failure other than a missing file is an error: the append fails, the file stays where it
// is and nothing is quarantined, unlike a file that reads but does not decode.
TEST_F(HistoryStoreTest, AFileThatCannotBeReadIsLeftAloneAndTheAppendFails) {
    fs::create_directories(data());
#if defined(_WIN32)
    // Open elsewhere without sharing: it exists, but cannot be read.
    test::write_file(history(), "kept");
    // A share mode of 0 makes every other open of the file fail while this handle is held.
    const HANDLE held = CreateFileW(history().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    auto appended = append(deep("op-1"));
    // Closed before the file is read back, since that read would fail too.
    CloseHandle(held);
    EXPECT_EQ(test::read_file(history()), "kept");
#else
    // A loop of links: its metadata fails with something other than "not found".
    fs::create_symlink("history.json", data() / "loop");
    // history.json and loop point at each other, so resolving either one fails.
    fs::create_symlink("loop", history());
    auto appended = append(deep("op-1"));
    EXPECT_TRUE(fs::is_symlink(history()));
#endif
    ASSERT_FALSE(appended.has_value());
    EXPECT_EQ(appended.error().code, CoreErrorCode::HistoryFailure);
    // rfind with position 0 checks that the message starts with the prefix.
    EXPECT_EQ(appended.error().message.rfind("failed to read cleanup history path=\"", 0), 0U)
        << appended.error().message;
    EXPECT_FALSE(fs::exists(quarantined()));
}

// What is not a regular file, or is too large to be a history, is moved aside without being read
// (a FIFO would otherwise hang the append), and the history starts afresh.
TEST_F(HistoryStoreTest, NoRegularFileOrAnOversizedOneIsMovedAsideUnread) {
    struct Case {
        const char* name;
        std::function<void()> make;
        std::function<bool(const fs::path&)> moved_intact;
        const char* error;
    };
    // One byte over the limit, which the expected message gives as 67108864 bytes.
    const std::uint64_t too_large = kHistoryFileByteLimit + 1;
    const std::vector<Case> cases = {
        {"directory", [&] { fs::create_directories(history() / "inside"); },
         [](const fs::path& p) { return fs::is_directory(p / "inside"); }, "the history file is not a regular file"},
        {"larger than the limit",
         [&] {
             test::write_file(history(), "{");
             fs::resize_file(history(), too_large);  // sparse where the file system allows
         },
         [&](const fs::path& p) { return fs::is_regular_file(p) && fs::file_size(p) == too_large; },
         "the history file is larger than 67108864 bytes"},
#if !defined(_WIN32)
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(history().c_str(), 0600), 0) << std::strerror(errno); },
         [](const fs::path& p) { return fs::is_fifo(p); }, "the history file is not a regular file"},
#endif
    };
    for (const auto& c : cases) {
        fs::remove_all(data());
        fs::create_directories(data());
        // Each case puts a different kind of entry at history.json; moved_intact then checks the
        // quarantined entry is still that kind, which shows it was renamed and not read or
        // rewritten.
        c.make();
        test::LogCapture log("warn");
        auto appended = append(deep("op-1"));
        ASSERT_TRUE(appended.has_value()) << c.name << ": " << appended.error().message;
        EXPECT_TRUE(c.moved_intact(quarantined())) << c.name;
        EXPECT_EQ(ids_of(stored()), std::vector<std::string>{"op-1"}) << c.name;
        // The error text tells a size refusal from a type refusal.
        const auto lines = log.matching({"history_quarantine reason=invalid_format", c.error});
        EXPECT_EQ(lines.size(), 1U) << c.name;
    }
}

#if defined(_WIN32)
// Under Wine a FIFO, or a unix link to a device, at history.json opens as a pipe or a character
// device: it is told as no history, never read, and left as it is. Wine renames no such entry, so
// whether the quarantine can move it aside depends on the system; the append never fails reading.
TEST_F(HistoryStoreTest, APipeOrADeviceIsToldAsNoHistoryAndLeftIntact) {
    // Skipped on a native Windows run, where no FIFO can be made at the history path.
    if (!test::running_under_wine()) GTEST_SKIP() << "a FIFO is made from the unix side of Wine";
    fs::create_directories(data());
    const auto unix_history = test::wine_unix_path(history());
    ASSERT_TRUE(unix_history);
    // Each entry is a command line: the program path and then its arguments.
    const std::vector<std::vector<std::string>> makers = {
        {"/usr/bin/mkfifo", *unix_history},
        {"/usr/bin/ln", "-s", "/dev/null", *unix_history},
    };
    for (const auto& maker : makers) {
        // rm -f clears the previous maker's entry and succeeds when nothing is there.
        ASSERT_TRUE(test::run_unix_program("/usr/bin/rm", {"-f", *unix_history}));
        ASSERT_TRUE(test::run_unix_program(maker.front(), {maker.begin() + 1, maker.end()})) << maker.front();
        test::LogCapture log("warn");
        auto appended = append(deep("op-1"));
        // The entry is reported as not a regular file whether or not the quarantine then manages
        // to move it.
        EXPECT_EQ(log.matching({"history_quarantine reason=invalid_format", "the history file is not a regular file"})
                      .size(),
                  1U)
            << maker.front();
        // If the quarantine moved the entry, the new history holds only op-1.
        if (appended) {
            EXPECT_EQ(ids_of(stored()), std::vector<std::string>{"op-1"}) << maker.front();
            continue;
        }
        // Otherwise the only accepted failure is the quarantine's, and the entry must still be a
        // FIFO (test -p) or a link (test -L).
        EXPECT_EQ(appended.error().message.rfind("failed to quarantine unsupported cleanup history: ", 0), 0U)
            << appended.error().message;
        const std::string kind = maker.front() == "/usr/bin/mkfifo" ? "-p" : "-L";
        EXPECT_TRUE(test::run_unix_program("/usr/bin/test", {kind, *unix_history})) << maker.front();
    }
    // Wine deletes no such entry either: the sandbox is left clean from the unix side.
    const auto unix_data = test::wine_unix_path(data());
    ASSERT_TRUE(unix_data);
    EXPECT_TRUE(test::run_unix_program("/usr/bin/rm", {"-rf", *unix_data}));
}
#endif

// Each record is refused with HistoryFailure before the lock or any directory is touched, as the
// two checks after the loop show.
TEST_F(HistoryStoreTest, RefusedRecordsTouchNothing) {
    OperationRecord schema3 = deep("op");
    // A record schema of 3 is refused as not current: records carry a schema separate from the
    // document's 3.
    schema3.schemaVersion = 3;
    OperationRecord large;
    large.operationId = "op";
    large.category = OperationCategory::LargeFileCleanup;
    large.details = make_operation_details<OperationCategory::LargeFileCleanup>({});
    OperationRecord inconsistent = deep("op");
    // The deep-cleanup payload no longer matches the record's category field.
    inconsistent.category = OperationCategory::PrivacyCleanup;
    const std::pair<OperationRecord, const char*> cases[] = {
        {schema3, "new history records must use the current operation schema"},
        {large, "only deep-cleanup records can be merged"},
        {inconsistent, "cleanup history contains inconsistent operation metadata"},
    };
    for (const auto& [record, message] : cases) {
        auto appended = append(record);
        ASSERT_FALSE(appended.has_value());
        EXPECT_EQ(appended.error().message, message);
        EXPECT_EQ(appended.error().code, CoreErrorCode::HistoryFailure);
    }
    EXPECT_FALSE(fs::exists(data()));
    EXPECT_FALSE(fs::exists(temp_.path() / "runtime"));
}

// A stored dry-run step and a real step of the same operation cannot be merged, and the refused
// merge leaves the stored bytes as they were.
TEST_F(HistoryStoreTest, RefusedMergeLeavesTheFileAsItWas) {
    const std::string before = document_text({deep("op-1", true)});
    seed(before);
    auto appended = append(deep("op-1", false));
    ASSERT_FALSE(appended.has_value());
    EXPECT_EQ(appended.error().message, "deep-cleanup history steps disagree on dry-run mode");
    EXPECT_EQ(test::read_file(history()), before);
}

// The temporary file is written only when it is a plain file of its own: a directory, a FIFO (which
// would hang the open), a hard link to another file or a link anywhere is refused untouched.
TEST_F(HistoryStoreTest, AnythingButAPlainFileAtTheTemporaryPathIsRefused) {
    // Outside the data directory, so any write through a link or hard link would show up as
    // changed content here.
    const fs::path precious = temp_.path() / "precious.txt";
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const std::vector<Case> cases = {
        {"directory", [&] { fs::create_directories(temporary() / "inside"); }},
#if !defined(_WIN32)
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(temporary().c_str(), 0600), 0) << std::strerror(errno); }},
        {"hard link", [&] { fs::create_hard_link(precious, temporary()); }},
        {"symbolic link", [&] { fs::create_symlink(precious, temporary()); }},
#endif
    };
    const std::string before = document_text({deep("op-old")});
    for (const auto& c : cases) {
        fs::remove_all(data());
        seed(before);
        test::write_file(precious, "not a history");
        c.make();
        auto appended = append(deep("op-new"));
        ASSERT_FALSE(appended.has_value()) << c.name;
        EXPECT_EQ(appended.error().message.rfind("failed to create cleanup history temporary file path=\"", 0), 0U)
            << c.name << ": " << appended.error().message;
        EXPECT_EQ(test::read_file(history()), before) << c.name;
        EXPECT_EQ(test::read_file(precious), "not a history") << c.name;
        // symlink_status does not follow links, so a link to the untouched file still counts as
        // present: the refusal left the entry in place.
        EXPECT_TRUE(fs::exists(fs::symlink_status(temporary()))) << c.name;
    }
}

// A regular leftover temporary file is truncated and rewritten: its 100000 bytes, longer than the
// new document, do not survive, and the rename removes it.
TEST_F(HistoryStoreTest, ALeftoverTemporaryFileIsReused) {
    fs::create_directories(data());
    test::write_file(temporary(), std::string(100000, 'x'));
    ASSERT_TRUE(append(deep("op-1")).has_value());
    EXPECT_EQ(test::read_file(history()), document_text({deep("op-1")}));
    EXPECT_FALSE(fs::exists(temporary()));
}

// A slot that was never configured fails with Unavailable, not HistoryFailure, so callers can tell
// missing storage from a broken history.
TEST_F(HistoryStoreTest, UnconfiguredStorageFailsWithItsOwnClass) {
    StorageSlot empty;
    auto appended = append_history_record(empty, deep("op"));
    ASSERT_FALSE(appended.has_value());
    EXPECT_EQ(appended.error().message, "application storage paths are not configured");
    EXPECT_EQ(appended.error().code, CoreErrorCode::Unavailable);
}

// The target is a non-empty directory, so the rename fails after the temporary file is fully
// written; that file is kept with the complete text and the directory is left alone.
TEST_F(HistoryStoreTest, FailedRenameKeepsTheOldFileAndTheCompleteTemporaryFile) {
    fs::create_directories(history() / "inside");
    auto written = write_history_file(history(), "{}");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message.rfind("failed to save cleanup history source=\"", 0), 0U)
        << written.error().message;
    EXPECT_NE(written.error().message.find("history.json.tmp\" target=\""), std::string::npos);
    EXPECT_EQ(test::read_file(temporary()), "{}");
    EXPECT_TRUE(fs::is_directory(history() / "inside"));
}

// While this lock is held the appender thread must not write; after 200 ms no history exists, and
// releasing the lock lets the append finish.
TEST_F(HistoryStoreTest, AnAppendWaitsForTheHistoryLock) {
    auto held = acquire_history_lock(slot_);
    ASSERT_TRUE(held.has_value()) << held.error().message;
    std::thread appender([&] { EXPECT_TRUE(append(deep("op-1")).has_value()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(history()));
    held->close();
    appender.join();
    EXPECT_EQ(ids_of(stored()), std::vector<std::string>{"op-1"});
}

// Eight appends racing through the lock must all be stored; a lost read-modify-write would drop an
// id. The ids are sorted because the order depends on scheduling.
TEST_F(HistoryStoreTest, ConcurrentAppendsAllArrive) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([this, i] { EXPECT_TRUE(append(deep("op-" + std::to_string(i))).has_value()); });
    }
    for (auto& t : threads) t.join();
    auto ids = ids_of(stored());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"op-0", "op-1", "op-2", "op-3", "op-4", "op-5", "op-6", "op-7"}));
}

#if !defined(_WIN32)
// A history.json that is a symbolic link is read through (the load follows links), but never
// written through: the save renames a new file over the link itself, a quarantine moves the link
// itself. The link's target is untouched.
TEST_F(HistoryStoreTest, SymbolicLinksAreNeverWrittenThrough) {
    const fs::path elsewhere = temp_.path() / "elsewhere.json";
    const std::string old_text = document_text({deep("op-old")});
    test::write_file(elsewhere, old_text);
    fs::create_directories(data());
    fs::create_symlink(elsewhere, history());
    ASSERT_TRUE(append(deep("op-new")).has_value());
    // The link is replaced by a regular file, while the old records read through it are kept after
    // the new one.
    EXPECT_FALSE(fs::is_symlink(history()));
    EXPECT_EQ(ids_of(stored()), (std::vector<std::string>{"op-new", "op-old"}));
    EXPECT_EQ(test::read_file(elsewhere), old_text);

    // A link to something that does not decode: the link is what is moved aside.
    const fs::path precious = temp_.path() / "precious.txt";
    test::write_file(precious, "not a history");
    fs::remove(history());
    fs::create_symlink(precious, history());
    ASSERT_TRUE(append(deep("op-2")).has_value());
    // The quarantine renames the link itself, so the file it points to stays unread and unchanged.
    EXPECT_TRUE(fs::is_symlink(quarantined()));
    EXPECT_EQ(test::read_file(precious), "not a history");

    // A link to a FIFO: the type is that of the target, and the link is moved aside unread.
    const fs::path fifo = temp_.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    fs::remove(history());
    fs::create_symlink(fifo, history());
    // The link's target is a FIFO, so it is moved aside without being opened; the FIFO still
    // exists and the new history holds only op-3.
    ASSERT_TRUE(append(deep("op-3")).has_value());
    EXPECT_TRUE(fs::is_symlink(quarantined()));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(ids_of(stored()), std::vector<std::string>{"op-3"});
}
#endif

// Returns the index of the first id equal byte for byte: "Op" differs in case, so the first "op"
// at index 1 is found, and neither another case nor a prefix matches.
TEST(HistoryStoreFind, FirstExactByteMatch) {
    std::vector<OperationRecord> records(3);
    records[0].operationId = "Op";
    records[1].operationId = "op";
    records[2].operationId = "op";
    EXPECT_EQ(find_operation_record_position(records, "op"), std::optional<std::size_t>(1));
    EXPECT_EQ(find_operation_record_position(records, "OP"), std::nullopt);
    EXPECT_EQ(find_operation_record_position(records, "o"), std::nullopt);
}

}  // namespace
}  // namespace sorrelbay::core::history
