// The running-process index from a stand-in snapshot and from the real one.

#include "core/applications/running_process_index.hpp"

#include <gtest/gtest.h>

#include "base/path_text.hpp"
#include "platform/facade_paths.hpp"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace sorrelbay::core::applications {
namespace {

// Wraps a list of processes in a snapshot so that tests can build indexes without the platform.
platform::ProcessSnapshot snapshot(std::vector<platform::RunningProcess> processes) {
    platform::ProcessSnapshot s;
    s.processes = std::move(processes);
    return s;
}

// Names are matched case-insensitively, with or without .exe. A full path is reduced to its last
// component. A process inside an .app bundle also answers to the bundle name, but not to inner
// folders such as "Contents".
TEST(RunningProcessIndex, NameTests) {
    const auto index = build_running_process_index(snapshot({
        {"Docker Desktop.exe", std::filesystem::path("C:/Program Files/Docker/Docker Desktop.exe")},
        {"python", std::nullopt},
        {"helper", std::filesystem::path("/Applications/Foo.app/Contents/MacOS/helper")},
        {"Code.exe", std::nullopt},
    }));
    EXPECT_EQ(index.process_count, 4u);
    for (const char* name : {"Docker Desktop", "docker desktop.exe", "C:\\Program Files\\Docker\\Docker Desktop.exe",
                             "python.exe", "python", "foo.app", "Foo", "code"}) {
        EXPECT_TRUE(executable_name_in_process_index(index, name)) << name;
    }
    // The empty string never matches, and neither does a partial name such as "docker".
    for (const char* name : {"docker", "Contents", "slack.exe", ""}) {
        EXPECT_FALSE(executable_name_in_process_index(index, name)) << name;
    }
    // Only the two processes that carry an image path add a path key.
    EXPECT_EQ(index.image_path_keys.size(), 2u);
    EXPECT_TRUE(index.image_path_keys.contains(
        platform::platform_path_key(std::filesystem::path("C:/Program Files/Docker/Docker Desktop.exe"))));
    // Processes without a path keep their normalised name keys here, with "Code.exe" contributing
    // both "code.exe" and "code".
    EXPECT_EQ(index.pathless_executable_names,
              (std::unordered_set<std::string>{"python", "code.exe", "code"}));

    const std::vector<std::string> asked{"Code", "Slack", "code.exe", "Code"};
    // The filter keeps asked names in their order, duplicates included, and drops those not
    // running, such as "Slack".
    EXPECT_EQ(filter_running_executables(index, asked), (std::vector<std::string>{"Code", "code.exe", "Code"}));
}

TEST(RunningProcessIndex, EmptySnapshot) {
    const auto index = build_running_process_index(snapshot({}));
    EXPECT_EQ(index.process_count, 0u);
    EXPECT_TRUE(index.executable_names.empty() && index.image_path_keys.empty() &&
                index.pathless_executable_names.empty());
    EXPECT_FALSE(executable_name_in_process_index(index, "anything"));
}

// Reads this process's own executable path: on Windows from the module file name, and on Linux
// from /proc/self/exe.
std::filesystem::path own_image() {
#if defined(_WIN32)
    std::wstring buffer(32768, L'\0');
    // The buffer is cut down to the length that the call returns, dropping the unused wide
    // characters.
    buffer.resize(GetModuleFileNameW(nullptr, buffer.data(), 32768));
    return std::filesystem::path(buffer);
#else
    std::error_code ec;
    // On failure, the error_code variant returns an empty path instead of throwing, which the
    // ASSERT in the test below catches.
    return std::filesystem::read_symlink("/proc/self/exe", ec);
#endif
}

TEST(RunningProcessIndex, FindsThisTestProcess) {
    const auto index = capture_running_process_index_uncancellable();
    ASSERT_TRUE(index.has_value()) << index.error();
    EXPECT_GE(index->process_count, 1u);
    const auto image = own_image();
    ASSERT_FALSE(image.empty());
    // The live snapshot must answer to both the bare file name and the full image path of this
    // test binary.
    EXPECT_TRUE(executable_name_in_process_index(*index, util::path_text_lossy(image.filename())));
    EXPECT_TRUE(executable_name_in_process_index(*index, util::path_text_lossy(image)));
}

// A check that is always cancelled makes the capture fail, and the error text must not be empty.
TEST(RunningProcessIndex, CancelledSnapshotGivesItsErrorText) {
    const util::CancellationCheck cancelled = [] { return true; };
    const auto index = capture_running_process_index(cancelled);
    ASSERT_FALSE(index.has_value());
    EXPECT_FALSE(index.error().empty());
}

}  // namespace
}  // namespace sorrelbay::core::applications
