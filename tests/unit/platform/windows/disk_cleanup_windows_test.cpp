// The Disk Cleanup engine over the machine's own sources, run only under Wine: the recycle bin is the
// sandbox's trash there, and the handlers are the project's scripted in-process handler, registered in the
// test prefix under a VolumeCaches key of the test's own.

#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "base/cancellation.hpp"
#include "platform/disk_cleanup_engine.hpp"
#include "platform/windows/disk_cleanup_native.hpp"
#include "platform/windows/disk_cleanup_sources_windows.hpp"
#include "support/log_capture.hpp"
#include "support/sandbox.hpp"
#include "support/wine.hpp"

namespace sorrelbay::platform {
namespace {

namespace fs = std::filesystem;
using Status = DiskCleanupExecutionStatus;
using Availability = DiskCleanupAvailability;

// Both constants name classes that FakeHandlerRegistry registers for the scripted handler; the
// cases pair this one with the InitializeEx path.
constexpr const wchar_t* kVersion2Class = L"{5A0E1C2B-7D3F-4E61-9B2A-316C8D4F10A1}";
// The second class the registry registers, written as text without braces and in lower case; the
// cases expect it to load and release through Initialize.
constexpr const wchar_t* kVersion1Class = L"5a0e1c2b-7d3f-4e61-9b2a-316c8d4f10a2";  // no braces, lower case

// Copies the captured messages with each elapsed_ms value replaced by N, so expected lines can
// include it without depending on timing; elapsed_ms=37, for example, becomes elapsed_ms=N.
std::vector<std::string> events(const test::LogCapture& capture) {
    std::vector<std::string> out;
    for (const auto& message : capture.messages()) {
        out.push_back(std::regex_replace(message, std::regex("elapsed_ms=[0-9]+"), "elapsed_ms=N"));
    }
    return out;
}

// True when any line holds the piece as a substring; an empty list never matches.
bool contains(const std::vector<std::string>& lines, std::string_view piece) {
    for (const auto& line : lines) {
        if (line.find(piece) != std::string::npos) return true;
    }
    return false;
}

// The byte count includes the terminating null: L"Both" is (4 + 1) × 2 = 10 bytes. A failed ASSERT
// here returns only from this helper, and the calling test goes on.
void set_string(HKEY key, const wchar_t* name, const std::wstring& value) {
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

// Writes the value's bytes as they lie in memory; set_qword does the same with eight bytes.
void set_dword(HKEY key, const wchar_t* name, std::uint32_t value) {
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
              ERROR_SUCCESS);
}

void set_qword(HKEY key, const wchar_t* name, std::uint64_t value) {
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_QWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
              ERROR_SUCCESS);
}

// Creates the key, or opens it when it already exists, with full access. It uses EXPECT rather
// than ASSERT because ASSERT cannot be used in a function that returns a value, so a failure is
// recorded and the test continues.
win::UniqueRegistryKey create_key(HKEY parent, const std::wstring& path) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    return win::UniqueRegistryKey(key);
}

// The scripted handler's two classes in the prefix, and a VolumeCaches key of this test process, removed at the
// end. The classes stay registered: test processes share the prefix and may run at once, and each writes the
// same values.
class FakeHandlerRegistry {
public:
    // Points both classes' InprocServer32 at the fake handler DLL from the build tree, with
    // ThreadingModel Both, then makes an empty VolumeCaches key named after the process id.
    FakeHandlerRegistry() {
        const fs::path dll = test::build_tree_path(SORRELBAY_FAKE_VOLUME_CACHE_HANDLER);
        for (const wchar_t* id :
             {L"{5A0E1C2B-7D3F-4E61-9B2A-316C8D4F10A1}", L"{5A0E1C2B-7D3F-4E61-9B2A-316C8D4F10A2}"}) {
            const std::wstring path = std::wstring(L"SOFTWARE\\Classes\\CLSID\\") + id;
            auto server = create_key(HKEY_LOCAL_MACHINE, path + L"\\InprocServer32");
            set_string(server.get(), L"", dll.wstring());
            set_string(server.get(), L"ThreadingModel", L"Both");
        }
        volume_caches_ = L"SOFTWARE\\sorrelbay-tests\\VolumeCaches-" + std::to_wstring(GetCurrentProcessId());
        // Clears anything left under this process's key name first, so each registry starts with
        // no handlers.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, volume_caches_.c_str());
        create_key(HKEY_LOCAL_MACHINE, volume_caches_);
    }
    // Removes the VolumeCaches key together with every handler key under it.
    ~FakeHandlerRegistry() {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, volume_caches_.c_str());
    }
    FakeHandlerRegistry(const FakeHandlerRegistry&) = delete;
    FakeHandlerRegistry& operator=(const FakeHandlerRegistry&) = delete;

    const std::wstring& volume_caches() const { return volume_caches_; }

    // A handler key with its class and script; the key is created afresh.
    win::UniqueRegistryKey handler(const std::wstring& name, const std::wstring& class_text) {
        const std::wstring path = volume_caches_ + L"\\" + name;
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
        auto key = create_key(HKEY_LOCAL_MACHINE, path);
        set_string(key.get(), L"", class_text);
        return key;
    }

    void remove_handler(const std::wstring& name) {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, (volume_caches_ + L"\\" + name).c_str());
    }

private:
    std::wstring volume_caches_;
};

class DiskCleanupUnderWine : public ::testing::Test {
protected:
    // Every test here touches the machine's registry and recycle bin, so each one skips itself
    // outside Wine.
    void SetUp() override {
        if (!test::running_under_wine())
            GTEST_SKIP() << "the machine's recycle bin and registry are touched only "
                            "in Wine's test prefix";
    }
};

// The handler of one kind, scripted per case: scan estimate and execution outcome with their events.
TEST_F(DiskCleanupUnderWine, ScriptedHandlerGivesEachOutcomeAndEvent) {
    // The handler's script: FakeSize and FakeSizeAfterPurge are sizes, the other values HRESULTs.
    struct Value {
        // One value of the handler's script; the loop below writes names starting with FakeSize as
        // QWORDs and all others as DWORDs.
        const wchar_t* name;
        std::uint64_t value;
    };
    // What the scan is expected to report for the single kind.
    struct Estimate {
        Availability availability;
        std::uint64_t bytes;
        std::uint64_t items;
    };
    // What execute is expected to return: its status together with its byte and item counts.
    struct Counts {
        Status status;
        std::uint64_t expected;
        std::uint64_t released;
        std::uint64_t affected;
        std::uint64_t failed;
    };
    struct Case {
        std::string label;
        std::wstring class_text;
        std::vector<Value> script;
        Estimate estimate;
        std::string scan_event;  // a piece of one scan event; empty when none is asked for
        Counts counts;
        std::string execution_event;  // a piece of one execution event
    };
    // All bits set; the unknown size case scripts this value as FakeSize.
    const std::uint64_t unknown = ~std::uint64_t{0};
    // Where the purge succeeds, released bytes are FakeSize minus FakeSizeAfterPurge: 1000 − 100 =
    // 900, 40 − 0 = 40, and 30 − 10 = 20 in the deactivation case, which still completes; 500 −
    // 500 = 0 fails as no_release. A path-not-found measurement reads as zero bytes and Ready,
    // while the other failing measurements leave the kind Limited and fail the execution at
    // preflight. An aborted measurement or purge gives Cancelled, not Failed. The invalid class
    // text lacks its closing brace, whereas the unregistered class text is well formed.
    const std::vector<Case> cases{
        {"releases through InitializeEx", kVersion2Class, {{L"FakeSize", 1000}, {L"FakeSizeAfterPurge", 100}},
         {Availability::Ready, 1000, 1},
         "windows_disk_cleanup_scanned kind=update_cleanup availability=Ready bytes=1000 item_count=1 "
         "handler_count=1 failed_handler_count=0 elapsed_ms=N",
         {Status::Completed, 1000, 900, 1, 0},
         "windows_disk_cleanup_execution_finished kind=update_cleanup status=Completed bytes_expected=1000 "
         "released_bytes=900 affected_item_count=1 failed_item_count=0 elapsed_ms=N"},
        {"releases through Initialize", kVersion1Class, {{L"FakeSize", 40}, {L"FakeSizeAfterPurge", 0}},
         {Availability::Ready, 40, 1}, "availability=Ready bytes=40", {Status::Completed, 40, 40, 1, 0},
         "status=Completed bytes_expected=40 released_bytes=40"},
        {"path not found measures nothing", kVersion2Class, {{L"FakeSize", 7}, {L"FakeMeasureResult", 0x80070003}},
         {Availability::Ready, 0, 0}, "availability=Ready bytes=0 item_count=0 handler_count=1",
         {Status::Completed, 0, 0, 0, 0},
         "status=Completed bytes_expected=0 released_bytes=0 affected_item_count=0 failed_item_count=0"},
        {"measurement unavailable", kVersion2Class, {{L"FakeSize", 7}, {L"FakeMeasureResult", 1}},
         {Availability::Limited, 0, 0},
         "windows_disk_cleanup_handler_failed kind=update_cleanup stage=scan code=native_failure "
         "error=cleanup handler measurement is unavailable",
         {Status::Failed, 0, 0, 0, 1},
         "windows_disk_cleanup_handler_failed kind=update_cleanup stage=preflight code=native_failure "
         "error=cleanup handler measurement is unavailable"},
        {"measurement denied", kVersion2Class, {{L"FakeSize", 7}, {L"FakeMeasureResult", 0x80070005}},
         {Availability::Limited, 0, 0},
         "stage=scan code=access_denied error=cleanup handler measurement failed: HRESULT(0x80070005)",
         {Status::Failed, 0, 0, 0, 1},
         "stage=preflight code=access_denied error=cleanup handler measurement failed: HRESULT(0x80070005)"},
        {"unknown size", kVersion2Class, {{L"FakeSize", unknown}}, {Availability::Limited, 0, 0},
         "stage=scan code=native_failure error=cleanup handler returned an unknown size",
         {Status::Failed, 0, 0, 0, 1},
         "stage=preflight code=native_failure error=cleanup handler returned an unknown size"},
        {"measurement aborted", kVersion2Class, {{L"FakeSize", 7}, {L"FakeMeasureResult", 0x80004004}},
         {Availability::Limited, 0, 0}, "", {Status::Cancelled, 0, 0, 0, 0}, "status=Cancelled bytes_expected=0"},
        {"purge answers S_FALSE", kVersion2Class,
         {{L"FakeSize", 1000}, {L"FakeSizeAfterPurge", 0}, {L"FakePurgeResult", 1}},
         {Availability::Ready, 1000, 1}, "", {Status::Failed, 1000, 0, 0, 1},
         "stage=purge code=native_failure error=cleanup handler execution failed: HRESULT(0x00000001)"},
        {"purge aborted", kVersion2Class, {{L"FakeSize", 1000}, {L"FakePurgeResult", 0x80004004}},
         {Availability::Ready, 1000, 1}, "", {Status::Cancelled, 1000, 0, 0, 0},
         "status=Cancelled bytes_expected=1000 released_bytes=0"},
        {"purge releases nothing", kVersion2Class, {{L"FakeSize", 500}, {L"FakeSizeAfterPurge", 500}},
         {Availability::Ready, 500, 1}, "", {Status::Failed, 500, 0, 0, 1},
         "windows_disk_cleanup_verification_failed kind=update_cleanup reason=no_release"},
        {"verification fails", kVersion2Class,
         {{L"FakeSize", 500}, {L"FakeSizeAfterPurge", 0}, {L"FakeVerifyResult", 0x80004005}},
         {Availability::Ready, 500, 1}, "", {Status::Failed, 500, 0, 0, 1},
         "stage=verify code=native_failure error=cleanup handler measurement failed: HRESULT(0x80004005)"},
        {"initialization fails", kVersion2Class, {{L"FakeSize", 5}, {L"FakeInitializeResult", 0x80004005}},
         {Availability::Limited, 0, 0},
         "stage=scan code=native_failure error=cleanup handler initialization failed: Error { code: "
         "HRESULT(0x80004005)",
         {Status::Failed, 0, 0, 0, 1}, "stage=initialize code=native_failure error=cleanup handler initialization failed"},
        {"class text invalid", L"{5A0E1C2B-7D3F-4E61-9B2A-316C8D4F10A1", {{L"FakeSize", 5}},
         {Availability::Limited, 0, 0}, "stage=scan code=native_failure error=cleanup handler class is invalid: ",
         {Status::Failed, 0, 0, 0, 1}, "stage=initialize code=native_failure error=cleanup handler class is invalid: "},
        {"class not registered", L"{00000000-0000-0000-0000-00000000BEEF}", {{L"FakeSize", 5}},
         {Availability::Limited, 0, 0}, "error=cleanup handler activation failed: Error { code: HRESULT(0x",
         {Status::Failed, 0, 0, 0, 1}, "stage=initialize code=native_failure error=cleanup handler activation failed: "},
        {"deactivation fails", kVersion2Class,
         {{L"FakeSize", 30}, {L"FakeSizeAfterPurge", 10}, {L"FakeDeactivateResult", 0x80004005}},
         {Availability::Ready, 30, 1},
         "windows_disk_cleanup_handler_deactivate_failed handler=Update Cleanup error=Error { code: "
         "HRESULT(0x80004005)",
         {Status::Completed, 30, 20, 1, 0}, "windows_disk_cleanup_handler_deactivate_failed handler=Update Cleanup"},
    };

    // One registry serves every case; each case only replaces the Update Cleanup handler key.
    FakeHandlerRegistry registry;
    test::TempDir windows;
    // Each case builds new sources, a new cache and a new engine, so no scan result from an
    // earlier case reaches a later execution.
    for (const auto& c : cases) {
        {
            // The key is scoped so it is closed, with every script value written, before the
            // engine is built.
            auto key = registry.handler(L"Update Cleanup", c.class_text);
            for (const auto& [name, value] : c.script) {
                // FakeSize and FakeSizeAfterPurge become QWORDs; HRESULTs and flags are cut to 32
                // bits, which leaves a value such as 0x80070005 unchanged.
                if (std::wstring_view(name).starts_with(L"FakeSize")) {
                    set_qword(key.get(), name, value);
                } else {
                    set_dword(key.get(), name, static_cast<std::uint32_t>(value));
                }
            }
        }
        // The sources read handlers from the test's own VolumeCaches key under HKEY_LOCAL_MACHINE
        // instead of the system's, and take the empty temporary folder as their first path.
        win::WindowsDiskCleanupSources sources(fs::path(windows.path()), system_deletion_file_system(),
                                               HKEY_LOCAL_MACHINE, registry.volume_caches());
        DiskCleanupScanCache cache;
        DiskCleanupEngine engine(sources, cache);
        const std::vector<DiskCleanupKind> kinds{DiskCleanupKind::UpdateCleanup};
        {
            test::LogCapture capture;
            // The same engine and cache then execute the kind below; the failure cases expect
            // execute's measurement errors at a stage named preflight.
            const auto estimates = engine.scan(kinds, util::never_cancelled(), false);
            ASSERT_EQ(estimates.size(), 1u) << c.label;
            EXPECT_EQ(estimates[0].availability, c.estimate.availability) << c.label;
            EXPECT_EQ(estimates[0].bytes, c.estimate.bytes) << c.label;
            EXPECT_EQ(estimates[0].item_count, c.estimate.items) << c.label;
            const auto written = events(capture);
            // The later cases give no scan event, so for them only the estimate is checked, apart
            // from the aborted case below.
            if (!c.scan_event.empty()) {
                EXPECT_TRUE(contains(written, c.scan_event)) << c.label << ": " << written.size();
            }
            if (c.label == "measurement aborted") {
                EXPECT_TRUE(written.empty()) << c.label;  // a cancelled measurement is not logged
            }
        }
        // A new capture, so execution events are checked apart from the scan's; each execution is
        // expected to log started, the case's own event, and finished.
        test::LogCapture capture;
        const auto result = engine.execute(DiskCleanupKind::UpdateCleanup, util::never_cancelled());
        EXPECT_EQ(result.status, c.counts.status) << c.label;
        EXPECT_EQ(result.bytes_expected, c.counts.expected) << c.label;
        EXPECT_EQ(result.released_bytes, c.counts.released) << c.label;
        EXPECT_EQ(result.affected_item_count, c.counts.affected) << c.label;
        EXPECT_EQ(result.failed_item_count, c.counts.failed) << c.label;
        const auto written = events(capture);
        EXPECT_TRUE(contains(written, "windows_disk_cleanup_execution_started kind=update_cleanup")) << c.label;
        EXPECT_TRUE(contains(written, c.execution_event)) << c.label;
        EXPECT_TRUE(contains(written, "windows_disk_cleanup_execution_finished kind=update_cleanup")) << c.label;
    }
}

TEST_F(DiskCleanupUnderWine, EveryHandlerKindFromItsOwnKeyAndMissingKeys) {
    FakeHandlerRegistry registry;
    {
        // Only two handler kinds get keys, one per class; Update Cleanup and Delivery Optimization
        // have none, which makes them NotApplicable.
        auto internet = registry.handler(L"Internet Cache Files", kVersion2Class);
        set_qword(internet.get(), L"FakeSize", 300);
        auto defender = registry.handler(L"Windows Defender", kVersion1Class);
        // A size of 0 still reads as Ready with no items, unlike a missing key, which reads as
        // NotApplicable.
        set_qword(defender.get(), L"FakeSize", 0);
    }
    test::TempDir windows;
    win::WindowsDiskCleanupSources sources(fs::path(windows.path()), system_deletion_file_system(), HKEY_LOCAL_MACHINE,
                                           registry.volume_caches());
    DiskCleanupScanCache cache;
    DiskCleanupEngine engine(sources, cache);
    const std::vector<DiskCleanupKind> kinds{DiskCleanupKind::UpdateCleanup, DiskCleanupKind::InternetCache,
                                             DiskCleanupKind::DeliveryOptimization, DiskCleanupKind::DefenderCache};
    test::LogCapture capture;
    // Estimates come back in the order the kinds were asked for, which the index checks below rely
    // on.
    const auto estimates = engine.scan(kinds, util::never_cancelled(), true);
    ASSERT_EQ(estimates.size(), 4u);
    EXPECT_EQ(estimates[0].kind, DiskCleanupKind::UpdateCleanup);
    EXPECT_EQ(estimates[0].availability, Availability::NotApplicable);
    EXPECT_EQ(estimates[1].availability, Availability::Ready);
    EXPECT_EQ(estimates[1].bytes, 300u);
    EXPECT_EQ(estimates[2].availability, Availability::NotApplicable);
    EXPECT_EQ(estimates[3].availability, Availability::Ready);
    EXPECT_EQ(estimates[3].item_count, 0u);
    EXPECT_TRUE(contains(events(capture),
                         "windows_disk_cleanup_scanned kind=update_cleanup "
                         "availability=NotApplicable "
                         "bytes=0 item_count=0 handler_count=0 failed_handler_count=0"));

    // A missing handler key is no step of an execution.
    const auto missing = engine.execute(DiskCleanupKind::UpdateCleanup, util::never_cancelled());
    EXPECT_EQ(missing.status, Status::Completed);
    EXPECT_EQ(missing.failed_item_count, 0u);
    EXPECT_EQ(missing.bytes_expected, 0u);
}

TEST_F(DiskCleanupUnderWine, ACancellationAskedThroughTheCallbackAbortsTheMeasurement) {
    FakeHandlerRegistry registry;
    {
        auto key = registry.handler(L"Update Cleanup", kVersion2Class);
        set_qword(key.get(), L"FakeSize", 10);
        // FakeAskCallback makes the handler call the progress callback while it measures, which is
        // where the second question comes from.
        set_dword(key.get(), L"FakeAskCallback", 1);
    }
    test::TempDir windows;
    win::WindowsDiskCleanupSources sources(fs::path(windows.path()), system_deletion_file_system(), HKEY_LOCAL_MACHINE,
                                           registry.volume_caches());
    DiskCleanupScanCache cache;
    DiskCleanupEngine engine(sources, cache);
    // The engine asks once before the handler; the handler's progress call is the second question.
    auto asked = std::make_shared<std::atomic<int>>(0);
    // Counts every question through a shared counter: the first answers false, the second and all
    // later ones answer true.
    const util::CancellationCheck cancel_on_second = [asked] { return ++*asked >= 2; };
    const std::vector<DiskCleanupKind> kinds{DiskCleanupKind::UpdateCleanup};
    test::LogCapture capture;
    const auto estimates = engine.scan(kinds, cancel_on_second, false);
    ASSERT_EQ(estimates.size(), 1u);
    // A measurement cancelled through the callback leaves the kind Limited and, as in the aborted
    // scripted case, writes no event.
    EXPECT_EQ(estimates[0].availability, Availability::Limited);
    // At least two, since more questions may follow the one that cancels.
    EXPECT_GE(asked->load(), 2);
    EXPECT_TRUE(events(capture).empty());
}

TEST_F(DiskCleanupUnderWine, ARootKeyThatCannotBeOpenedLimitsOnlyTheHandlerKinds) {
    test::TempDir windows;
    // A VolumeCaches path that does not exist, so opening the handler root fails.
    win::WindowsDiskCleanupSources sources(fs::path(windows.path()), system_deletion_file_system(), HKEY_LOCAL_MACHINE,
                                           L"SOFTWARE\\sorrelbay-tests\\no-such-key");
    DiskCleanupScanCache cache;
    DiskCleanupEngine engine(sources, cache);
    const std::vector<DiskCleanupKind> kinds{DiskCleanupKind::SystemLogs, DiskCleanupKind::InternetCache,
                                             DiskCleanupKind::DefenderCache};
    test::LogCapture capture;
    const auto estimates = engine.scan(kinds, util::never_cancelled(), true);
    ASSERT_EQ(estimates.size(), 3u);
    // SystemLogs is not a handler kind and stays NotApplicable here, while both handler kinds turn
    // Limited.
    EXPECT_EQ(estimates[0].availability, Availability::NotApplicable);
    EXPECT_EQ(estimates[1].availability, Availability::Limited);
    EXPECT_EQ(estimates[2].availability, Availability::Limited);
    const auto written = events(capture);
    std::size_t limited = 0;
    // The failure to open the root is expected to be logged once for the whole scan, not once for
    // each handler kind.
    for (const auto& line : written) {
        if (line.starts_with("windows_disk_cleanup_scan_limited "
                             "reason=initialization error=Windows disk cleanup "
                             "registry is unavailable: ") &&
            line.ends_with("(os error 2)")) {
            ++limited;
        }
    }
    EXPECT_EQ(limited, 1u) << written.size();

    // Executing a handler kind whose root cannot be opened fails with one failed item, unlike a
    // missing handler key, which completes empty.
    const auto result = engine.execute(DiskCleanupKind::InternetCache, util::never_cancelled());
    EXPECT_EQ(result.status, Status::Failed);
    EXPECT_EQ(result.failed_item_count, 1u);
}

// Files moved to the bin, measured, emptied through the engine, and verified gone. The bin is the sandbox's
// own trash: the test refuses to run when it is not, or when it is not empty at the start.
TEST_F(DiskCleanupUnderWine, RecycleBinRoundTrip) {
    // The sandbox's data folder; the Wine recycle bin is taken to be its Trash only when
    // XDG_DATA_HOME names the same Unix path.
    const auto share = test::sandbox_root() / "home" / ".local" / "share";
    const auto unix_share = test::wine_unix_path(share);
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (!unix_share || xdg == nullptr || *unix_share != xdg) GTEST_SKIP() << "the recycle bin is not the sandbox's";
    const auto start = win::query_recycle_bin();
    ASSERT_TRUE(start) << start.error();
    // Starting from an empty bin lets the item counts and the final empty state be checked
    // exactly.
    if (start->item_count != 0) GTEST_SKIP() << "the recycle bin was not empty at the start";

    test::TempDir dir;
    std::wstring from;
    for (const auto* name : {"one.txt", "two.bin"}) {
        const auto path = dir.path() / name;
        // The files are 1000 and 3000 bytes, 4000 in all; the bin may report more, hence the
        // at-least checks.
        test::write_file(path, std::string(std::string_view(name) == "one.txt" ? 1000 : 3000, 'x'));
        from += path.wstring();
        // pFrom is a list of paths, each ended by a null, with one more null after the last path;
        // c_str adds a further one.
        from.push_back(L'\0');
    }
    from.push_back(L'\0');
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    // FOF_ALLOWUNDO moves the files to the recycle bin instead of deleting them; the other flags
    // keep the call from asking questions or showing anything.
    operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
    ASSERT_EQ(SHFileOperationW(&operation), 0);
    ASSERT_FALSE(fs::exists(dir.path() / "one.txt"));

    test::TempDir windows;
    // The handler root does not exist, which leaves the recycle bin kind unaffected: it is still
    // expected to be Ready.
    win::WindowsDiskCleanupSources sources(fs::path(windows.path()), system_deletion_file_system(), HKEY_LOCAL_MACHINE,
                                           L"SOFTWARE\\sorrelbay-tests\\no-such-key");
    DiskCleanupScanCache cache;
    DiskCleanupEngine engine(sources, cache);
    const std::vector<DiskCleanupKind> kinds{DiskCleanupKind::RecycleBin};
    const auto estimates = engine.scan(kinds, util::never_cancelled(), false);
    ASSERT_EQ(estimates.size(), 1u);
    EXPECT_EQ(estimates[0].availability, Availability::Ready);
    EXPECT_EQ(estimates[0].item_count, 2u);
    EXPECT_GE(estimates[0].bytes, 4000u);

    test::LogCapture capture;
    const auto result = engine.execute(DiskCleanupKind::RecycleBin, util::never_cancelled());
    EXPECT_EQ(result.status, Status::Completed);
    EXPECT_EQ(result.affected_item_count, 2u);
    EXPECT_EQ(result.failed_item_count, 0u);
    // Everything the scan expected is reported as released.
    EXPECT_EQ(result.released_bytes, result.bytes_expected);
    EXPECT_GE(result.bytes_expected, 4000u);
    const auto after = win::query_recycle_bin();
    ASSERT_TRUE(after) << after.error();
    EXPECT_EQ(after->item_count, 0u);
    EXPECT_TRUE(fs::is_empty(share / "Trash" / "files"));
    // The execution writes exactly one event, its finish line, carrying the byte counts it
    // returned.
    EXPECT_EQ(events(capture), (std::vector<std::string>{"windows_recycle_bin_cleanup_finished status=Completed "
                                                         "expected_bytes=" +
                                                         std::to_string(result.bytes_expected) +
                                                         " released_bytes=" + std::to_string(result.released_bytes) +
                                                         " affected_item_count=2 failed_item_count=0"}));

    // Nothing left: the next run empties nothing and logs nothing.
    test::LogCapture second;
    // Uses the same engine and cache as the run above; the now empty bin gives Completed with zero
    // expected bytes.
    const auto empty = engine.execute(DiskCleanupKind::RecycleBin, util::never_cancelled());
    EXPECT_EQ(empty.status, Status::Completed);
    EXPECT_EQ(empty.bytes_expected, 0u);
    EXPECT_TRUE(second.messages().empty());
}

}  // namespace
}  // namespace sorrelbay::platform
