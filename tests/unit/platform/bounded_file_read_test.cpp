// The bounded reads: the limit is inclusive, and what is not a regular file is told, not read.

#include <gtest/gtest.h>

#include "platform/atomic_file.hpp"
#include "support/sandbox.hpp"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace sorrelbay::platform {
namespace {

namespace fs = std::filesystem;
using Outcome = BoundedFileRead::Outcome;

TEST(BoundedFileRead, RegularFilesUpToTheLimitFollowingLinks) {
    const test::TempDir dir;
    test::write_file(dir.path() / "four", "1234");
    fs::create_directory(dir.path() / "directory");
#if !defined(_WIN32)
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir.path() / "four", dir.path() / "link");
    fs::create_symlink(dir.path() / "fifo", dir.path() / "link-to-fifo");
#endif
    struct Case {
        const char* name;
        std::uint64_t limit;
        Outcome outcome;
    };
    const Case cases[] = {
        {"four", 4, Outcome::Read},
        {"four", 3, Outcome::TooLarge},
        {"directory", 100, Outcome::NotRegularFile},
#if !defined(_WIN32)
        {"link", 4, Outcome::Read},
        {"fifo", 100, Outcome::NotRegularFile},
        {"link-to-fifo", 100, Outcome::NotRegularFile},
#endif
    };
    for (const auto& c : cases) {
        auto read = read_regular_file(dir.path() / c.name, c.limit);
        ASSERT_TRUE(read.has_value()) << c.name << ": " << read.error().display();
        EXPECT_EQ(read->outcome, c.outcome) << c.name << " " << c.limit;
        EXPECT_EQ(read->bytes, c.outcome == Outcome::Read ? "1234" : "") << c.name;
    }
    auto missing = read_regular_file(dir.path() / "missing", 10);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);

    // The reader that never follows a link tells the same outcomes as error kinds.
    EXPECT_EQ(read_file_bounded(dir.path() / "four", 4).value(), "1234");
    EXPECT_EQ(read_file_bounded(dir.path() / "four", 3).error().kind(), IoErrorKind::FileTooLarge);
#if !defined(_WIN32)
    EXPECT_EQ(read_file_bounded(dir.path() / "fifo", 100).error().kind(), IoErrorKind::InvalidInput);
    EXPECT_FALSE(read_file_bounded(dir.path() / "link", 100).has_value());
#endif
}

}  // namespace
}  // namespace sorrelbay::platform
