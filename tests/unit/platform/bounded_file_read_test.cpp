// The bounded read: the limit is inclusive, and what is not a plain file is told, not read, with
// the last link followed or not.

#include <gtest/gtest.h>

#include <optional>

#include "platform/plain_file.hpp"
#include "support/sandbox.hpp"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace sorrelbay::platform {
namespace {

namespace fs = std::filesystem;

TEST(BoundedFileRead, PlainFilesUpToTheLimitWithTheLastLinkFollowedOrNot) {
    const test::TempDir dir;
    test::write_file(dir.path() / "four", "1234");
    fs::create_directory(dir.path() / "directory");
#if !defined(_WIN32)
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir.path() / "four", dir.path() / "link");
    fs::create_symlink(dir.path() / "fifo", dir.path() / "link-to-fifo");
#endif
    using F = PlainFileReadFailure;
    struct Case {
        const char* name;
        std::size_t limit;
        FinalLink link;
        std::optional<F> failure;  // none: read whole
    };
    const Case cases[] = {
        {"four", 4, FinalLink::Followed, std::nullopt},
        {"four", 4, FinalLink::NotFollowed, std::nullopt},
        {"four", 3, FinalLink::Followed, F::TooLarge},
        {"four", 3, FinalLink::NotFollowed, F::TooLarge},
        {"directory", 100, FinalLink::Followed, F::NotPlainFile},
        {"directory", 100, FinalLink::NotFollowed, F::NotPlainFile},
        {"missing", 100, FinalLink::Followed, F::NotFound},
        {"missing", 100, FinalLink::NotFollowed, F::NotFound},
#if !defined(_WIN32)
        {"link", 4, FinalLink::Followed, std::nullopt},
        {"link", 4, FinalLink::NotFollowed, F::NotPlainFile},
        {"fifo", 100, FinalLink::Followed, F::NotPlainFile},
        {"fifo", 100, FinalLink::NotFollowed, F::NotPlainFile},
        {"link-to-fifo", 100, FinalLink::Followed, F::NotPlainFile},
        {"link-to-fifo", 100, FinalLink::NotFollowed, F::NotPlainFile},
#endif
    };
    for (const auto& c : cases) {
        const bool followed = c.link == FinalLink::Followed;
        auto read = read_plain_file_capped(dir.path() / c.name, c.limit, c.link);
        if (!c.failure) {
            ASSERT_TRUE(read.has_value()) << c.name << " followed=" << followed << ": " << read.error().error.display();
            EXPECT_EQ(*read, "1234") << c.name;
            continue;
        }
        ASSERT_FALSE(read.has_value()) << c.name << " followed=" << followed;
        EXPECT_EQ(read.error().failure, *c.failure) << c.name << " followed=" << followed;
    }
    auto missing = read_plain_file_capped(dir.path() / "missing", 10, FinalLink::Followed);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().error.kind(), IoErrorKind::NotFound);
}

}  // namespace
}  // namespace sorrelbay::platform
