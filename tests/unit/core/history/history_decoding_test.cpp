/*
 * Exercises the JSON decoders for the history document, its operation records, their details and
 * each category's payload. Every level accepts an object form, with keys in any order and unknown
 * keys skipped, and a positional array form, and failures carry a message with a line and column.
 * Most cases start from one fixture file holding a record of every category and break a single
 * spot in it by text replacement, so positions in the expected messages follow that file's layout.
 * A payload may come before its type tag; the decoder then reads it from a buffered copy, and
 * several tests check that this path agrees with the streaming one and stays within the nesting
 * budget.
 */
#include "core/history/history_decoding.hpp"

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/history/payload_decoding.hpp"
#include "core/history/record_consistency.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::core::history {
namespace {

using util::json::JsonReader;
using util::json::JsonResult;

// The directory comes from the SORRELBAY_TEST_FIXTURES definition supplied at build time.
std::string fixture_text() { return test::read_file(std::filesystem::path(SORRELBAY_TEST_FIXTURES) / "history/history.json"); }

// Returns a marker instead of a message on success, so an expected failure that decodes shows up
// as a readable mismatch.
template <typename T>
std::string error_text(const JsonResult<T>& result) {
    if (result) return "<decoded>";
    return result.error().text();
}

// Decodes `text` with `decode` and requires the whole text to be consumed.
template <typename Decode>
auto decode_all(std::string_view text, Decode decode) {
    JsonReader reader(text);
    auto result = decode(reader);
    if (result) {
        // A decoder may stop after one value; finish() reports anything left, such as trailing
        // characters, and its error is rewrapped in the decoder's own result type so both branches
        // return the same type.
        if (auto done = reader.finish(); !done) return decltype(result)(Unexpected(std::move(done).error()));
    }
    return result;
}

TEST(HistoryDecoding, FixtureWithEveryCategoryDecodesAsWritten) {
    // The unmodified fixture must decode; the other tests rely on it as their baseline.
    auto decoded = parse_history_document_json(fixture_text());
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
    const HistoryDocument& doc = *decoded;
    EXPECT_EQ(doc.schemaVersion, 3U);
    // One record per category, in the order checked below.
    ASSERT_EQ(doc.records.size(), 7U);

    // deepCleanup, with both parts.
    const auto& deep = doc.records[0];
    EXPECT_EQ(deep.schemaVersion, 2U);
    EXPECT_EQ(deep.operationId, "op-deep-7");
    EXPECT_EQ(deep.category, OperationCategory::DeepCleanup);
    // Millisecond timestamps beyond 32 bits decode intact.
    EXPECT_EQ(deep.startedAtMs, 1780000000000ULL);
    EXPECT_EQ(deep.finishedAtMs, 1780000004500ULL);
    EXPECT_EQ(deep.outcome, OperationOutcome::CompletedWithWarnings);
    EXPECT_FALSE(deep.dryRun);
    EXPECT_EQ(deep.selectedItemCount, 3U);
    EXPECT_EQ(deep.affectedItemCount, 41U);
    // The largest uint64 survives decoding without loss.
    EXPECT_EQ(deep.expectedBytes, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(deep.releasedBytes, std::optional<std::uint64_t>(5242880));
    EXPECT_FALSE(deep.releasedBytesIsEstimate);
    EXPECT_EQ(deep.failedItemCount, 2U);
    const auto* deep_payload = std::get_if<DeepCleanupOperationDetails>(&deep.details.payload);
    ASSERT_NE(deep_payload, nullptr);
    ASSERT_TRUE(deep_payload->cleanup.has_value());
    const auto& cleanup = *deep_payload->cleanup;
    EXPECT_EQ(cleanup.selectedRuleIds, (std::vector<std::string>{"windows.browser-cache", "windows.temp-files"}));
    EXPECT_EQ(cleanup.expectedBytes, 6291456U);
    ASSERT_EQ(cleanup.actions.size(), 2U);
    // Positional order of CleanupActionResult: rule id, kind, status, reason, then bytesExpected,
    // releasedBytes, affectedItemCount, failedItemCount and the running process names, matching
    // the object form tested further down.
    EXPECT_EQ(cleanup.actions[0], (CleanupActionResult{"windows.browser-cache", CleanupActionKind::delete_,
                                                       CleanupActionStatus::partial, CleanupReasonCode::runningProcesses,
                                                       4194304, 3145728, 40, 2, {"browser.exe"}}));
    EXPECT_EQ(cleanup.actions[1], (CleanupActionResult{"windows.temp-files", CleanupActionKind::command,
                                                       CleanupActionStatus::completed, std::nullopt, 2097152, 2097152,
                                                       1, 0, {}}));
    ASSERT_TRUE(deep_payload->applicationLeftovers.has_value());
    const auto& leftovers = *deep_payload->applicationLeftovers;
    EXPECT_EQ(leftovers.candidateIds, std::vector<std::string>{"leftover:old-editor"});
    EXPECT_EQ(leftovers.expectedBytes, 1024U);
    ASSERT_EQ(leftovers.actions.size(), 1U);
    // The display name exercises string escapes: an escaped quote, a non-ASCII character and a
    // backslash come out as plain bytes.
    EXPECT_EQ(leftovers.actions[0],
              (ApplicationLeftoverActionResult{"leftover:old-editor", "com.example.editor",
                                               "Old \"Editor\" \xC3\xA9\\x", ApplicationActionStatus::Failed,
                                               ApplicationLeftoverReason::PermanentDeleteFailed, 1024, 0}));

    // largeFileCleanup: an estimate without a measured size.
    const auto& large = doc.records[1];
    EXPECT_EQ(large.category, OperationCategory::LargeFileCleanup);
    EXPECT_EQ(large.details.category(), OperationCategory::LargeFileCleanup);
    EXPECT_EQ(large.releasedBytes, std::nullopt);
    EXPECT_TRUE(large.releasedBytesIsEstimate);
    EXPECT_EQ(large.selectedItemCount, 7U);
    // file_cleanup_payload serves both the large- and duplicate-file categories, which share one
    // payload type.
    const auto* large_payload = file_cleanup_payload(large.details);
    ASSERT_NE(large_payload, nullptr);
    EXPECT_EQ(*large_payload,
              (FileCleanupOperationDetails{{{"C:\\Users\\me\\Videos\\big.mkv", FileCleanupItemStatus::Deleted},
                                            {"C:\\Users\\me\\locked.iso", FileCleanupItemStatus::Failed}},
                                           5}));

    // duplicateFileCleanup: the same record type, its own alternative.
    const auto& duplicate = doc.records[2];
    EXPECT_EQ(duplicate.category, OperationCategory::DuplicateFileCleanup);
    EXPECT_EQ(duplicate.details.category(), OperationCategory::DuplicateFileCleanup);
    EXPECT_TRUE(duplicate.dryRun);
    EXPECT_EQ(duplicate.releasedBytes, std::optional<std::uint64_t>(0));
    // An empty payload equals the default-constructed value.
    EXPECT_EQ(*file_cleanup_payload(duplicate.details), FileCleanupOperationDetails{});

    // applicationUninstall.
    const auto& uninstall = doc.records[3];
    EXPECT_EQ(uninstall.outcome, OperationOutcome::Cancelled);
    const auto* batch = application_uninstall_payload(uninstall.details);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->batchId, "batch-1");
    EXPECT_TRUE(batch->restartRequired);
    ASSERT_EQ(batch->applications.size(), 2U);
    const ApplicationUninstallApplicationDetails app_a{
        true,
        "plan-a",
        "app-a",
        "App A",
        "{A-GUID}",
        "1.2.3",
        "Example Ltd",
        ApplicationPlatform::WindowsRegistry,
        InstallerKind::WindowsMsi,
        {"binary", "cache"},
        {{"binary", UninstallComponentKind::NativeInstaller, ApplicationActionStatus::Completed, std::nullopt, 200,
          200},
         {"cache", UninstallComponentKind::Cache, ApplicationActionStatus::Cancelled,
          ApplicationUninstallReason::ExecutionAborted, 100, 0}}};
    EXPECT_EQ(batch->applications[0], app_a);
    // The second application leaves its two optional text fields and installer kind null and its
    // lists empty; its id "App-A" differs from the first one's "app-a" only in case, which the
    // consistency test below turns into a real duplicate.
    const ApplicationUninstallApplicationDetails app_b{false,        "plan-b",     "App-A", "", "b.pkg",
                                                       std::nullopt, std::nullopt, ApplicationPlatform::LinuxPackage,
                                                       std::nullopt, {},           {}};
    EXPECT_EQ(batch->applications[1], app_b);

    // startupManagement.
    const auto* startup = startup_management_payload(doc.records[4].details);
    ASSERT_NE(startup, nullptr);
    // An absent planId decodes to nullopt.
    EXPECT_EQ(startup->planId, std::nullopt);
    ASSERT_EQ(startup->items.size(), 2U);
    // Positional StartupHistoryItem: item id, name, two states, change status and failure text;
    // only the failed item carries a failure text.
    EXPECT_EQ(startup->items[0], (StartupHistoryItem{"HKCU\\Run\\Updater", "Updater", StartupItemState::Enabled,
                                                     StartupItemState::Disabled, ChangeItemStatus::Changed,
                                                     std::nullopt}));
    EXPECT_EQ(startup->items[1], (StartupHistoryItem{"startup-folder:sync.lnk", "Sync", StartupItemState::Unknown,
                                                     StartupItemState::Removed, ChangeItemStatus::Failed,
                                                     "access denied"}));

    // systemOptimization: desiredOptimized false stays false, not absent.
    const auto* optimization = system_optimization_payload(doc.records[5].details);
    ASSERT_NE(optimization, nullptr);
    EXPECT_EQ(*optimization,
              (SystemOptimizationOperationDetails{
                  "",
                  true,
                  {{"visual-effects", ChangeItemStatus::Unchanged, OptimizationFailureReason::UserCancelled, false},
                   {"telemetry", ChangeItemStatus::Changed, std::nullopt, std::nullopt}}}));

    // privacyCleanup.
    const auto* privacy = privacy_cleanup_payload(doc.records[6].details);
    ASSERT_NE(privacy, nullptr);
    // Each privacy item holds a text, a kind, a count, a status and an optional failure text.
    EXPECT_EQ(*privacy, (PrivacyCleanupOperationDetails{
                            "privacy-plan",
                            PrivacyTimeRange::LastSevenDays,
                            {{"browser", PrivacyItemKind::JumpLists, 12, PrivacyItemStatus::Cleared, std::nullopt},
                             {"browser", PrivacyItemKind::RecentSearches, 0, PrivacyItemStatus::Failed, "locked"}}}));
    EXPECT_EQ(doc.records[6].operationId, "op-privacy-1");
}

// A missing pattern fails the test through EXPECT_NE and returns the text unchanged, so a fixture
// edit that removes a pattern cannot leave a case quietly testing the unbroken fixture.
std::string replace_once(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The fixture with the first occurrence of `from` replaced by `to`.
std::string fixture_with(std::string_view from, std::string_view to) { return replace_once(fixture_text(), from, to); }

// The fixture with `type` moved after `payload` in every details object.
std::string with_payload_before_type(std::string text) {
    // Relies on the fixture's layout: each details object opens with "details": { and a line
    // break, its first member is the type line, and it closes on a line of six spaces and a brace;
    // the type line "type": "x", is cut out and re-inserted as ,\n        "type": "x" just before
    // that brace, after the payload.
    std::size_t at = 0;
    while ((at = text.find("\"details\": {\n", at)) != std::string::npos) {
        const auto type_begin = text.find("\"type\"", at);
        const auto type_end = text.find('\n', type_begin);
        const std::string type_line = text.substr(type_begin, type_end - type_begin);  // "type": "x",
        // The extra character removes the line break as well, so no blank line is left.
        text.erase(type_begin, type_end - type_begin + 1);
        // The details object closes on the first line holding only "      }" at its depth.
        const auto close = text.find("\n      }", at);
        // The moved line loses its trailing comma and gains a leading one, since it now follows
        // the payload and ends the object.
        text.insert(close, ",\n        " + type_line.substr(0, type_line.size() - 1));
        // Continues from the closing brace so the next search finds the next record's details.
        at = close;
    }
    return text;
}

TEST(HistoryDecoding, BrokenFixturesGiveTheirMessageAndPosition) {
    struct Case {
        const char* name;
        std::string text;
        const char* expected;
    };
    // 4294967296 is one past the largest u32, so it fails as an out-of-range value. The "payload
    // before type" case moves every payload ahead of its type, so the broken status is read by the
    // buffered path and reported in that path's wording; "type missing after payload" deletes the
    // moved tag of the system optimization record.
    const Case cases[] = {
        {"missing field", fixture_with(R"("operationId": "op-large-6",)", ""),
         "missing field `operationId` at line 104 column 5"},
        {"unknown variant", fixture_with(R"("status": "deleted")", R"("status": "removed")"),
         "unknown variant `removed`, expected `deleted` or `failed` at line 94 column 33"},
        {"wrong type", fixture_with(R"("omittedItemCount": 5)", R"("omittedItemCount": 5.0)"),
         "invalid type: floating point `5.0`, expected u64 at line 101 column 33"},
        {"enumeration of the wrong kind",
         fixture_with(R"("kind": "recentSearches",)", R"("kind": ["recentSearches"],)"),
         "expected value at line 301 column 23"},
        {"wrong array length", fixture_with(R"("items": [],)", R"("items": [["a.txt"]],)"),
         "invalid length 1, expected struct FileCleanupHistoryItem with 2 elements at line 122 column 28"},
        {"payload before type",
         with_payload_before_type(fixture_with(R"("status": "deleted")", R"("status": 0)")),
         "invalid type: integer `0`, expected string or map at line 102 column 34"},
        {"type missing after payload",
         replace_once(with_payload_before_type(fixture_text()), ",\n        \"type\": \"systemOptimization\"", ""),
         "missing field `type` at line 269 column 7"},
        {"unknown category", fixture_with(R"("type": "privacyCleanup")", R"("type": "PrivacyCleanup")"),
         "unknown variant `PrivacyCleanup`, expected one of `deepCleanup`, `largeFileCleanup`, "
         "`duplicateFileCleanup`, `applicationUninstall`, `startupManagement`, `systemOptimization`, "
         "`privacyCleanup` at line 287 column 32"},
        {"negative count", fixture_with(R"("failedItemCount": 1,)", R"("failedItemCount": -1,)"),
         "invalid value: integer `-1`, expected u64 at line 87 column 27"},
        {"schema too large", fixture_with(R"("schemaVersion": 3,)", R"("schemaVersion": 4294967296,)"),
         "invalid value: integer `4294967296`, expected u32 at line 2 column 29"},
        {"unknown document key", fixture_with(R"("schemaVersion": 3,)", R"("schemaVersion": 3, "note": 1,)"),
         "unknown field `note`, expected `schemaVersion` or `records` at line 2 column 28"},
        {"trailing characters", fixture_text() + "x", "trailing characters at line 311 column 2"},
    };
    for (const auto& c : cases) {
        // error_text holds the message and its position, so both are compared.
        EXPECT_EQ(error_text(parse_history_document_json(c.text)), c.expected) << c.name;
    }
}

// Runs the check of whichever of the five payload accessors matches; a record none of them return
// yields nullopt.
TEST(HistoryDecoding, FixtureRecordsPassTheirCategoryChecksUntilOneIsMadeInconsistent) {
    const auto family_check = [](const OperationRecord& record) -> std::optional<std::string_view> {
        const auto& d = record.details;
        if (const auto* p = file_cleanup_payload(d)) return check_file_cleanup_consistency(record, *p);
        if (const auto* p = application_uninstall_payload(d)) return check_application_uninstall_consistency(record, *p);
        if (const auto* p = startup_management_payload(d)) return check_startup_management_consistency(record, *p);
        if (const auto* p = system_optimization_payload(d)) return check_system_optimization_consistency(record, *p);
        if (const auto* p = privacy_cleanup_payload(d)) return check_privacy_cleanup_consistency(record, *p);
        return std::nullopt;
    };
    auto decoded = parse_history_document_json(fixture_text());
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
    for (const auto& record : decoded->records) {
        // The decoded tag and the record's category agree in the fixture, although decoding alone
        // does not compare them.
        EXPECT_EQ(record.details.category(), record.category) << record.operationId;
        // nullopt means the check found nothing wrong; otherwise it returns the message.
        EXPECT_EQ(family_check(record), std::nullopt) << record.operationId;
    }

    struct Case {
        std::string_view from;
        std::string_view to;
        std::size_t record;
        std::string_view message;
    };
    // Each case edits one record so its summary and payload no longer fit: record 1 lists two
    // items and five omitted, seven in all, against a selectedItemCount changed to 8; records 3, 4
    // and 5 get an id equal to another entry's in the same payload; record 6 gets an empty plan
    // id.
    const Case cases[] = {
        {R"("selectedItemCount": 7,)", R"("selectedItemCount": 8,)", 1, kFileCleanupCountsMessage},
        {R"("applicationId": "App-A",)", R"("applicationId": "app-a",)", 3, kApplicationUninstallInconsistentMessage},
        {R"("itemId": "startup-folder:sync.lnk",)", R"("itemId": "HKCU\\Run\\Updater",)", 4,
         kStartupManagementInconsistentMessage},
        {R"("settingId": "telemetry",)", R"("settingId": "visual-effects",)", 5,
         kSystemOptimizationInconsistentMessage},
        {R"("planId": "privacy-plan",)", R"("planId": "",)", 6, kPrivacyCleanupInconsistentMessage},
    };
    for (const auto& c : cases) {
        auto changed = parse_history_document_json(fixture_with(c.from, c.to));
        ASSERT_TRUE(changed.has_value()) << changed.error().text();
        // at() throws rather than reading past the end if a record index is wrong.
        EXPECT_EQ(family_check(changed->records.at(c.record)), c.message) << c.from;
    }
}

TEST(HistoryDecoding, DocumentForms) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{}", "missing field `schemaVersion` at line 1 column 2"},
        {R"({"schemaVersion": 3})", "missing field `records` at line 1 column 20"},
        {R"({"records": {}, "schemaVersion": 3})", "invalid type: map, expected a sequence at line 1 column 13"},
        {R"({"schemaVersion": 3, "records": [], "schemaVersion": 3})",
         "duplicate field `schemaVersion` at line 1 column 51"},
        {"[3]", "invalid length 1, expected struct HistoryDocument with 2 elements at line 1 column 2"},
        {"[3, [], 1]", "trailing characters at line 1 column 9"},
        {"3", "invalid type: integer `3`, expected struct HistoryDocument at line 1 column 1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_text(parse_history_document_json(c.text)), c.expected) << c.text;
    }
    // Keys may come in either order, the array form [schemaVersion, records] is accepted, and
    // trailing whitespace including carriage returns and tabs is not taken as trailing characters.
    for (const char* good : {R"({"records": [], "schemaVersion": 3})", "[3, []]", "{\"schemaVersion\": 3, \"records\": []}\n \r\n\t"}) {
        auto doc = parse_history_document_json(good);
        ASSERT_TRUE(doc.has_value()) << good << ": " << doc.error().text();
        // All three decode to the same empty document.
        EXPECT_EQ(*doc, (HistoryDocument{3, {}}));
    }
}

// A deep-cleanup payload with both parts explicitly null.
constexpr std::string_view kDeepPayload = R"({"cleanup": null, "applicationLeftovers": null})";

// A record object with every field but releasedBytes and with details last, so callers vary only
// the details text; the nesting test splices it into a document.
std::string record_with_details(std::string_view details) {
    return std::string(R"({"schemaVersion": 2, "operationId": "x", "category": "deepCleanup", "startedAtMs": 1, )"
                       R"("finishedAtMs": 2, "outcome": "completed", "dryRun": false, "selectedItemCount": 0, )"
                       R"("affectedItemCount": 0, "expectedBytes": 0, "releasedBytesIsEstimate": false, )"
                       R"("failedItemCount": 0, "details": )") +
           std::string(details) + "}";
}

TEST(HistoryDecoding, RecordForms) {
    // Keys in any order, unknown keys skipped (repeated too), releasedBytes missing reads as absent.
    auto record = decode_all(
        R"({"details": {"type": "deepCleanup", "payload": {}}, "failedItemCount": 0, "extra": {"a": [1, {}]}, "extra": null,
            "releasedBytesIsEstimate": true, "expectedBytes": 0, "affectedItemCount": 0, "selectedItemCount": 0,
            "dryRun": true, "outcome": {"cancelled": null}, "finishedAtMs": 2, "startedAtMs": 1,
            "category": "deepCleanup", "operationId": "id", "schemaVersion": 7})",
        decode_operation_record_json);
    ASSERT_TRUE(record.has_value()) << record.error().text();
    EXPECT_EQ(record->schemaVersion, 7U);  // decoding checks form only
    EXPECT_EQ(record->outcome, OperationOutcome::Cancelled);
    EXPECT_EQ(record->releasedBytes, std::nullopt);
    // An empty payload object decodes to a deep-cleanup payload with both parts absent.
    EXPECT_EQ(record->details, make_deep_cleanup_details({}));

    // The array form: fourteen elements, releasedBytes as null.
    auto array = decode_all(
        R"([2, "id", "privacyCleanup", 1, 2, "completed", false, 0, 0, 0, null, false, 0, ["deepCleanup", [null, null]]])",
        decode_operation_record_json);
    ASSERT_TRUE(array.has_value()) << array.error().text();
    EXPECT_EQ(array->category, OperationCategory::PrivacyCleanup);  // the tag is not compared with the category
    EXPECT_EQ(array->details.category(), OperationCategory::DeepCleanup);

    struct Case {
        std::string text;
        const char* expected;
    };
    // The 2^64 case, one past the largest uint64, is read as a floating-point number, so it fails
    // as a wrong type rather than an out-of-range value. Outcome takes a variant name or an object
    // of exactly one variant whose value is null; a number, an empty object or two keys all fail
    // as "expected value".
    const Case cases[] = {
        {R"([2, "id", "deepCleanup", 1, 2, "completed", false, 0, 0, 0, null, false, 0])",
         "invalid length 13, expected struct OperationRecord with 14 elements at line 1 column 74"},
        {R"([2, "id", "deepCleanup", 1, 2, "completed", false, 0, 0, 0, null, false, 0, ["deepCleanup", {}], 1])",
         "trailing characters at line 1 column 98"},
        {R"({"schemaVersion": 2})", "missing field `operationId` at line 1 column 20"},
        // Keys match byte for byte: another case is an unknown key, skipped.
        {R"({"SchemaVersion": 2})", "missing field `schemaVersion` at line 1 column 20"},
        {R"({"releasedBytes": null, "releasedBytes": null})", "duplicate field `releasedBytes` at line 1 column 39"},
        {R"({"category": "DeepCleanup"})",
         "unknown variant `DeepCleanup`, expected one of `deepCleanup`, `largeFileCleanup`, `duplicateFileCleanup`, "
         "`applicationUninstall`, `startupManagement`, `systemOptimization`, `privacyCleanup` at line 1 column 26"},
        {R"({"startedAtMs": 1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 19"},
        {R"({"startedAtMs": 18446744073709551616})",
         "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 36"},
        {R"({"dryRun": "yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 16"},
        {R"({"operationId": 5})", "invalid type: integer `5`, expected a string at line 1 column 17"},
        {"\"record\"", "invalid type: string \"record\", expected struct OperationRecord at line 1 column 8"},
        {R"({"outcome": 1})", "expected value at line 1 column 13"},
        {R"({"outcome": {"completed": 1}})", "invalid type: integer `1`, expected unit at line 1 column 27"},
        {R"({"outcome": {"completed": null, "cancelled": null}})", "expected value at line 1 column 31"},
        {R"({"outcome": {}})", "expected value at line 1 column 14"},
        {R"({"outcome": {"completed" null}})", "expected `:` at line 1 column 26"},
        {R"({"releasedBytes": nulL})", "expected ident at line 1 column 22"},
        {R"({"releasedBytes": nul)", "EOF while parsing a value at line 1 column 21"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_text(decode_all(c.text, decode_operation_record_json)), c.expected) << c.text;
    }
}

// All six spellings must give the same details: type and payload in either order, unknown keys
// around them, the type as a name or as a one-variant object, and the two-element array form; the
// empty payload {} equals the one with both parts null.
TEST(HistoryDecoding, DetailsObjectAndArrayForms) {
    const std::string payload(kDeepPayload);
    const auto expected = make_deep_cleanup_details({});
    const std::string forms[] = {
          R"({"type": "deepCleanup", "payload": )" + payload + "}",
          R"({"payload": )" + payload + R"(, "type": "deepCleanup"})",
          R"({"x": 1, "type": "deepCleanup", "y": [[]], "payload": )" + payload + R"(, "z": {}})",
          R"({"payload": )" + payload + R"(, "x": null, "type": {"deepCleanup": null}, "z": 0})",
          R"({"type": { "deepCleanup" : null } , "payload": {}})", R"(["deepCleanup", {}])"};
    for (const std::string& text : forms) {
        // decode_all also demands that nothing follows the details.
        auto details = decode_all(text, decode_operation_details_json);
        ASSERT_TRUE(details.has_value()) << text << ": " << details.error().text();
        EXPECT_EQ(*details, expected) << text;
    }

    struct Case {
        std::string text;
        const char* expected;
    };
    // Duplicates are caught whichever key comes first, and a type given as a number fails as
    // "expected value", as an outcome does.
    const Case cases[] = {
        {R"({"type": "deepCleanup"})", "missing field `payload` at line 1 column 23"},
        {R"({"payload": {}})", "missing field `type` at line 1 column 15"},
        {"{}", "missing field `type` at line 1 column 2"},
        {R"({"type": "deepCleanup", "type": "deepCleanup", "payload": {}})",
         "duplicate field `type` at line 1 column 30"},
        {R"({"type": "deepCleanup", "payload": {}, "type": "deepCleanup"})",
         "duplicate field `type` at line 1 column 45"},
        {R"({"payload": {}, "payload": {}, "type": "deepCleanup"})", "duplicate field `payload` at line 1 column 25"},
        {R"({"payload": {}, "type": "deepCleanup", "payload": {}})", "duplicate field `payload` at line 1 column 48"},
        {R"({"type": "cleanup", "payload": {}})",
         "unknown variant `cleanup`, expected one of `deepCleanup`, `largeFileCleanup`, `duplicateFileCleanup`, "
         "`applicationUninstall`, `startupManagement`, `systemOptimization`, `privacyCleanup` at line 1 column 18"},
        {R"({"type": 3, "payload": {}})", "expected value at line 1 column 10"},
        {"[]", "invalid length 0, expected adjacently tagged enum OperationDetails at line 1 column 1"},
        {R"(["deepCleanup"])", "invalid length 1, expected adjacently tagged enum OperationDetails at line 1 column 14"},
        {R"(["deepCleanup", {}, 1])", "trailing characters at line 1 column 21"},
        {R"(["deepCleanup", {},])", "trailing comma at line 1 column 20"},
        {R"([{"deepCleanup": null}, {}])", "invalid type: map, expected variant identifier at line 1 column 2"},
        {"null", "invalid type: null, expected adjacently tagged enum OperationDetails at line 1 column 4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_text(decode_all(c.text, decode_operation_details_json)), c.expected) << c.text;
    }
}

TEST(HistoryDecoding, PayloadBeforeTypeIsReadFromItsBufferedCopy) {
    // Same record either way round.
    const std::string payload =
        R"({"items": [{"path": "a", "status": "deleted"}, ["b", {"failed": null}]], "omittedItemCount": 3})";
    auto streamed = decode_all(R"({"type": "largeFileCleanup", "payload": )" + payload + "}", decode_operation_details_json);
    auto buffered = decode_all(R"({"payload": )" + payload + R"(, "type": "largeFileCleanup"})", decode_operation_details_json);
    ASSERT_TRUE(streamed.has_value()) << streamed.error().text();
    ASSERT_TRUE(buffered.has_value()) << buffered.error().text();
    // Both orders must give equal details.
    EXPECT_EQ(*streamed, *buffered);
    // The category is taken from the type read after the payload.
    EXPECT_EQ(buffered->category(), OperationCategory::LargeFileCleanup);

    // The buffered path accepts an enumeration object whose value is an empty object; the streaming
    // path does not.
    const std::string empty_unit = R"({"items": [{"path": "a", "status": {"deleted": {}}}], "omittedItemCount": 0})";
    EXPECT_TRUE(decode_all(R"({"payload": )" + empty_unit + R"(, "type": "duplicateFileCleanup"})",
                           decode_operation_details_json)
                    .has_value());
    EXPECT_EQ(error_text(decode_all(R"({"type": "duplicateFileCleanup", "payload": )" + empty_unit + "}",
                                    decode_operation_details_json)),
              "invalid type: map, expected unit at line 1 column 92");

    // Errors of the buffered path carry the position just after the type's value, and word three
    // cases their own way.
    struct Case {
        std::string payload;
        const char* type;
        const char* expected;
    };
    // Each case pairs a faulty payload with its type; the messages carry no position, the loop
    // adds it.
    const Case cases[] = {
        {R"({"items": [["a", "deleted", 1]], "omittedItemCount": 0})", "largeFileCleanup",
         "invalid length 3, expected 2 elements in sequence"},
        {R"([null, null, null])", "deepCleanup", "invalid length 3, expected 2 elements in sequence"},
        {R"({"items": [{"path": "a", "status": 0}], "omittedItemCount": 0})", "largeFileCleanup",
         "invalid type: integer `0`, expected string or map"},
        {R"({"items": [{"path": "a", "status": {}}], "omittedItemCount": 0})", "largeFileCleanup",
         "invalid value: map, expected map with a single key"},
        {R"({"items": [{"path": "a", "status": {"deleted": null, "failed": null}}], "omittedItemCount": 0})",
         "largeFileCleanup", "invalid value: map, expected map with a single key"},
        {R"({"items": [{"path": "a", "status": {"deleted": 1}}], "omittedItemCount": 0})", "largeFileCleanup",
         "invalid type: integer `1`, expected unit"},
        {R"({"items": [{"path": "a", "status": "gone"}], "omittedItemCount": 0})", "largeFileCleanup",
         "unknown variant `gone`, expected `deleted` or `failed`"},
        {R"({"items": [], "omittedItemCount": -1})", "largeFileCleanup", "invalid value: integer `-1`, expected u64"},
        {R"({"items": [], "omittedItemCount": 1e3})", "largeFileCleanup",
         "invalid type: floating point `1000.0`, expected u64"},
        {R"({"items": []})", "largeFileCleanup", "missing field `omittedItemCount`"},
        {R"({"items": [], "items": [], "omittedItemCount": 0})", "largeFileCleanup", "duplicate field `items`"},
        {R"({"items": [["a"]], "omittedItemCount": 0})", "largeFileCleanup",
         "invalid length 1, expected struct FileCleanupHistoryItem with 2 elements"},
        {R"("x")", "deepCleanup", "invalid type: string \"x\", expected struct DeepCleanupOperationDetails"},
        {R"({"cleanup": {"selectedRuleIds": [], "expectedBytes": 0, "actions": [["r", "delete", "failed"]]}})",
         "deepCleanup", "invalid length 4, expected struct CleanupActionResult with 9 elements"},
        {R"({"items": null, "planId": "p"})", "startupManagement", "invalid type: null, expected a sequence"},
    };
    for (const auto& c : cases) {
        const std::string prefix = R"({"payload": )" + c.payload + R"(, "type": ")" + c.type + "\"";
        // A key after the type shows the error is raised once the type is read, not at the
        // object's end.
        const std::string text = prefix + R"(, "other": 1})";
        const std::string expected =
            std::string(c.expected) + " at line 1 column " + std::to_string(prefix.size());
        EXPECT_EQ(error_text(decode_all(text, decode_operation_details_json)), expected) << text;
    }
}

// runningProcesses may be left out of either form, so an eight-element array decodes, while
// shorter arrays fail against the full count of nine.
TEST(HistoryDecoding, CleanupActionResultDefaultsAndArrayLengths) {
    // Wraps one action in a deep-cleanup payload; the fixed text before it is why the error
    // columns are large.
    const auto decode = [](std::string_view payload) {
        return decode_all("{\"cleanup\": {\"selectedRuleIds\": [], \"expectedBytes\": 0, \"actions\": [" +
                              std::string(payload) + "]}}",
                          decode_deep_cleanup_details_json);
    };
    const CleanupActionResult expected{"r", CleanupActionKind::optimize, CleanupActionStatus::blocked, std::nullopt,
                                       1, 2, 3, 4, {}};
    for (const char* form : {R"({"ruleId": "r", "actionKind": "optimize", "status": "blocked", "bytesExpected": 1,
                                 "releasedBytes": 2, "affectedItemCount": 3, "failedItemCount": 4})",
                             R"(["r", "optimize", "blocked", null, 1, 2, 3, 4])",
                             R"(["r", "optimize", {"blocked": null}, null, 1, 2, 3, 4, []])"}) {
        auto decoded = decode(form);
        ASSERT_TRUE(decoded.has_value()) << form << ": " << decoded.error().text();
        EXPECT_EQ(decoded->cleanup->actions.at(0), expected) << form;
    }
    EXPECT_EQ(error_text(decode(R"(["r", "delete", "failed"])")),
              "invalid length 4, expected struct CleanupActionResult with 9 elements at line 1 column 92");
    EXPECT_EQ(error_text(decode(R"(["r", "delete"])")),
              "invalid length 2, expected struct CleanupActionResult with 9 elements at line 1 column 82");
    // releasedBytes has no default in the object form, unlike runningProcesses, which the first
    // form above omits.
    EXPECT_EQ(error_text(decode(R"({"ruleId": "r", "actionKind": "delete", "status": "failed", "bytesExpected": 1,
        "affectedItemCount": 3, "failedItemCount": 4, "runningProcesses": []})")),
              "missing field `releasedBytes` at line 2 column 77");
    // A key differing only in case is skipped as unknown, so ruleId is reported missing.
    EXPECT_EQ(error_text(decode(R"({"RuleId": "r"})")), "missing field `ruleId` at line 1 column 83");
    // An explicit null is not taken as an empty list.
    EXPECT_EQ(error_text(decode(R"({"runningProcesses": null})")),
              "invalid type: null, expected a sequence at line 1 column 93");
    EXPECT_EQ(error_text(decode(R"({"actionKind": "Delete"})")),
              "unknown variant `Delete`, expected one of `delete`, `command`, `optimize` at line 1 column 91");
}

// A null `expected` marks a text that must decode.
TEST(HistoryDecoding, FamilyEdgeCases) {
    struct Case {
        JsonResult<bool> (*decode)(std::string_view);
        const char* text;
        const char* expected;  // null: decodes
    };
// Wraps a decoder with its own result type into a captureless lambda returning JsonResult<bool>,
// so all six fit the function-pointer field of Case.
#define SB_DECODER(fn) [](std::string_view t) -> JsonResult<bool> { \
    auto r = decode_all(t, fn);                                     \
    if (!r) return Unexpected(std::move(r).error());               \
    return true;                                                    \
}
    const auto deep = SB_DECODER(decode_deep_cleanup_details_json);
    const auto file = SB_DECODER(decode_file_cleanup_details_json);
    const auto uninstall = SB_DECODER(decode_application_uninstall_details_json);
    const auto startup = SB_DECODER(decode_startup_management_details_json);
    const auto optimization = SB_DECODER(decode_system_optimization_details_json);
    const auto privacy = SB_DECODER(decode_privacy_cleanup_details_json);
#undef SB_DECODER
    // Among the successes: a variant name written with a unicode escape is unescaped before
    // matching, while a leading space makes it an unknown name; an installer kind may be a
    // one-variant object; a failed optimization item may leave desiredOptimized out; and the
    // largest uint64 is accepted as a privacy item count with any failure text.
    const Case cases[] = {
        {deep, "{}", nullptr},
        {deep, "[null, null]", nullptr},
        {deep, R"({"cleanup": null, "cleanup": null})", "duplicate field `cleanup` at line 1 column 27"},
        {deep, "[]", "invalid length 0, expected struct DeepCleanupOperationDetails with 2 elements at line 1 column 1"},
        {deep, "[null]", "invalid length 1, expected struct DeepCleanupOperationDetails with 2 elements at line 1 column 5"},
        {deep, "null", "invalid type: null, expected struct DeepCleanupOperationDetails at line 1 column 4"},
        {deep, R"({"applicationLeftovers": {"candidateIds": [], "expectedBytes": 0, "actions": [["c", "a", "n", "failed"]]}})",
         "invalid length 4, expected struct ApplicationLeftoverActionResult with 7 elements at line 1 column 102"},
        {deep, R"({"applicationLeftovers": {"candidateIds": [], "expectedBytes": 0, "actions": [["c", "a", "n", "failed", "x", 0, 0]]}})",
         "unknown variant `x`, expected one of `candidateChanged`, `ownerReappeared`, `applicationRunning`, "
         "`moveToTrashFailed`, `permanentDeleteFailed` at line 1 column 107"},
        {deep, R"({"cleanup": {"selectedRuleIds": ["a",], "expectedBytes": 0, "actions": []}})",
         "trailing comma at line 1 column 38"},
        {deep, R"({"cleanup": {"selectedRuleIds": [1], "expectedBytes": 0, "actions": []}})",
         "invalid type: integer `1`, expected a string at line 1 column 34"},
        {deep, R"({"cleanup": {"selectedRuleIds": []}})", "missing field `expectedBytes` at line 1 column 35"},
        {file, R"({"items": []})", "missing field `omittedItemCount` at line 1 column 13"},
        {file, "{}", "missing field `items` at line 1 column 2"},
        {file, R"([[["p", "deleted"]], 0])", nullptr},
        {file, R"({"items": [{"path": "p", "status": 1}], "omittedItemCount": 0})", "expected value at line 1 column 36"},
        {file, R"({"items": [{"path": "p", "status": "\u0064eleted"}], "omittedItemCount": 0})", nullptr},
        {file, R"({"items": [{"path": "p", "status": " deleted"}], "omittedItemCount": 0})",
         "unknown variant ` deleted`, expected `deleted` or `failed` at line 1 column 45"},
        {uninstall, "{}", "missing field `batchId` at line 1 column 2"},
        {uninstall, R"(["b", [], false])", nullptr},
        {uninstall, R"(["b", []])",
         "invalid length 2, expected struct ApplicationUninstallOperationDetails with 3 elements at line 1 column 8"},
        {uninstall, R"(["b", [], false, 1])", "trailing characters at line 1 column 18"},
        {uninstall, R"(["b", [[true, "p", "id", "n", "ident", null, null, "macosBundle", null, []]], false])",
         "invalid length 10, expected struct ApplicationUninstallApplicationDetails with 11 elements at line 1 column 74"},
        {uninstall, R"(["b", [[true, "p", "id", "n", "ident", null, null, "macosBundle", {"windowsScoop": null}, [], []]], false])", nullptr},
        {uninstall, R"(["b", [["p"]], false])", "invalid type: string \"p\", expected a boolean at line 1 column 11"},
        {uninstall, R"(["b", [{"applicationVersion": null, "applicationVersion": null}], false])",
         "duplicate field `applicationVersion` at line 1 column 56"},
        {uninstall, R"(["b", [{"restartRequired": true, "applicationIdentifier": "i"}], false])",
         "missing field `planId` at line 1 column 62"},
        {uninstall, R"(["b", [[true, "p", "id", "n", "ident", null, null, "windows", null, [], []]], false])",
         "unknown variant `windows`, expected one of `macosBundle`, `windowsRegistry`, `linuxPackage` at line 1 column 60"},
        {uninstall, R"(["b", [[true, "p", "id", "n", "ident", null, null, "linuxPackage", null, [], [["c", "Cache", "failed", null, 0, 0]]]], false])",
         "unknown variant `Cache`, expected one of `applicationBinary`, `nativeInstaller`, `cache`, `applicationSupport`, "
         "`preferences`, `logs`, `savedState`, `sandboxContainer`, `webData` at line 1 column 91"},
        {uninstall, R"(["b", [[true, "p", "id", "n", "ident", null, null, "linuxPackage", null, [], [["c", "cache", "failed", null, 0]]]], false])",
         "invalid length 5, expected struct ApplicationUninstallActionResult with 6 elements at line 1 column 110"},
        {startup, R"({"items": []})", nullptr},
        {startup, R"([null])",
         "invalid length 1, expected struct StartupManagementOperationDetails with 2 elements at line 1 column 5"},
        {startup, R"({"items": [["i", "n", "enabled", "disabled", "changed"]]})",
         "invalid length 5, expected struct StartupHistoryItem with 6 elements at line 1 column 54"},
        {startup, R"({"items": [["i", "n", "enabled", "Disabled", "changed", null]]})",
         "unknown variant `Disabled`, expected one of `enabled`, `disabled`, `removed`, `unknown` at line 1 column 43"},
        {startup, R"({"items": [["i", "n", "enabled", {"disabled": null}, 0, null]]})", "expected value at line 1 column 54"},
        {startup, R"({"items": [{"failureReason": null, "failureReason": null}]})",
         "duplicate field `failureReason` at line 1 column 50"},
        {optimization, R"({"planId": "", "items": []})", "missing field `restoration` at line 1 column 27"},
        {optimization, R"({"planId": "", "restoration": "yes", "items": []})",
         "invalid type: string \"yes\", expected a boolean at line 1 column 35"},
        {optimization, R"(["", false, [["s", "changed", null]]])",
         "invalid length 3, expected struct SystemOptimizationHistoryItem with 4 elements at line 1 column 34"},
        {optimization, R"(["", false, [["s", "changed", "timeout", null]]])",
         "unknown variant `timeout`, expected one of `settingChanged`, `permissionDenied`, `unsupported`, "
         "`verificationFailed`, `platformFailure`, `userCancelled` at line 1 column 39"},
        {optimization, R"(["", false, [{"settingId": "s", "status": "failed", "desiredOptimized": "true"}]])",
         "invalid type: string \"true\", expected a boolean at line 1 column 78"},
        {optimization, R"(["", false, [{"settingId": "s", "status": "failed", "failureReason": {"userCancelled": null}}]])", nullptr},
        {privacy, R"({"planId": "p", "timeRange": {"today": null}, "items": []})", nullptr},
        {privacy, R"({"planId": "p", "timeRange": "Today", "items": []})",
         "unknown variant `Today`, expected one of `lastHour`, `today`, `lastSevenDays`, `allTime` at line 1 column 36"},
        {privacy, R"({"planId": "p", "timeRange": {"today": null, "allTime": null}, "items": []})",
         "expected value at line 1 column 44"},
        {privacy, R"({"planId": "p", "timeRange": null, "items": []})", "expected value at line 1 column 30"},
        {privacy, R"({"PlanId": "p", "timeRange": "today", "items": []})", "missing field `planId` at line 1 column 50"},
        {privacy, R"(["p", "today", [["s", "cookies", 1, "cleared"]]])",
         "invalid length 4, expected struct PrivacyCleanupHistoryItem with 5 elements at line 1 column 45"},
        {privacy, R"(["p", "today", [["s", "cookies", 1.5, "cleared", null]]])",
         "invalid type: floating point `1.5`, expected u64 at line 1 column 36"},
        {privacy, R"(["p", "today", [["s", "jumplists", 1, "cleared", null]]])",
         "unknown variant `jumplists`, expected one of `browsingHistory`, `downloadHistory`, `cookies`, `siteStorage`, "
         "`sitePermissions`, `sessions`, `browserCache`, `searchHistory`, `websiteIcons`, `frequentlyVisitedSites`, "
         "`addressBarShortcuts`, `savedPasswords`, `autofillData`, `currentClipboard`, `clipboardHistory`, "
         "`recentItems`, `recentApplications`, `applicationUsageHistory`, `networkConnectionHistory`, "
         "`folderViewHistory`, `printerHistory`, `shellHistory`, `jumpLists`, `runDialogHistory`, "
         "`fileDialogHistory`, `systemSearchHistory`, `explorerPathHistory`, `applicationCache`, `applicationLogs`, "
         "`applicationSessions`, `editorLocalHistory`, `recentDocuments`, `recentProjects`, `recentConnections`, "
         "`playbackHistory`, `recentPaths`, `recentSearches` at line 1 column 33"},
        {privacy, R"(["p", "today", [["s", "cookies", 18446744073709551615, "cancelled", "any text"]]])", nullptr},
    };
    for (const auto& c : cases) {
        const auto result = c.decode(c.text);
        if (c.expected == nullptr) {
            // The streamed error text is only evaluated when the expectation fails, so it never
            // runs on a successful result.
            EXPECT_TRUE(result.has_value()) << c.text << ": " << result.error().text();
        } else {
            EXPECT_EQ(error_text(result), c.expected) << c.text;
        }
    }
}

// depth opening brackets followed by depth closing ones: 3 gives [[[]]].
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(HistoryDecoding, NestingIsBoundedAndSkippedValuesAreNotCounted) {
    // An ignored key may hold any depth; it is skipped without recursion and without the budget.
    const std::string deep_unknown = R"({"cleanup": null, "extra": )" + nested_arrays(100000) + "}";
    // 100000 levels of arrays under an unknown key of the deep payload.
    EXPECT_TRUE(decode_all(deep_unknown, decode_deep_cleanup_details_json).has_value());
    // Unknown keys of a details object read with its type first are skipped the same way, even
    // ahead of the payload.
    EXPECT_TRUE(decode_all(R"({"type": "deepCleanup", "x": )" + nested_arrays(500) + R"(, "payload": {}})",
                           decode_operation_details_json)
                    .has_value());

    // A payload buffered before its type counts every level while it is read: the document, the
    // record list, the record and the details object take four levels, so the payload may hold
    // 123 more and the 124th fails.
    const auto document_with_payload = [](const std::string& payload) {
        // The payload comes before its type, so the decoder has to buffer it.
        return R"({"schemaVersion": 3, "records": [)" +
               record_with_details(R"({"payload": )" + payload + R"(, "type": "deepCleanup"})") + "]}";
    };
    const std::string too_deep = document_with_payload(nested_arrays(124));
    const auto failure = parse_history_document_json(too_deep);
    ASSERT_FALSE(failure.has_value());
    EXPECT_EQ(failure.error().message, "recursion limit exceeded");
    // One level less is within the budget: it fails only on its shape (a list where a text stands).
    EXPECT_EQ(parse_history_document_json(document_with_payload(nested_arrays(123))).error().message,
              "invalid type: sequence, expected a string");

    // Crafted nesting of enumeration objects and records never runs past the budget either.
    std::string crafted = R"({"schemaVersion": 3, "records": )";
    // In array form a record's first element is schemaVersion, a u32; the third bracket stands
    // where that number belongs, so decoding stops there instead of descending through 100000
    // levels.
    for (int i = 0; i < 100000; ++i) crafted += "[";
    EXPECT_EQ(parse_history_document_json(crafted).error().message, "invalid type: sequence, expected u32");
    std::string enums = R"({"outcome": )";
    // A variant's value must be null, so the second nested object already fails, long before the
    // depth grows.
    for (int i = 0; i < 100000; ++i) enums += R"({"completed": )";
    EXPECT_EQ(decode_all(enums, decode_operation_record_json).error().message, "invalid type: map, expected unit");
}

// Every category must decode to the same document whether its payload follows or precedes its
// type.
TEST(HistoryDecoding, StreamingAndBufferedPayloadsAgreeForEveryCategory) {
    auto decoded = parse_history_document_json(fixture_text());
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
    const std::string text = with_payload_before_type(fixture_text());
    // Guards the rewrite: if with_payload_before_type missed the details objects, the comparison
    // below would pass on identical text.
    ASSERT_LT(text.find("\"payload\": {"), text.find("\"type\": \"deepCleanup\""));
    auto swapped = parse_history_document_json(text);
    ASSERT_TRUE(swapped.has_value()) << swapped.error().text();
    EXPECT_EQ(*swapped, *decoded);
}

}  // namespace
}  // namespace sorrelbay::core::history
