#include "platform/linked_files.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace sorrelbay::platform {
namespace {

// Two parts of one measurement (two threads, two roots) that each met some links of thousands of
// files, enough for their tables to grow many times. Merged either way round, every file counts
// once, in its smallest owner, and only when every link of it was met by one part or the other.
TEST(LinkedFileTable, FilesMetByTwoPartsCountOnceInTheirSmallestOwner) {
    constexpr std::uint64_t kFiles = 6000;
    constexpr std::uint64_t kVolume = 7;
    // Only the size tells the files apart in what is counted: each has its own.
    const auto size_of = [](std::uint64_t volume, std::uint64_t index) { return volume * 100000 + index + 1; };
    std::uint64_t expected_bytes = 0;
    std::uint64_t expected_open = 0;

    for (const bool into_first : {true, false}) {
        LinkedFileTable<std::uint32_t> first, second;
        std::uint64_t bytes = 0;
        for (std::uint64_t i = 0; i < kFiles; ++i) {
            const EntryIdentity file{kVolume, i};
            const std::uint64_t size = size_of(kVolume, i);
            switch (i % 4) {
                case 0:  // both links in the first part: counted there, and never again
                    bytes += first.bytes_to_count(file, size, 2, 9);
                    bytes += first.bytes_to_count(file, size, 2, 9);
                    if (into_first) expected_bytes += size;
                    break;
                case 1:  // one link in each part: counted when they merge
                    first.meet(file, size, 2, 5);
                    second.meet(file, size, 2, 3);
                    if (into_first) expected_bytes += size;
                    break;
                case 2:  // the other link lies outside: never counted
                    first.meet(file, size, 2, 1);
                    if (into_first) ++expected_open;
                    break;
                default:  // three links, two met by the first part and one by the second
                    first.meet(file, size, 3, 4);
                    second.meet(file, size, 3, 6);
                    first.meet(file, size, 3, 8);
                    if (into_first) expected_bytes += size;
                    break;
            }
            // The same file index on another volume is another file, met once: never counted.
            second.meet(EntryIdentity{kVolume + 1, i}, size_of(kVolume + 1, i), 2, 0);
            if (into_first) ++expected_open;
        }
        // Counted by the second part, then met once more by the first (a link made meanwhile).
        for (std::uint64_t i = 0; i < 100; ++i) {
            const EntryIdentity file{kVolume + 2, i};
            bytes += second.bytes_to_count(file, size_of(kVolume + 2, i), 2, 2);
            bytes += second.bytes_to_count(file, size_of(kVolume + 2, i), 2, 2);
            first.meet(file, size_of(kVolume + 2, i), 2, 0);
            if (into_first) expected_bytes += size_of(kVolume + 2, i);
        }

        LinkedFileTable<std::uint32_t>& into = into_first ? first : second;
        LinkedFileTable<std::uint32_t>& from = into_first ? second : first;
        into.absorb(std::move(from), [&](const auto& file) {
            bytes += file.size;
            EXPECT_EQ(file.owner, file.links == 2 ? 3u : 4u) << file.size;
        });
        EXPECT_EQ(bytes, expected_bytes) << into_first;
        EXPECT_TRUE(from.empty());
        std::uint64_t open = 0;
        into.for_each_open([&](const EntryIdentity& identity, const auto& file) {
            ++open;
            EXPECT_EQ(file.size, size_of(identity.volume, identity.index));
            EXPECT_EQ(file.seen, 1u);
        });
        EXPECT_EQ(open, expected_open) << into_first;
    }
}

}  // namespace
}  // namespace sorrelbay::platform
