/*
 * Tests compute_execution_plan_hash, which digests a plan id, the dry-run flag, rule ids,
 * exclusion texts and per-rule path selections into 64 lowercase hex characters. Rules, exclusions
 * and selection paths are put into a canonical order before hashing, so the order callers give
 * them in does not change the digest, and the callers' vectors are left as they were. Expected
 * digests are fixed strings checked against framed SHA-256 results. hex_text_of_bytes appends the
 * hex form of a byte span to a string.
 */
#include "core/cleanup/requests/plan_hash.hpp"

#include <gtest/gtest.h>

namespace sorrelbay::core::cleanup {
namespace {

using Texts = std::vector<std::string>;
using Selections = std::vector<PlanHashSourceSelection>;

// Expected digests were computed apart from this code: SHA-256 over each text framed as its
// 8-byte little-endian length followed by its UTF-8 bytes.
TEST(PlanHash, ReproducesIndependentlyComputedVectors) {
    struct Case {
        const char* name;
        std::string plan_id;
        bool dry_run;
        Texts rules;
        Texts exclusions;
        Selections selections;
        const char* expected;
    };
    // The second and third cases give the same rules and exclusions in opposite orders and differ
    // only in dry_run, so their digests differ only because of the mode.
    const Case cases[] = {
        {"empty apply", "plan-1", false, {}, {}, {},
         "c3c4372dbf650a3ec25adf92f64063134b69d69e30453a4a945e4c0372ef25ed"},
        {"rules and exclusions, given unsorted", "plan-1700000000000", false, {"temp.user", "dev.npm-cache"},
         {"D:\\x", "C:\\Excluded"}, {},
         "7ddf72aa43ed93603eb466d33cf46560cd3e90cf9b442a801f45a95ceced7070"},
        {"the same as a dry run", "plan-1700000000000", true, {"dev.npm-cache", "temp.user"},
         {"C:\\Excluded", "D:\\x"}, {},
         "8c5098a3937094c96f0b0e2a2278e28462be4a2ce8169ee0169d2910335b1e95"},
        {"selections ordered by rule, paths sorted inside", "plan-5", false, {"b.rule", "a.rule"}, {},
         {{"b.rule", false, {"C:\\z"}}, {"a.rule", true, {"C:\\b", "C:\\a"}}},
         "d14546ff334708e39e480d9c9bee69c0822d1d9e3dd88ad0ee2a3bf25d6d7de8"},
        {"empty texts still count their length", "", false, {""}, {}, {},
         "5e762bcb2cff8014cb489488505216db7a235afbe40368ab2a3832285e29a003"},
        {"non-ASCII texts as UTF-8", "plan-7", true, {"custom.caf\xC3\xA9"}, {"D:\\Pro\xC3\x9F" "e"}, {},
         "f8f91a923473a4ed4c029482866032e3720868eb4313081e6fcd2c0f7408616b"},
    };
    for (const Case& c : cases) {
        // Names the failing case in the test output.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compute_execution_plan_hash(c.plan_id, c.dry_run, c.rules, c.exclusions, c.selections), c.expected);
    }
}

TEST(PlanHash, OrderOfRulesDoesNotMatterModeAndPlanIdDo) {
    const Texts rules = {"dev.npm-cache", "browser.chrome-cache", "temp.user"};
    const Texts reversed(rules.rbegin(), rules.rend());
    const std::string base = compute_execution_plan_hash("plan-10", false, rules, {}, {});
    EXPECT_EQ(compute_execution_plan_hash("plan-10", false, reversed, {}, {}), base);
    EXPECT_NE(compute_execution_plan_hash("plan-10", true, rules, {}, {}), base);
    EXPECT_NE(compute_execution_plan_hash("plan-11", false, rules, {}, {}), base);
    // Lists are not counted: [a, b] equals [a] with exclusion b.
    EXPECT_EQ(compute_execution_plan_hash("p", false, {"a", "b"}, {}, {}),
              compute_execution_plan_hash("p", false, {"a"}, {"b"}, {}));
    // A text listed twice is fed twice.
    EXPECT_NE(compute_execution_plan_hash("p", false, {"a", "a"}, {}, {}),
              compute_execution_plan_hash("p", false, {"a"}, {}, {}));
}

TEST(PlanHash, InputsAreLeftUnchangedAndOutputIsLowerHex) {
    Texts rules = {"z", "a"};
    Selections selections = {{"r", false, {"2", "1"}}};
    const std::string hash = compute_execution_plan_hash("p", false, rules, {}, selections);
    EXPECT_EQ(rules, (Texts{"z", "a"}));
    // Sorting is done on copies: the caller's rules and selection paths keep their given order.
    EXPECT_EQ(selections[0].paths, (Texts{"2", "1"}));
    ASSERT_EQ(hash.size(), 64u);
    EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(PlanHash, HexTextAppends) {
    std::string out = "x";
    const std::uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
    // Each byte becomes two lowercase digits appended after the existing "x", zero-padded as for
    // 0x00 and 0x0f.
    hex_text_of_bytes(bytes, out);
    EXPECT_EQ(out, "x000fa0ff");
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
