#include "cli/output/human_quantities.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace sorrelbay::cli {
namespace {

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t TiB = KiB * KiB * KiB * KiB;

struct SizeCase {
    std::uint64_t bytes;
    const char* report;
    const char* progress;
};

TEST(HumanQuantities, ByteSizesInReportAndProgressForms) {
    const SizeCase cases[] = {
        {0, "0 B", "0 B"},
        {1023, "1023 B", "1023 B"},
        {1024, "1.00 KB", "1.0 KB"},
        {1152, "1.12 KB", "1.1 KB"},     // 1.125: tie goes to even
        {1280, "1.25 KB", "1.2 KB"},     // 1.25: tie goes to even
        {1792, "1.75 KB", "1.8 KB"},     // 1.75: tie goes to even
        {10239, "10.00 KB", "10.0 KB"},  // 9.999 KB: two decimals are chosen before rounding
        {10240, "10.0 KB", "10.0 KB"},
        {1048575, "1024.0 KB", "1024.0 KB"},  // the unit is chosen before rounding
        {1048576, "1.00 MB", "1.0 MB"},
        {3565158, "3.40 MB", "3.4 MB"},
        {10 * KiB * KiB * KiB, "10.0 GB", "10.0 GB"},
        {TiB, "1.00 TB", "1.0 TB"},
        {1024 * TiB, "1024.0 TB", "1024.0 TB"},  // stays in TB
        {UINT64_MAX, "16777216.0 TB", "16777216.0 TB"},
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(format_byte_size(c.bytes), c.report) << c.bytes;
        EXPECT_EQ(format_progress_byte_size(c.bytes), c.progress) << c.bytes;
    }
}

TEST(HumanQuantities, ElapsedTimes) {
    EXPECT_EQ(format_elapsed_ms(0), "0 ms");
    EXPECT_EQ(format_elapsed_ms(999), "999 ms");
    EXPECT_EQ(format_elapsed_ms(1000), "1.0 s");
    EXPECT_EQ(format_elapsed_ms(1500), "1.5 s");
    EXPECT_EQ(format_elapsed_ms(1250), "1.2 s");  // tie goes to even
    EXPECT_EQ(format_elapsed_ms(12345), "12.3 s");
    EXPECT_EQ(format_elapsed_ms(75300), "75.3 s");
}

}  // namespace
}  // namespace sorrelbay::cli
