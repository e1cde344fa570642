// The bounded read: the limit is inclusive, and what is not a plain file is told, not read, with
// the last link followed or not.

#include <gtest/gtest.h>

#include <optional>

#include "platform/plain_file.hpp"
#include "support/sandbox.hpp"

#if defined(_WIN32)
#include "support/wine.hpp"
#else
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
    std::vector<Case> cases = {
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
#if defined(_WIN32)
    // Under Wine a FIFO, or a unix link to a device, opens as a pipe or a character device whose
    // file information cannot be read: told as no plain file all the same.
    if (test::running_under_wine()) {
        const auto unix_dir = test::wine_unix_path(dir.path());
        ASSERT_TRUE(unix_dir);
        ASSERT_TRUE(test::run_unix_program("/usr/bin/mkfifo", {*unix_dir + "/fifo"}));
        ASSERT_TRUE(test::run_unix_program("/usr/bin/ln", {"-s", "/dev/null", *unix_dir + "/link-to-device"}));
        for (const char* name : {"fifo", "link-to-device"}) {
            cases.push_back({name, 100, FinalLink::Followed, F::NotPlainFile});
            cases.push_back({name, 100, FinalLink::NotFollowed, F::NotPlainFile});
        }
    }
#endif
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
#if defined(_WIN32)
    // Wine deletes no FIFO or device: the sandbox is left clean from the unix side.
    if (const auto unix_dir = test::wine_unix_path(dir.path())) {
        EXPECT_TRUE(test::run_unix_program("/usr/bin/rm", {"-f", *unix_dir + "/fifo", *unix_dir + "/link-to-device"}));
    }
#endif
}

}  // namespace
}  // namespace sorrelbay::platform
