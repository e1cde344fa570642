// The deletion file system's directory listing: batches of at most the size asked for, every name
// once across many refills of the system's buffer, never "." or "..", and empty once exhausted.

#include "platform/deletion_fs.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/sandbox.hpp"

namespace sorrelbay::platform {
namespace {

TEST(DeletionFsListing, EveryNameOnceInBatchesOfTheSizeAsked) {
    const test::TempDir dir;
    // Long names, so the listing spans many fills of the system's buffer.
    constexpr std::size_t kEntries = 3000;
    std::map<std::string, int> seen;
    for (std::size_t i = 0; i < kEntries; ++i) {
        std::string name = std::to_string(i);
        name.append(60, 'n');
        seen[name] = 0;
        if (i % 100 == 0) {
            std::filesystem::create_directory(dir.path() / name);
        } else {
            test::write_file(dir.path() / name, "");
        }
    }
    DeletionFileSystem& fs = system_deletion_file_system();
    for (const std::size_t max : {std::size_t{1}, std::size_t{7}, std::size_t{1000}, std::size_t{8192}}) {
        for (auto& [name, count] : seen) count = 0;
        auto opened = fs.open_directory_path(dir.path(), {});
        ASSERT_TRUE(opened) << opened.error().display();
        auto lister = fs.list_directory(*opened);
        ASSERT_TRUE(lister) << lister.error().display();
        std::size_t listed = 0;
        for (;;) {
            auto batch = (*lister)->next_batch(max);
            ASSERT_TRUE(batch) << batch.error().display();
            if (batch->empty()) break;
            ASSERT_LE(batch->size(), max);
            for (const auto& name : *batch) {
                auto found = seen.find(name.string());
                ASSERT_NE(found, seen.end()) << "unexpected name " << name.string() << " with batches of " << max;
                ++found->second;
            }
            listed += batch->size();
        }
        EXPECT_EQ(listed, kEntries) << "batches of " << max;
        for (const auto& [name, count] : seen) EXPECT_EQ(count, 1) << name << " with batches of " << max;
        auto after = (*lister)->next_batch(max);
        ASSERT_TRUE(after);
        EXPECT_TRUE(after->empty());
    }
}

}  // namespace
}  // namespace sorrelbay::platform
