/*
 * Feeds read_conda_dry_run_report a table of conda dry-run outputs and checks that each one either
 * yields a bytes and items pair or fails with InvalidOutput. Accepted readings take bytes from
 * tarballs.total_size and count one item per index-cache file, log file and package entry in the
 * size map. Refused readings include totals that disagree with the size map, sizes that are
 * negative, fractional, quoted or overflowing, repeated top-level or tarballs members, nulls, bad
 * UTF-8, trailing text and non-JSON text. A second test puts very deep nesting inside an ignored
 * member.
 */
#include "core/cleanup/cleaners/conda_clean_report.hpp"

#include <gtest/gtest.h>

namespace sorrelbay::core::cleanup {
namespace {

struct DryRunCase {
    std::string output;
    // counts holds bytes first and items second.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> counts;  // none: InvalidOutput
};

TEST(CondaCleanReport, DryRunReadings) {
    // Worked example for the third case: bytes are 60 + 40 + 5 = 105, which matches total_size,
    // and items are 2 index-cache files + 1 log file + 3 packages = 6. The refusals show that
    // total_size must be present and must equal the size-map sum. A sum of 60 + 30 = 90 against a
    // total of 100 is refused, and so is the largest uint64 plus 1 against a total of 0.
    const std::vector<DryRunCase> cases = {
        {R"({"success":true})", {{0, 0}}},
        {" \n{\"success\":true}\r\n\t ", {{0, 0}}},
        {R"({"success":true,"index_cache":{"files":["/c/a.json","/c/b.json"],"other":1},"logfiles":["/l/1"],)"
         R"("tarballs":{"pkg_sizes":{"/p1":{"x.tar.bz2":60,"y.conda":40},"/p2":{"z.conda":5}},"total_size":105}})",
         {{105, 6}}},
        // Index-cache and log files count as items, never as bytes.
        {R"({"success":true,"index_cache":{"files":["/c/a"]},"logfiles":["/l/1","/l/2"]})", {{0, 3}}},
        // Unknown members are ignored, whatever they hold.
        {R"({"extra":{"deep":[1,[2,{"x":null}]]},"success":true,"tarballs":{"total_size":0,"n":"x"}})", {{0, 0}}},
        // Inside the size map a repeated name keeps the later value.
        {R"({"success":true,"tarballs":{"pkg_sizes":{"/p":{"x":1,"x":2}},"total_size":2}})", {{2, 1}}},
        {R"({"success":true,"tarballs":{"pkg_sizes":{"/p":{"x":1},"/p":{"y":3}},"total_size":3}})", {{3, 1}}},
        {R"({"success":true,"tarballs":{"pkg_sizes":{"/p":{"x":18446744073709551615}},"total_size":18446744073709551615}})",
         {{18446744073709551615ULL, 1}}},
        // Refusals.
        {R"({"success":true,"tarballs":{"pkg_sizes":{"/p":{"a":60,"b":30}},"total_size":100}})", std::nullopt},
        {R"({"success":true,"tarballs":{"pkg_sizes":{"/p":{"a":60}}}})", std::nullopt},
        {R"({"success":true,"tarballs":{"pkg_sizes":{"/p":{"a":-1}},"total_size":0}})", std::nullopt},
        {R"({"success":true,"tarballs":{"pkg_sizes":{"/p":{"a":1.5}},"total_size":1}})", std::nullopt},
        {R"({"success":true,"tarballs":{"pkg_sizes":{"/p":{"a":"10"}},"total_size":10}})", std::nullopt},
        {R"({"success":true,"tarballs":{"pkg_sizes":{"/p":{"a":18446744073709551615,"b":1}},"total_size":0}})",
         std::nullopt},
        {R"({"success":true,"tarballs":{"total_size":18446744073709551616}})", std::nullopt},
        {R"({"success":false})", std::nullopt},
        {R"({"success":"true"})", std::nullopt},
        {R"({"logfiles":[]})", std::nullopt},
        {R"({"success":true,"success":true})", std::nullopt},
        {R"({"success":true,"logfiles":[],"logfiles":[]})", std::nullopt},
        {R"({"success":true,"tarballs":{"total_size":0,"total_size":0}})", std::nullopt},
        {R"({"success":true,"tarballs":null})", std::nullopt},
        {R"({"success":true,"logfiles":null})", std::nullopt},
        {R"({"success":true,"index_cache":{"files":null}})", std::nullopt},
        {R"({"success":true,"tarballs":{"total_size":null}})", std::nullopt},
        {R"({"success":true,"logfiles":[1]})", std::nullopt},
        {"{\"success\":true,\"logfiles\":[\"/l/\xff\"]}", std::nullopt},
        {R"({"success":true} trailing)", std::nullopt},
        {R"({"success":true}{"success":true})", std::nullopt},
        {R"([{"success":true}])", std::nullopt},
        {"", std::nullopt},
        {"Traceback (most recent call last):\n  File ...", std::nullopt},
        {R"({"success":true)", std::nullopt},
    };
    // ASSERT_TRUE returns from the whole test, so the first case that lacks a value ends the loop
    // instead of dereferencing an empty result.
    for (const auto& c : cases) {
        const auto counts = read_conda_dry_run_report(c.output);
        if (c.counts) {
            ASSERT_TRUE(counts.has_value()) << c.output;
            EXPECT_EQ(counts->bytes, c.counts->first) << c.output;
            EXPECT_EQ(counts->items, c.counts->second) << c.output;
        } else {
            ASSERT_FALSE(counts.has_value()) << c.output;
            // error() is read only after ASSERT_FALSE has shown that there is no value.
            EXPECT_EQ(counts.error(), CommandCleanerError::InvalidOutput) << c.output;
        }
    }
}

TEST(CondaCleanReport, DeepNestingInIgnoredMembersIsSkippedWithoutRecursion) {
    std::string output = R"({"success":true,"extra":)";
    // 100000 nested arrays could exhaust a thread stack if each level were parsed recursively. The
    // reading must still succeed with no items, because the member holding them is ignored.
    output += std::string(100000, '[') + std::string(100000, ']') + "}";
    const auto counts = read_conda_dry_run_report(output);
    ASSERT_TRUE(counts.has_value());
    EXPECT_EQ(counts->items, 0u);
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
