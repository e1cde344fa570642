// Every embedded rule file must pass validation, as a whole table and each file on its own (so a
// failure names its file).

#include <gtest/gtest.h>

#include <vector>

#include "core/cleanup/rules/embedded_rule_files.hpp"
#include "core/cleanup/rules/rule_file_validation.hpp"

namespace sorrelbay::core::cleanup::rules {
namespace {

TEST(EmbeddedRuleFiles, EveryFilePassesValidationAloneAndTogether) {
    std::vector<DeclarativeRuleFileEntry> table;
    for (const auto& file : embedded_rule_files()) {
        table.push_back({file.path, file.text});
        const DeclarativeRuleFileEntry one[] = {{file.path, file.text}};
        auto alone = parse_declarative_rule_files(one);
        EXPECT_TRUE(alone.has_value()) << file.path << ": " << (alone ? "" : alone.error());
    }
    ASSERT_EQ(table.size(), 234u);
    auto all = parse_declarative_rule_files(table);
    ASSERT_TRUE(all.has_value()) << all.error();
    EXPECT_EQ(all->size(), table.size());
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::rules
