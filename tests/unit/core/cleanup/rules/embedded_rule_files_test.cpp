// Every rule file in the source tree's rules/ directory must pass validation, as a whole table and
// each file on its own (so a failure names its file).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "core/cleanup/rules/rule_file_validation.hpp"

namespace sorrelbay::core::cleanup::rules {
namespace {

struct RuleFileOnDisk {
    // Also the sort key, and it is the name printed when a file fails.
    std::string path;  // relative to rules/, with "/" separators
    std::string text;
};

std::vector<RuleFileOnDisk> collect_rule_files() {
    // rules/ is found two levels up from the fixtures directory that the build passes in as
    // SORRELBAY_TEST_FIXTURES.
    const std::filesystem::path root = std::filesystem::path(SORRELBAY_TEST_FIXTURES).parent_path().parent_path() / "rules";
    std::vector<RuleFileOnDisk> files;
    for (const char* platform : {"linux", "macos", "windows"}) {
        std::error_code ec;
        const std::filesystem::path dir = root / platform;
        // A platform without a directory is skipped, not counted as an error.
        if (!std::filesystem::is_directory(dir, ec)) continue;
        // The error code ends the walk instead of throwing, and it is checked once after each
        // platform.
        for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            // Only regular .toml files are read, in binary mode so the parser gets the bytes
            // unchanged.
            if (!it->is_regular_file(ec) || it->path().extension() != ".toml") continue;
            std::ifstream in(it->path(), std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            files.push_back({std::filesystem::relative(it->path(), root, ec).generic_string(), std::move(text)});
        }
        EXPECT_FALSE(ec) << ec.message();
    }
    // Sorting by path makes the table order independent of the walk order.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return files;
}

TEST(EmbeddedRuleFiles, EveryFilePassesAloneAndTogether) {
    const auto files = collect_rule_files();
    // With no files the test skips rather than passing with nothing checked.
    if (files.empty()) GTEST_SKIP() << "no rule files in the source tree yet";
    std::vector<DeclarativeRuleFileEntry> table;
    for (const auto& file : files) {
        table.push_back({file.path, file.text});
        // Parsing each file alone names the failing file. After the loop the whole table parses in
        // one call, and its size must match the file count.
        const DeclarativeRuleFileEntry one[] = {{file.path, file.text}};
        auto alone = parse_declarative_rule_files(one);
        EXPECT_TRUE(alone.has_value()) << file.path << ": " << (alone ? "" : alone.error());
    }
    auto all = parse_declarative_rule_files(table);
    ASSERT_TRUE(all.has_value()) << all.error();
    EXPECT_EQ(all->size(), files.size());
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::rules
