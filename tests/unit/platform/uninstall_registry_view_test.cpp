// The uninstall view over a scripted registry: filters, values, sources, merging and its events.

#include "platform/uninstall_registry_view.hpp"

#include <gtest/gtest.h>

#include <map>

#include "base/path_text.hpp"
#include "platform/followed_path_facts.hpp"
#include "support/log_capture.hpp"
#include "support/sandbox.hpp"
#include "unit/platform/fake_registry.hpp"

namespace sorrelbay::platform {
namespace {

namespace fs = std::filesystem;
namespace nu = native_uninstall;
using testing::FakeKey;

// A well-formed product code, so an entry under this subkey can be read as a Windows Installer
// product.
constexpr const char* kProduct = "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";

// Four views of a machine, and what the view asks of it besides.
class FakeMachine {
public:
    // Creates the key for a scope and view on first use; only views created here can be opened,
    // and any other opens as file-not-found.
    FakeKey& view(RegistryScope scope, RegistryView view) {
        auto& key = views_[{scope, view}];
        if (!key) key = std::make_shared<FakeKey>();
        return *key;
    }
    // Native error codes for opening a view; these are checked before the view's existence, so an
    // error applies even to a view never created.
    std::map<std::pair<RegistryScope, RegistryView>, std::int32_t> open_errors;
    // Answers to the Windows Installer context query by product code, matched on the exact text
    // passed; an unlisted code answers an empty optional, meaning no installer context.
    std::map<std::string, Result<std::optional<MsiInstallScope>, nu::NativeUninstallError>> msi;
    std::vector<std::string> pinned;  // every command given to the pin
    std::optional<WindowsUserFolders> folders;
    std::vector<EnvironmentVariable> environment{{"ProgramFiles", "C:\\Program Files"}};
    std::optional<fs::path> chocolatey_root;
    std::optional<fs::path> chocolatey_executable;

    // The callbacks capture this, so the machine must outlive the services; the environment and
    // Chocolatey fields are copied here, and since read builds fresh services on every call,
    // changes to them before a read take effect.
    UninstallViewServices services() {
        UninstallViewServices services;
        services.open_uninstall_key = [this](RegistryScope scope, RegistryView v)
            -> Result<std::unique_ptr<RegistryKey>, IoError> {
            // A scripted open error is returned before the view lookup.
            if (auto error = open_errors.find({scope, v}); error != open_errors.end()) {
                return Unexpected(registry_io_error(error->second));
            }
            auto key = views_.find({scope, v});
            // A view never created reports file-not-found, which the view logs as absent rather
            // than unavailable.
            if (key == views_.end()) return Unexpected(registry_io_error(kErrorFileNotFound));
            // The opened key shares the stored FakeKey, so entries added after creation are
            // visible.
            return testing::open_fake_key(key->second);
        };
        services.msi_contexts = [this](std::string_view code) -> Result<std::optional<MsiInstallScope>, nu::NativeUninstallError> {
            if (auto found = msi.find(std::string(code)); found != msi.end()) return found->second;
            return std::optional<MsiInstallScope>();
        };
        services.msi_product_icon = [](std::string_view) { return std::optional<fs::path>(); };
        // "...exe" commands are accepted ("...bat" as batch scripts), "missing" is an absent
        // program, anything else an invalid command.
        services.pin_uninstaller = [this](std::string_view command, std::string_view, bool)
            -> nu::RegisteredUninstallerPinResult {
            // Every command is recorded before judging it, refused ones included, so tests can
            // check which commands were ever offered.
            pinned.emplace_back(command);
            // The digest embeds the command text, so two different commands never share a digest
            // and meet as a conflict when merged.
            if (command.ends_with(".exe")) return nu::RegisteredUninstallerPin{0, "digest:" + std::string(command)};
            if (command.ends_with(".bat")) return nu::RegisteredUninstallerPin{1, "digest:" + std::string(command)};
            if (command == "missing") {
                return Unexpected(nu::reject(nu::UninstallRejectionReason::ExecutableMissing, "exe_missing",
                                             nu::target_kind::kExe));
            }
            return Unexpected(nu::reject(nu::UninstallRejectionReason::InvalidCommand, "empty_executable",
                                         nu::target_kind::kNone));
        };
        services.user_folders = [this] { return folders; };
        services.environment = environment;
        services.chocolatey_root = chocolatey_root;
        services.chocolatey_executable = chocolatey_executable;
        return services;
    }

    // Each read passes the same records and seen set, so successive reads of different views merge
    // into one inventory.
    UninstallViewRead read(RegistryScope scope, RegistryView v) {
        return read_uninstall_registry_view(scope, v, records, seen, services());
    }

    // Records are keyed by scope and lower-cased subkey, such as current-user:tool.
    ApplicationRecordMap records;
    SeenEntrySet seen;

private:
    std::map<std::pair<RegistryScope, RegistryView>, std::shared_ptr<FakeKey>> views_;
};

constexpr auto kUser = RegistryScope::CurrentUser;
constexpr auto kMachine = RegistryScope::Machine;
constexpr auto k64 = RegistryView::Registry64;
constexpr auto k32 = RegistryView::Registry32;

// The default command ends in .exe so the pin accepts it; an empty command leaves UninstallString
// unset.
FakeKey& app(FakeKey& view, std::string_view subkey, std::string_view name, std::string_view command = "C:\\u.exe") {
    FakeKey& key = view.add(subkey).text("DisplayName", name);
    if (!command.empty()) key.text("UninstallString", command);
    return key;
}

// Exclusions are exact: only a DWORD SystemComponent of 1 hides an entry, so 0 and the text "1"
// are kept; any ParentKeyName, even empty, marks a child; only ReleaseType "Hotfix" as written
// counts as an update, so "hotfix" and a trailing space are kept.
TEST(UninstallRegistryView, FiltersCountedBySummary) {
    FakeMachine machine;
    FakeKey& view = machine.view(kUser, k64);
    for (int i = 0; i < 10; ++i) app(view, "hidden" + std::to_string(i), "Hidden").dword("SystemComponent", 1);
    for (int i = 0; i < 3; ++i) view.add("nameless" + std::to_string(i));
    app(view, "zero", "Zero").dword("SystemComponent", 0);
    app(view, "text-one", "Text One").text("SystemComponent", "1");
    app(view, "child", "Child").text("ParentKeyName", "");
    app(view, "hotfix", "Hotfix").text("ReleaseType", "Hotfix");
    app(view, "lower-hotfix", "Lower").text("ReleaseType", "hotfix");
    app(view, "blank-update", "Blank").text("ReleaseType", "Security Update ");
    // A blank DisplayName is not replaced by QuietDisplayName and counts as missing, while
    // quiet-only, with no DisplayName at all, takes its name from QuietDisplayName.
    app(view, "blank-name", "  ").text("QuietDisplayName", "Quiet");
    view.add("quiet-only").text("QuietDisplayName", "Example Tool").text("UninstallString", "C:\\u.exe");

    // The capture collects events at info level and above for the rest of the test.
    const test::LogCapture log("info");
    const UninstallViewRead read = machine.read(kUser, k64);
    EXPECT_TRUE(read.opened && read.complete);
    std::vector<std::string> keys;
    for (const auto& [key, record] : machine.records) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"current-user:blank-update", "current-user:lower-hotfix",
                                              "current-user:quiet-only", "current-user:text-one", "current-user:zero"}));
    EXPECT_EQ(machine.records.at("current-user:quiet-only").name, "Example Tool");
    // The four missing names are the three nameless keys and blank-name; reasons appear in sorted
    // order and only those with a nonzero count.
    EXPECT_EQ(log.matching({"windows_uninstall_inventory_filter_summary scope=current-user registry_view=Registry64 "
                            "complete=true excluded_counts={\"child_registration\": 1, \"display_name_missing\": 4, "
                            "\"hidden_component\": 10, \"system_update\": 1}"})
                  .size(),
              1u);

    FakeMachine empty;
    // A view that opens but has no subkeys still logs a summary, with empty counts.
    empty.view(kMachine, k32);
    const test::LogCapture empty_log("info");
    EXPECT_TRUE(empty.read(kMachine, k32).complete);
    EXPECT_EQ(empty_log.matching({"registry_view=Registry32 complete=true excluded_counts={}"}).size(), 1u);
}

TEST(UninstallRegistryView, ViewsThatCannotBeReadAndEntriesThatFail) {
    FakeMachine machine;
    // Code 5 is reported as PermissionDenied and makes the machine 64-bit view unavailable.
    machine.open_errors[{kMachine, k64}] = 5;
    FakeKey& view = machine.view(kUser, k32);
    app(view, "first", "First");
    app(view, "locked", "Locked").open_error = 5;
    app(view, "third", "Third");
    // A lone high surrogate is not valid UTF-16, so this name fails at enumeration and is skipped.
    view.subkeys.emplace_back(std::u16string(1, char16_t(0xD800)), std::make_shared<FakeKey>());
    view.enumeration_errors[4] = 1450;  // a failed call after the last subkey; the walk goes on

    const test::LogCapture log("info");
    // The current-user 64-bit view was never created, so it is absent: neither opened nor
    // complete, logged at INFO.
    const auto absent = machine.read(kUser, k64);
    EXPECT_FALSE(absent.opened || absent.complete);
    EXPECT_EQ(log.matching({"INFO", "windows_uninstall_inventory_view_absent scope=current-user registry_view=Registry64"})
                  .size(),
              1u);
    // An open error other than file-not-found is logged as unavailable at WARN, with its native
    // code and error kind.
    EXPECT_FALSE(machine.read(kMachine, k64).opened);
    EXPECT_EQ(log.matching({"WARN", "windows_uninstall_inventory_view_unavailable scope=machine registry_view=Registry64 "
                                    "native_code=Some(5) error_kind=PermissionDenied"})
                  .size(),
              1u);

    // Failed entries leave the view opened but incomplete, while the readable entries on either
    // side of them are still recorded.
    const auto partial = machine.read(kUser, k32);
    EXPECT_TRUE(partial.opened);
    EXPECT_FALSE(partial.complete);
    EXPECT_TRUE(machine.records.contains("current-user:first"));
    EXPECT_TRUE(machine.records.contains("current-user:third"));
    EXPECT_EQ(log.matching({"windows_uninstall_inventory_entry_failed scope=current-user registry_view=Registry32 "
                            "stage=enumerate native_code="})
                  .size(),
              2u);  // the failed call and the name that is not UTF-16
    // The locked entry fails when opened and its event carries an application id; it gets no
    // record.
    EXPECT_EQ(log.matching({"windows_uninstall_inventory_entry_failed application_id=application-",
                            "stage=open_entry native_code=Some(5) error_kind=PermissionDenied"})
                  .size(),
              1u);
}

TEST(UninstallRegistryView, WindowsInstallerProducts) {
    FakeMachine machine;
    FakeKey& view = machine.view(kUser, k64);
    // EstimatedSize is in KiB, so 2048 becomes 2048 × 1024 = 2097152 bytes.
    app(view, kProduct, "Product", "C:\\never-read.exe").dword("WindowsInstaller", 1).dword("EstimatedSize", 2048);
    const std::string fallback = "{11111111-2222-3333-4444-555555555555}";
    app(view, fallback, "Fallback").dword("WindowsInstaller", 1);
    const std::string failing = "{AAAAAAAA-2222-3333-4444-555555555555}";
    app(view, failing, "Failing").dword("WindowsInstaller", 1);
    // Context is queried by the product code's own spelling, and a per-machine answer moves the
    // record from current-user to machine scope, under the lower-cased code.
    machine.msi[kProduct] = std::optional<MsiInstallScope>(MsiInstallScope::PerMachine);
    machine.msi[failing] = Unexpected(nu::NativeUninstallError{nu::NativeUninstallErrorKind::NativeFailure, 87});

    const test::LogCapture log("warn");
    machine.read(kUser, k64);
    const auto& product = machine.records.at("machine:{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}");
    const auto* msi = std::get_if<MsiApplicationSource>(&product.source);
    ASSERT_NE(msi, nullptr);
    EXPECT_TRUE(msi->per_machine);
    EXPECT_EQ(msi->estimated_size_bytes, 2097152u);
    EXPECT_EQ(product.application_id, "windows-registry:machine:{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}");
    // The registry-entry reference keeps the scope the record moved to and the subkey's original
    // case.
    EXPECT_EQ(product.package_references,
              (std::vector<PackageReference>{{std::string("machine:") + kProduct, PackageSourceKind::RegistryEntry},
                                             {kProduct, PackageSourceKind::WindowsInstaller}}));
    // Only the fallback and failing entries are pinned: an entry with an installer context is
    // never pinned, while no context or a failed query falls back to the registered command.
    EXPECT_EQ(machine.pinned, (std::vector<std::string>{"C:\\u.exe", "C:\\u.exe"}));  // never the product's own
    // No installer context leaves the entry in the scope it was read from, with its registered
    // command as source.
    EXPECT_TRUE(std::holds_alternative<RegisteredApplicationSource>(
        machine.records.at("current-user:{11111111-2222-3333-4444-555555555555}").source));
    EXPECT_TRUE(machine.records.contains("current-user:{aaaaaaaa-2222-3333-4444-555555555555}"));
    // A failed context query is logged at WARN and the entry is still recorded in its own scope.
    EXPECT_EQ(log.matching({"windows_msi_context_query_failed error=native_failure"}).size(), 1u);
}

TEST(UninstallRegistryView, RefusedCommandsAndTheirEvents) {
    FakeMachine machine;
    FakeKey& view = machine.view(kMachine, k64);
    // The empty command leaves UninstallString unset, so the value read fails with native code 2.
    app(view, "no-command", "No Command", "");
    app(view, "absent-program", "Absent", "missing").text("QuietUninstallString", "q");
    app(view, "odd-command", "Odd", "???");
    // A DWORD where text is expected makes the command unreadable rather than missing.
    app(view, "number-command", "Number", "").dword("UninstallString", 3);
    app(view, "batch", "Batch", "C:\\remove.bat");

    const test::LogCapture log("debug");
    machine.read(kMachine, k64);
    // Each refusal reason gives its own classification, and an accepted batch script gives
    // kUninstallerNotRefused.
    EXPECT_EQ(machine.records.at("machine:no-command").uninstaller_classification, 0);
    EXPECT_EQ(machine.records.at("machine:number-command").uninstaller_classification, 1);
    EXPECT_EQ(machine.records.at("machine:absent-program").uninstaller_classification, 5);
    EXPECT_EQ(machine.records.at("machine:odd-command").uninstaller_classification, 2);
    EXPECT_EQ(machine.records.at("machine:batch").uninstaller_classification, kUninstallerNotRefused);
    // A missing command is logged only at DEBUG, with the read stage and target kind unknown.
    EXPECT_EQ(log.matching({"DEBUG", "windows_uninstall_registration_rejected application_id=application-",
                            "scope=machine registry_view=Registry64 source=uninstall_string registry_key=no-command "
                            "reason=command_missing detail=read_registry_value target_kind=unknown native_code=Some(2) "
                            "quiet_command_present=false"})
                  .size(),
              1u);
    // quiet_command_present reports whether QuietUninstallString is set, even when the main
    // command is refused.
    EXPECT_EQ(log.matching({"INFO", "reason=executable_missing", "quiet_command_present=true"}).size(), 1u);
    EXPECT_EQ(log.matching({"WARN", "registry_key=odd-command reason=invalid_command detail=empty_executable "
                                    "target_kind=none native_code=None"})
                  .size(),
              1u);
    // The unreadable DWORD command reports native code 222.
    EXPECT_EQ(log.matching({"WARN", "reason=command_unreadable", "native_code=Some(222)"}).size(), 1u);
    EXPECT_EQ(log.matching({"INFO", "windows_registered_batch_uninstaller_recognized application_id=application-",
                            "scope=machine registry_view=Registry64 command_kind=batch-script"})
                  .size(),
              1u);
}

// Records are matched by lower-cased subkey, so Tool and TOOL in the two user views meet in one
// record, as do the machine entries.
TEST(UninstallRegistryView, RegistrationsOfOneKeyAcrossViews) {
    FakeMachine machine;
    app(machine.view(kUser, k64), "Tool", "Tool 64").text("DisplayVersion", "1.0").text("Publisher", "P");
    app(machine.view(kUser, k32), "TOOL", "Tool 32").text("DisplayVersion", "2.0");
    app(machine.view(kMachine, k64), "Split", "Split", "C:\\a.exe");
    app(machine.view(kMachine, k32), "Split", "Split", "C:\\b.exe");
    app(machine.view(kMachine, k64), "Late", "Late", "???");
    app(machine.view(kMachine, k32), "Late", "Late", "C:\\late.exe");

    const test::LogCapture log("warn");
    // Views are read in this order; for the same key, the earliest view supplies name, version and
    // source key.
    for (const auto& [scope, view] : {std::pair{kUser, k64}, std::pair{kUser, k32}, std::pair{kMachine, k64},
                                      std::pair{kMachine, k32}}) {
        machine.read(scope, view);
    }
    // The 32-bit TOOL carries the same command digest, which merges as Keep, so the 64-bit values
    // and spelling stay.
    const auto& tool = machine.records.at("current-user:tool");
    EXPECT_EQ(tool.name, "Tool 64");
    EXPECT_EQ(tool.version, std::optional<std::string>("1.0"));
    EXPECT_EQ(tool.source_key, "Tool");
    EXPECT_TRUE(std::holds_alternative<RegisteredApplicationSource>(tool.source));

    // Split's two views pin different commands, so the merge is a conflict: the source is cleared,
    // classification 10 is set, and one conflict is logged on the 32-bit read.
    const auto& split = machine.records.at("machine:split");
    EXPECT_FALSE(has_application_source(split.source));
    EXPECT_EQ(split.uninstaller_classification, 10);
    EXPECT_TRUE(machine.seen.contains("machine:split"));
    EXPECT_EQ(log.matching({"windows_uninstall_registration_rejected", "registry_view=Registry32 "
                                                                        "reason=registration_conflict"})
                  .size(),
              1u);
    // Once conflicted, the key keeps no source and logs no further conflict.
    machine.read(kMachine, k64);
    EXPECT_EQ(machine.records.at("machine:split").uninstaller_classification, 10);
    EXPECT_EQ(log.matching({"reason=registration_conflict"}).size(), 1u);

    // Late's 64-bit command is refused, leaving no source, so the 32-bit view's accepted command
    // is taken, and the classification returns to kUninstallerNotRefused.
    const auto& late = machine.records.at("machine:late");
    EXPECT_TRUE(std::holds_alternative<RegisteredApplicationSource>(late.source));
    EXPECT_EQ(late.uninstaller_classification, kUninstallerNotRefused);
    EXPECT_TRUE(std::get<RegisteredApplicationSource>(late.source).registry32);
}

TEST(UninstallRegistryView, DerivedValues) {
    const test::TempDir dir;
    const fs::path installed = dir.path() / "Tool";
    fs::create_directories(installed);
    FakeMachine machine;
    // TOOLS expands, matched without regard to case, to the temporary folder, so both values below
    // resolve inside it.
    machine.environment.push_back({"TOOLS", util::path_text_lossy(dir.path())});
    FakeKey& view = machine.view(kUser, k64);
    // A Steam subkey and a publisher add identifiers, and the package-name values add package
    // references.
    app(view, "Steam App 570", "Dota 2")
        .text("Publisher", "Valve")
        .text("InstallLocation", "\"%TOOLS%/Tool\"")
        .text("DisplayIcon", "%tools%/Tool/dota.EXE,0")
        .text("InstallDate", "2024-1-5")
        .text("WinGetPackageIdentifier", "Valve.Dota")
        .text("ScoopPackageName", "dota")
        .text("ChocolateyPackageName", "dota2");
    machine.read(kUser, k64);
    // The subkey is lower-cased in the record key but kept as written in identifiers and
    // references.
    const auto& record = machine.records.at("current-user:steam app 570");
    // The quotes are removed and %TOOLS% is expanded, so the location is the created Tool folder.
    EXPECT_EQ(record.install_location, installed);
    // The icon's ",0" index is cut, and its .EXE extension also makes it the executable.
    EXPECT_EQ(record.icon_path, installed / "dota.EXE");
    EXPECT_EQ(record.executables, std::vector<fs::path>{installed / "dota.EXE"});
    // The unpadded InstallDate does not parse, so the date falls back to the install location's
    // creation time.
    EXPECT_EQ(record.install_date_ms, creation_time_millis(installed));  // from the location
    EXPECT_EQ(record.publisher, std::optional<std::string>("Valve"));
    EXPECT_EQ(record.identifiers, (std::vector<std::string>{"Dota 2", "Steam App 570", "Valve/Dota 2",
                                                            "windows-registry/current-user/Steam App 570"}));
    // The Steam reference takes the number from the subkey, and the Scoop reference is qualified
    // with the scope.
    EXPECT_EQ(record.package_references,
              (std::vector<PackageReference>{{"current-user:Steam App 570", PackageSourceKind::RegistryEntry},
                                             {"Valve.Dota", PackageSourceKind::Winget},
                                             {"570", PackageSourceKind::Steam},
                                             {"current-user:dota", PackageSourceKind::Scoop},
                                             {"dota2", PackageSourceKind::Chocolatey}}));
    // No Chocolatey root: the reference stays, the registered command stays the source.
    EXPECT_TRUE(std::holds_alternative<RegisteredApplicationSource>(record.source));
}

TEST(UninstallRegistryView, ChocolateyPackagesTakePrecedence) {
    const test::TempDir dir;
    const fs::path root = dir.path() / "chocolatey";
    // A package folder holding a .nuspec and a choco.exe under bin make git an installed
    // Chocolatey package.
    fs::create_directories(root / "lib" / "git");
    test::write_file_with_parents(root / "lib" / "git" / "git.nuspec", "<package/>");
    test::write_file_with_parents(root / "bin" / "choco.exe", "choco");
    FakeMachine machine;
    machine.chocolatey_root = root;
    machine.chocolatey_executable = root / "bin" / "choco.exe";
    FakeKey& view = machine.view(kUser, k64);
    app(view, "Git_is1", "Git").text("ChocolateyPackageName", "git").dword("EstimatedSize", 1);
    app(view, "Source", "From Source", "???").text("InstallSource", util::path_text_lossy(root / "lib" / "git" / "tools"));
    app(view, "Itself", "Chocolatey").text("ChocolateyPackageName", "chocolatey");
    machine.read(kUser, k64);

    const auto& git = machine.records.at("machine:git_is1");  // a Chocolatey package is machine-wide
    const auto* source = std::get_if<ChocolateyApplicationSource>(&git.source);
    ASSERT_NE(source, nullptr);
    // EstimatedSize 1 KiB becomes 1024 bytes.
    EXPECT_EQ(source->estimated_size_bytes, 1024u);
    const auto& from_source = machine.records.at("machine:source");
    EXPECT_TRUE(std::holds_alternative<ChocolateyApplicationSource>(from_source.source));
    EXPECT_EQ(from_source.uninstaller_classification, kUninstallerNotRefused);  // even after a refusal
    // The package named chocolatey, which has no package folder under lib here, keeps its
    // registered source and current-user scope, while its reference is still listed last.
    const auto& itself = machine.records.at("current-user:itself");
    EXPECT_TRUE(std::holds_alternative<RegisteredApplicationSource>(itself.source));
    EXPECT_EQ(itself.package_references.back(), (PackageReference{"chocolatey", PackageSourceKind::Chocolatey}));
}

TEST(UninstallRegistryView, PerUserInstallsWithoutASizeAreMeasured) {
    const test::TempDir dir;
    const fs::path profile = dir.path() / "profile";
    const fs::path local = profile / "AppData" / "Local";
    fs::create_directories(profile / "Tools" / "App");
    fs::create_directories(local);
    // 3000 bytes inside the install folder, and 500 directly in the local folder.
    test::write_file_with_parents(profile / "Tools" / "App" / "app.exe", std::string(3000, 'x'));
    test::write_file_with_parents(local / "data.bin", std::string(500, 'x'));
    FakeMachine machine;
    // Only the profile and local paths are set up on disk; the temp path is never created.
    machine.folders = WindowsUserFolders{profile, profile / "Temp", local, {local}};
    FakeKey& view = machine.view(kUser, k64);
    const auto location = [&](const fs::path& path) { return util::path_text_lossy(path); };
    app(view, "Measured", "Measured")
        .text("InstallLocation", location(profile / "Tools" / "App"))
        .text("DisplayIcon", location(profile / "Tools" / "App" / "app.exe"));
    app(view, "AppData", "AppData").text("InstallLocation", location(local)).text("DisplayIcon", location(local / "data.bin"));
    app(view, "Stated", "Stated").text("InstallLocation", location(profile / "Tools" / "App")).dword("EstimatedSize", 4);
    app(machine.view(kMachine, k64), "Machine", "Machine").text("InstallLocation", location(profile / "Tools" / "App"));
    machine.read(kUser, k64);
    machine.read(kMachine, k64);

    const auto& measured = machine.records.at("current-user:measured");
    // A current-user entry without EstimatedSize is sized by measuring its install folder, 3000
    // bytes, and the same size goes onto its registered source.
    EXPECT_EQ(measured.estimated_size_bytes, 3000u);
    EXPECT_EQ(std::get<RegisteredApplicationSource>(measured.source).estimated_size_bytes, 3000u);
    // An install location that is the local folder itself is not measured and stays 0.
    EXPECT_EQ(machine.records.at("current-user:appdata").estimated_size_bytes, 0u);
    // A stated EstimatedSize of 4 KiB is used as 4096 bytes in place of measuring.
    EXPECT_EQ(machine.records.at("current-user:stated").estimated_size_bytes, 4096u);
    // A machine-scope entry is not measured even when its folder exists.
    EXPECT_EQ(machine.records.at("machine:machine").estimated_size_bytes, 0u);
}

}  // namespace
}  // namespace sorrelbay::platform
