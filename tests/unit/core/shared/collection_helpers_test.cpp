#include "core/shared/collection_helpers.hpp"

#include <gtest/gtest.h>

#include <set>

namespace sorrelbay::core {
namespace {

using Texts = std::vector<std::string>;

TEST(CollectRunningProcessNames, KeepsRunningNamesInOrderWithDuplicates) {
    const std::set<std::string, std::less<>> running = {"code.exe", "node.exe"};
    const auto is_running = [&](std::string_view name) { return running.contains(name); };
    EXPECT_EQ(collect_running_process_names({"node.exe", "git.exe", "code.exe", "node.exe"}, is_running),
              (Texts{"node.exe", "code.exe", "node.exe"}));
    EXPECT_TRUE(collect_running_process_names({}, is_running).empty());
    EXPECT_TRUE(collect_running_process_names({"git.exe"}, is_running).empty());
}

TEST(CollectPathsFromStrings, OnePathPerTextUnchanged) {
    const auto paths = collect_paths_from_strings({"a/b/../c", "", "caf\xC3\xA9"});
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0], std::filesystem::path("a/b/../c"));
    EXPECT_TRUE(paths[1].empty());
    EXPECT_EQ(paths[2].u8string(), u8"caf\u00e9");
}

TEST(ToWideNulTerminated, AppendsOneZeroUnitAndKeepsSurrogatePairs) {
    auto empty = to_wide_nul_terminated(std::filesystem::path());
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, std::u16string(1, u'\0'));

    const auto path = collect_paths_from_strings({"a\xF0\x9F\x98\x80"}).front();  // U+1F600
    auto wide = to_wide_nul_terminated(path);
    ASSERT_TRUE(wide);
    EXPECT_EQ(*wide, (std::u16string{u'a', 0xD83D, 0xDE00, u'\0'}));
}

TEST(ToWideNulTerminated, RefusesAnInteriorNul) {
#if defined(_WIN32)
    const std::filesystem::path path(std::wstring(L"C:\\a\0b", 6));
#else
    const std::filesystem::path path(std::string("/a\0b", 4));
#endif
    auto wide = to_wide_nul_terminated(path);
    ASSERT_FALSE(wide);
    EXPECT_EQ(wide.error().code, platform::PlatformErrorCode::InvalidPath);
}

TEST(WriteAllToFile, ContinuesAfterPartialAndInterruptedWrites) {
    std::string written;
    int calls = 0;
    const WriteSome write_some = [&](std::span<const std::uint8_t> bytes) -> Result<std::size_t, platform::IoError> {
        ++calls;
        if (calls == 2) return Unexpected(platform::IoError::from_kind(platform::IoErrorKind::Interrupted, "again"));
        const std::size_t n = std::min<std::size_t>(bytes.size(), 3);
        written.append(reinterpret_cast<const char*>(bytes.data()), n);
        return n;
    };
    const std::string text = "hello, world";
    auto result = write_all_to_file(
        write_some, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    ASSERT_TRUE(result);
    EXPECT_EQ(written, text);
}

TEST(WriteAllToFile, ZeroWriteAndOtherErrorsFail) {
    const std::uint8_t data[] = {1, 2, 3};
    auto zero = write_all_to_file([](std::span<const std::uint8_t>) -> Result<std::size_t, platform::IoError> { return 0; },
                                  data);
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().kind(), platform::IoErrorKind::WriteZero);
    EXPECT_EQ(zero.error().display(), "failed to write whole buffer");

    auto failed = write_all_to_file(
        [](std::span<const std::uint8_t>) -> Result<std::size_t, platform::IoError> {
            return Unexpected(platform::IoError::from_kind(platform::IoErrorKind::StorageFull, "disk full"));
        },
        data);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), platform::IoErrorKind::StorageFull);

    int calls = 0;
    auto empty = write_all_to_file(
        [&](std::span<const std::uint8_t>) -> Result<std::size_t, platform::IoError> {
            ++calls;
            return 0;
        },
        {});
    EXPECT_TRUE(empty);
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace sorrelbay::core
