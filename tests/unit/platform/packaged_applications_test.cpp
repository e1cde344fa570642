/*
 * Tests merge_packaged_applications, which folds packaged-application records into an
 * ApplicationRecordMap, and capture_packaged_applications, which runs PowerShell found through a
 * resolver callback, parses its output and logs either a filter summary or a warning naming the
 * failure. A merge creates a record keyed by the lower-cased family when none matches, or enriches
 * an existing record whose identifiers name the family in any case. The capture tests drive a fake
 * tool with scripted replies and read the log through LogCapture.
 */
#include "platform/packaged_applications.hpp"

#include <gtest/gtest.h>

#include "base/path_text.hpp"
#include "support/fake_tools.hpp"
#include "support/log_capture.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::platform {
namespace {

namespace fs = std::filesystem;
using core::applications::PackagedApplicationRecord;

// Builds a record whose full name is the family plus "_1.0_x64"; executable and icon default to
// empty, and the install location is stored as lossy path text.
PackagedApplicationRecord item(const std::string& family, const std::string& name, const fs::path& location,
                               std::string executable = "", std::string icon = "") {
    PackagedApplicationRecord record;
    record.package_family_name = family;
    record.package_full_name = family + "_1.0_x64";
    record.name = name;
    record.version = "1.0";
    record.publisher = "Publisher";
    record.install_location = util::path_text_lossy(location);
    record.executable = std::move(executable);
    record.icon = std::move(icon);
    return record;
}

TEST(PackagedApplications, NewRecordsAndEnrichedOnes) {
    const test::TempDir dir;
    const fs::path notes = dir.path() / "Notes";
    const fs::path editor = dir.path() / "Editor";
    fs::create_directories(notes / "Assets");
    fs::create_directories(editor);
    // These are the only files in each install location, so 100 and 10 are the sizes the merged
    // records are expected to report.
    test::write_file_with_parents(notes / "Notes.exe", std::string(100, 'x'));
    test::write_file_with_parents(editor / "editor.exe", std::string(10, 'x'));

    ApplicationRecordMap records;
    InstalledApplication registry;
    registry.application_id = "windows-registry:current-user:editor";
    registry.name = "Editor (registry)";
    registry.identifiers = {"EDITOR.FAMILY"};
    // The identifier is spelled in upper case so that matching it with "Editor.Family" proves the
    // family lookup ignores case.
    records.emplace("current-user:editor", registry);

    // The icon text has surrounding spaces; the created record expects it trimmed and resolved
    // under the install location.
    auto notes_item = item("Notes.Family", "Notes", notes, "Notes.exe", " Assets\\logo.png ");
    notes_item.system_signed = true;
    // An empty publisher is expected to become nullopt on the created record, not an empty string.
    notes_item.publisher = "";
    // The third item has no name and no executable and is expected to add nothing, which is why
    // the map ends with two entries.
    merge_packaged_applications({notes_item, item("Editor.Family", "Editor", editor, "editor.exe", "C:\\abs.png"),
                                 item("Skipped", "", editor)},
                                records);
    ASSERT_EQ(records.size(), 2u);
    // A new record's key is "appx:" plus the lower-cased family, and its id is "windows-appx:"
    // plus the same text.
    const auto& created = records.at("appx:notes.family");
    EXPECT_EQ(created.application_id, "windows-appx:notes.family");
    // Identifiers are family, full name and display name, in that order.
    EXPECT_EQ(created.identifiers, (std::vector<std::string>{"Notes.Family", "Notes.Family_1.0_x64", "Notes"}));
    EXPECT_EQ(created.executables, std::vector<fs::path>{notes / "Notes.exe"});
    EXPECT_EQ(created.icon_path, notes / util::path_from_utf8("Assets\\logo.png"));
    EXPECT_EQ(created.estimated_size_bytes, 100u);
    EXPECT_TRUE(created.system_component);
    EXPECT_EQ(created.publisher, std::nullopt);
    EXPECT_EQ(created.version, std::optional<std::string>("1.0"));
    EXPECT_TRUE(std::holds_alternative<PackagedApplicationSource>(created.source));

    const auto& enriched = records.at("current-user:editor");
    EXPECT_EQ(enriched.name, "Editor (registry)");
    // The registry record keeps its own name and identifier and gains only the full name, because
    // its existing identifier already names the family.
    EXPECT_EQ(enriched.identifiers, (std::vector<std::string>{"EDITOR.FAMILY", "Editor.Family_1.0_x64"}));
    EXPECT_EQ(enriched.icon_path, editor);  // an absolute icon is not taken
    EXPECT_EQ(enriched.install_location, editor);
    EXPECT_EQ(enriched.estimated_size_bytes, 10u);
    EXPECT_EQ(enriched.package_references,
              (std::vector<PackageReference>{{"Editor.Family", PackageSourceKind::PackagedApplication}}));
    EXPECT_EQ(std::get<PackagedApplicationSource>(enriched.source).package_full_name, "Editor.Family_1.0_x64");

    // The same family again finds its record and appends its executable.
    merge_packaged_applications({item("Notes.Family", "Notes", notes, "Notes.exe", "..\\outside.png")}, records);
    EXPECT_EQ(records.at("appx:notes.family").executables.size(), 2u);
    EXPECT_EQ(records.at("appx:notes.family").icon_path, notes);
}

// The script's run through the real runner, with a scripted stand-in for PowerShell.
class PackagedRun : public ::testing::Test {
protected:
    // The fixture installs a fake "powershell" tool, and run hands its path to the capture through
    // a resolver that always succeeds.
    PackagedRun() : powershell_(tools_.install("powershell")) {}

    PackagedCapture run(ApplicationRecordMap& records) {
        return capture_packaged_applications(records, util::never_cancelled(),
                                             [&]() -> Result<fs::path, native_uninstall::NativeUninstallError> {
                                                 return powershell_;
                                             });
    }

    test::FakeTools tools_;
    fs::path powershell_;
};

TEST_F(PackagedRun, DocumentsAndFailures) {
    const std::string counts =
        R"("packageCount":3,"excludedCount":3,"frameworkCount":2,"resourceCount":1,"nonRemovableCount":0,"partiallyStagedCount":0})";
    struct Case {
        const char* label;
        std::string out;
        int code;
        // A null `logged` marks a case expected to succeed; otherwise it is text that must appear
        // in exactly one warning.
        const char* logged;  // none: success
    };
    const Case cases[] = {
        {"empty document", "  {\"schemaVersion\":1,\"items\":[]," + counts + "\r\n", 0, nullptr},
        {"unsupported schema", "{\"schemaVersion\":2,\"items\":[]," + counts, 0,
         "error=windows_packaged_application_schema_unsupported"},
        {"exit code", "", 1, "error=windows_powershell_failed exit_code=Some(1)"},
        {"a line after the document", "{\"schemaVersion\":1,\"items\":[]," + counts + "\nWARNING: x", 0,
         "error=windows_packaged_application_parse_failed error=trailing characters at line 2 column 1"},
        {"not UTF-8", "\xFF", 0, "error=windows_powershell_output_invalid error="},
    };
    int call = 0;
    for (const auto& c : cases) {
        // Registers this case's output and exit code under a key counting up from 0, in step with
        // the runs, so each run receives its own reply.
        tools_.reply("powershell", std::to_string(call++), c.out, c.code);
        const test::LogCapture log("info");
        ApplicationRecordMap records;
        const PackagedCapture capture = run(records);
        // The capture is complete only on success, and the count stays 0 in every case because no
        // document has items.
        EXPECT_EQ(capture.complete, c.logged == nullptr) << c.label;
        EXPECT_EQ(capture.count, 0u) << c.label;
        if (c.logged) {
            EXPECT_EQ(log.matching({"WARN", "windows_packaged_application_inventory_failed", c.logged}).size(), 1u)
                << c.label;
        } else {
            // With an empty item list the visible count is 0 while the other counts echo the
            // document.
            EXPECT_EQ(log.matching({"windows_packaged_application_filter_summary package_count=3 visible_count=0 "
                                    "excluded_count=3 framework_count=2 resource_count=1 non_removable_count=0 "
                                    "partially_staged_count=0"})
                          .size(),
                      1u);
        }
    }
    const auto argv = tools_.argv_lines("powershell");
    ASSERT_FALSE(argv.empty());
    // rfind with position 0 is a prefix test: the first invocation must start with these flags
    // before the script text.
    EXPECT_EQ(argv[0].rfind("-NoProfile -NonInteractive -Command ", 0), 0u);

    const test::LogCapture log("warn");
    ApplicationRecordMap records;
    // A resolver that fails with Unsupported must not run anything; the capture only logs the
    // resolve failure, so its return value is not checked here.
    capture_packaged_applications(records, util::never_cancelled(), [] {
        return Result<fs::path, native_uninstall::NativeUninstallError>(
            Unexpected(native_uninstall::NativeUninstallError{native_uninstall::NativeUninstallErrorKind::Unsupported,
                                                              std::nullopt}));
    });
    EXPECT_EQ(log.matching({"error=windows_powershell_resolve_failed error=unsupported"}).size(), 1u);
}

}  // namespace
}  // namespace sorrelbay::platform
