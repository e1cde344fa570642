#include "platform/durable_file.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/sandbox.hpp"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#endif

namespace sorrelbay::platform {
namespace {

namespace fs = std::filesystem;

TEST(WriteAllToFile, WritesTheWholeBuffer) {
    const test::TempDir dir;
    const fs::path path = dir.path() / "out";
    // Megabytes without a short period, so a lost or repeated piece shows.
    std::string bytes(3 * 1024 * 1024 + 7, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
    {
        auto file = create_truncated_file(path);
        ASSERT_TRUE(file) << file.error().display();
        auto written = write_all_to_file(*file, bytes);
        ASSERT_TRUE(written) << written.error().display();
    }
    EXPECT_EQ(test::read_file(path), bytes);
}

TEST(WriteAllToFile, AnEmptyBufferMakesNoCallAndAFailedWriteIsReported) {
    // A file that is not open fails every write call, so success here means none was made.
    const WritableFile not_open;
    EXPECT_TRUE(write_all_to_file(not_open, ""));
    EXPECT_FALSE(write_all_to_file(not_open, "x"));
}

#if !defined(_WIN32)
// A file-size limit makes the system take part of a write and refuse the next one, which is the
// only way to get a short write from a regular file on demand.
TEST(WriteAllToFile, GoesOnAfterAShortWriteUntilTheSystemRefuses) {
    const test::TempDir dir;
    const fs::path path = dir.path() / "out";
    auto file = create_truncated_file(path);
    ASSERT_TRUE(file) << file.error().display();

    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    auto written = write_all_to_file(*file, std::string(4000, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &previous, nullptr);

    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind(), IoErrorKind::FileTooLarge);
    EXPECT_EQ(fs::file_size(path), 1000u);
}
#endif

}  // namespace
}  // namespace sorrelbay::platform
