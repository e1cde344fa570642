/*
 * Tests capture_process_snapshot, which lists running processes with a name, an optional image
 * path and an ownership class, and the conversion of that list into the RunningProcess contract.
 * The test process finds itself by comparing each image path with its own executable through
 * std::filesystem::equivalent, then checks ownership, cancellation before the start and which
 * ownership classes the contract keeps.
 */
#include "platform/process_snapshot.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/facade_walks.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace sorrelbay::platform {
namespace {

std::filesystem::path own_image() {
#if defined(_WIN32)
    // 32768 wide characters covers the longest extended-length Windows path; the buffer is cut to
    // the length the call reports.
    std::wstring buffer(32768, L'\0');
    buffer.resize(GetModuleFileNameW(nullptr, buffer.data(), 32768));
    return std::filesystem::path(buffer);
#else
    std::error_code ec;
    // The error code is discarded, so a failed link read returns an empty path, which the caller
    // asserts against.
    return std::filesystem::read_symlink("/proc/self/exe", ec);
#endif
}

TEST(ProcessSnapshot, ListsThisProcessWithItsImageAsTheCurrentUsers) {
    // A null cancellation pointer means the capture is never asked to stop.
    const auto entries = capture_process_snapshot(nullptr);
    ASSERT_TRUE(entries.has_value()) << entries.error().message;
    const auto image = own_image();
    ASSERT_FALSE(image.empty());
    const auto self = std::find_if(entries->begin(), entries->end(), [&](const ProcessSnapshotEntry& e) {
        return e.image_path && std::filesystem::equivalent(*e.image_path, image);
    });
    ASSERT_NE(self, entries->end());
#if !defined(_WIN32)
    // On Linux the reported name is the executable's file name and the process counts as the
    // current user's in the same session.
    EXPECT_EQ(self->name, image.filename().string());
    EXPECT_EQ(self->ownership, ProcessOwnership::current_user_same_session);
#else
    // Wine's tokens do not always answer; when they do, the process is the current user's.
    EXPECT_NE(self->ownership, ProcessOwnership::other_user);
#endif
    // Every entry, the test's own or not, must carry a non-empty name.
    for (const auto& e : *entries) EXPECT_FALSE(e.name.empty());

    const auto contract = platform_process_snapshot(nullptr);
    ASSERT_TRUE(contract.has_value());
    EXPECT_TRUE(std::any_of(contract->processes.begin(), contract->processes.end(), [&](const RunningProcess& p) {
        return p.image_path && std::filesystem::equivalent(*p.image_path, image);
    }));
}

TEST(ProcessSnapshot, CancelledBeforeTheStart) {
    // A check that already answers true must end the capture before any process is listed, with
    // OperationFailed and a per-platform message.
    const util::CancellationCheck cancel = [] { return true; };
    const auto result = capture_process_snapshot(&cancel);
    ASSERT_FALSE(result.has_value());
#if defined(_WIN32)
    EXPECT_EQ(result.error().message, "windows process snapshot capture was cancelled");
#else
    EXPECT_EQ(result.error().message, "linux process snapshot capture was cancelled");
#endif
    EXPECT_EQ(result.error().code, PlatformErrorCode::OperationFailed);
}

TEST(ProcessSnapshot, ContractDropsOnlyOtherUsers) {
    std::vector<ProcessSnapshotEntry> entries = {
        {"a", std::nullopt, ProcessOwnership::current_user_same_session},
        {"b", std::nullopt, ProcessOwnership::other_user},
        {"c", std::nullopt, ProcessOwnership::current_user_other_session},
        {"d", std::nullopt, ProcessOwnership::undetermined},
    };
    // Only other_user entries are dropped; undetermined ones are kept and the input order is
    // preserved.
    const auto contract = process_snapshot_to_contract(std::move(entries));
    ASSERT_EQ(contract.processes.size(), 3u);
    EXPECT_EQ(contract.processes[0].name, "a");
    EXPECT_EQ(contract.processes[1].name, "c");
    EXPECT_EQ(contract.processes[2].name, "d");
}

}  // namespace
}  // namespace sorrelbay::platform
