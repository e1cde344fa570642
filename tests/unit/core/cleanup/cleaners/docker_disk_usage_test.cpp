/*
 * Checks the two Docker readers: parse_docker_size_text on single size strings, and
 * read_docker_disk_usage_report on whole `system df` JSON reports. A size is digits, an optional
 * fraction and a unit whose case must match exactly. Decimal units scale by powers of 1000 and
 * binary ones by powers of 1024, and any result beyond uint64 is refused. A report reading sums
 * the sizes of build-cache records whose InUse and Shared are both the string "false", and every
 * record must be well formed even when it is not counted.
 */
#include "core/cleanup/cleaners/docker_disk_usage.hpp"

#include <gtest/gtest.h>

namespace sorrelbay::core::cleanup {
namespace {

struct SizeCase {
    std::string_view text;
    std::optional<std::uint64_t> bytes;
};

// Lets GoogleTest print a case as its quoted text in failure messages and parameter listings.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class DockerSizeText : public ::testing::TestWithParam<SizeCase> {};

TEST_P(DockerSizeText, Parses) {
    EXPECT_EQ(parse_docker_size_text(GetParam().text), GetParam().bytes) << GetParam().text;
}

// Worked examples: "2.5MiB" is 2.5 × 1048576 = 2621440. "1.999999999kB" is 1999.999999 and reads
// as 1999, so fractions are cut toward zero. Nine fraction digits are accepted, but
// "1.0000000001GB" with ten is refused. "16777216TiB" is 2^24 × 2^40 = 2^64, one past the largest
// value. "10KB" is refused because the decimal kilo unit must be written "kB". "5.GB" is accepted
// while ".5GB" is not.
INSTANTIATE_TEST_SUITE_P(
    Sizes, DockerSizeText,
    ::testing::Values(SizeCase{"512B", 512}, SizeCase{"1.5GB", 1500000000ULL}, SizeCase{"2.5MiB", 2621440},
                      SizeCase{"1.23kB", 1230}, SizeCase{"0B", 0}, SizeCase{"5.GB", 5000000000ULL},
                      SizeCase{"10kB", 10000}, SizeCase{"1TiB", 1099511627776ULL}, SizeCase{"2TB", 2000000000000ULL},
                      SizeCase{"3KiB", 3072}, SizeCase{"0.000000001GB", 1}, SizeCase{"1.999999999kB", 1999},
                      SizeCase{"007MB", 7000000}, SizeCase{"18446744073709551615B", 18446744073709551615ULL},
                      // Refused.
                      SizeCase{"10KB", std::nullopt}, SizeCase{".5GB", std::nullopt},
                      SizeCase{"1.0000000001GB", std::nullopt}, SizeCase{"1.2 GB", std::nullopt},
                      SizeCase{"", std::nullopt}, SizeCase{"B", std::nullopt}, SizeCase{"GB", std::nullopt},
                      SizeCase{"-1B", std::nullopt}, SizeCase{"+1B", std::nullopt}, SizeCase{"1e+03kB", std::nullopt},
                      SizeCase{"18446744073709551616B", std::nullopt}, SizeCase{"16777216TiB", std::nullopt},
                      SizeCase{"99999999999999999999999999999999999999999TB", std::nullopt},
                      SizeCase{"1.5", std::nullopt}, SizeCase{"1,5GB", std::nullopt}, SizeCase{"1.5gb", std::nullopt},
                      SizeCase{"1..5GB", std::nullopt}, SizeCase{"1.5.GB", std::nullopt}, SizeCase{" 1B", std::nullopt},
                      SizeCase{"1B ", std::nullopt}, SizeCase{"1kiB", std::nullopt}, SizeCase{"1Kb", std::nullopt}));

// Wraps the given record text in a BuildCache array so each case writes only its records.
std::string report_with(std::string_view records) { return "{\"BuildCache\":[" + std::string(records) + "]}"; }

TEST(DockerDiskUsage, ReportReadings) {
    struct Case {
        std::string output;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> counts;
    };
    // Worked example for the third case: 1500000000 + 512 = 1500000512 bytes over 2 items. The
    // in-use 2GB record and the shared 3GB record are left out, and the extra ID member is
    // ignored. Two records whose sizes sum to the largest uint64 plus 1 are refused rather than
    // wrapped around.
    const std::vector<Case> cases = {
        {R"({"BuildCache":[]})", {{0, 0}}},
        {R"({"Images":[{"x":1}],"BuildCache":[],"Volumes":null})", {{0, 0}}},
        {report_with(R"({"InUse":"false","Shared":"false","Size":"1.5GB","ID":"a"},)"
                     R"({"InUse":"true","Shared":"false","Size":"2GB"},)"
                     R"({"InUse":"false","Shared":"true","Size":"3GB"},)"
                     R"({"InUse":"false","Shared":"false","Size":"512B"})"),
         {{1500000512ULL, 2}}},
        // Reclaimable records of size 0 are not counted.
        {report_with(R"({"InUse":"false","Shared":"false","Size":"0B"})"), {{0, 0}}},
        // Every record must be well formed, counted or not.
        {report_with(R"({"InUse":"false","Shared":"true","Size":"1.2 GB"})"), std::nullopt},
        {report_with(R"({"InUse":true,"Shared":"false","Size":"1GB"})"), std::nullopt},
        {report_with(R"({"InUse":"yes","Shared":"false","Size":"1GB"})"), std::nullopt},
        {report_with(R"({"InUse":"False","Shared":"false","Size":"1GB"})"), std::nullopt},
        {report_with(R"({"InUse":"false","Shared":"false"})"), std::nullopt},
        {report_with(R"({"InUse":"false","Shared":"false","Size":"1GB","Size":"1GB"})"), std::nullopt},
        {report_with(R"({"InUse":"false","Shared":"false","Size":1000})"), std::nullopt},
        {report_with(R"(null)"), std::nullopt},
        {report_with(R"({"InUse":"false","Shared":"false","Size":"18446744073709551615B"},)"
                     R"({"InUse":"false","Shared":"false","Size":"1B"})"),
         std::nullopt},
        {R"({"BuildCache":null})", std::nullopt},
        {R"({"Images":[]})", std::nullopt},
        {R"({"BuildCache":[],"BuildCache":[]})", std::nullopt},
        {R"({"BuildCache":{}})", std::nullopt},
        {R"({"BuildCache":[]} x)", std::nullopt},
        {"Cannot connect to the Docker daemon", std::nullopt},
        {"", std::nullopt},
    };
    // ASSERT ends the test at the first case that mismatches, so an empty result is never
    // dereferenced.
    for (const auto& c : cases) {
        const auto counts = read_docker_disk_usage_report(c.output);
        if (c.counts) {
            ASSERT_TRUE(counts.has_value()) << c.output;
            EXPECT_EQ(counts->bytes, c.counts->first) << c.output;
            EXPECT_EQ(counts->items, c.counts->second) << c.output;
        } else {
            ASSERT_FALSE(counts.has_value()) << c.output;
            EXPECT_EQ(counts.error(), CommandCleanerError::InvalidOutput) << c.output;
        }
    }
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
