/*
 * Checks parse_root_template against accepted templates and the exact refusal text for each kind
 * of bad template, then checks how a parsed template splits into its variable and segments. It
 * also checks which controlled variables each platform offers, and how the source enum word tables
 * map words to values and report unknown words. Every refusal text is a fixed prefix followed by
 * the whole template, except the unauthorized-variable text, which is followed only by the
 * variable's name.
 */
#include "core/cleanup/rules/root_template.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sorrelbay::core::cleanup::rules {
namespace {

// These are the parser's message prefixes; the cases append the full template to each one, except
// kUnauthorized, which takes just the name between the braces.
constexpr const char* kSeparators = "root templates must use `/` separators: ";
constexpr const char* kNoVariable = "root templates must start with a controlled variable: ";
constexpr const char* kUnauthorized = "root template uses an unauthorized variable: ";
constexpr const char* kOneVariable = "root templates may contain only one leading variable: ";
constexpr const char* kSegment = "root template contains an invalid path segment: ";

// Builds ${home} followed by count segments of "/s"; with 32 segments the template is accepted and
// with 33 it is refused, which pins the segment limit at 32.
std::string with_segments(std::size_t count) {
    std::string text = "${home}";
    for (std::size_t i = 0; i < count; ++i) text += "/s";
    return text;
}

TEST(RootTemplate, AcceptsAndRefusesWithTheFiveMessages) {
    // "${home}/" is 8 characters, so 8 + 1016 gives exactly 1024, which is accepted; one more
    // character is refused, and the refusal uses the separators text rather than a text about
    // length.
    const std::string long_ok = "${home}/" + std::string(1024 - 8, 'a');
    const std::string too_long = long_ok + "a";
    struct Case {
        std::string text;
        std::string error;  // empty: accepted
    };
    // Some edge cases: "${home}/a}" passes but "${home}}" is read as a second variable. The empty
    // template gives the bare separators prefix. Leading or trailing spaces, backslashes and an
    // embedded NUL (kept by the explicit length 11) also get the separators text. "${}" gives the
    // unauthorized prefix with an empty name, "a//b" counts as a variable error, and a trailing
    // "/" counts as a segment error.
    const Case cases[] = {
        {"${home}", ""},
        {"${temp}", ""},
        {"${local_app_data}/NVIDIA Corporation/NV_Cache", ""},
        {"${home}/<selected-child>", ""},
        {"${home}/a}", ""},
        {"${user_library}/Caches", ""},
        {with_segments(32), ""},
        {long_ok, ""},
        {with_segments(33), kSegment + with_segments(33)},
        {too_long, kSeparators + too_long},
        {"", kSeparators},
        {"${home}/cache ", std::string(kSeparators) + "${home}/cache "},
        {" ${home}/x", std::string(kSeparators) + " ${home}/x"},
        {"${home}\\AppData", std::string(kSeparators) + "${home}\\AppData"},
        {std::string("${home}/a\0b", 11), kSeparators + std::string("${home}/a\0b", 11)},
        {"$home/x", std::string(kNoVariable) + "$home/x"},
        {"home/x", std::string(kNoVariable) + "home/x"},
        {"${home", std::string(kNoVariable) + "${home"},
        {"${Home}/x", std::string(kUnauthorized) + "Home"},
        {"${}/x", kUnauthorized},
        {"${home}x", std::string(kOneVariable) + "${home}x"},
        {"${home}}", std::string(kOneVariable) + "${home}}"},
        {"${home}/${temp}", std::string(kOneVariable) + "${home}/${temp}"},
        {"${home}/a//b", std::string(kOneVariable) + "${home}/a//b"},
        {"${home}/", std::string(kSegment) + "${home}/"},
        {"${home}/ cache", std::string(kSegment) + "${home}/ cache"},
        {"${home}/a/./b", std::string(kSegment) + "${home}/a/./b"},
        {"${home}/..", std::string(kSegment) + "${home}/.."},
        {"${home}/C:", std::string(kSegment) + "${home}/C:"},
        {"${home}/a\xC2\xA0/b", std::string(kSegment) + "${home}/a\xC2\xA0/b"},
    };
    // An empty expected error means the template must parse; for refusals, ASSERT stops the test
    // before error() is read on a value that parsed.
    for (const Case& c : cases) {
        auto parsed = parse_root_template(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(parsed.has_value()) << c.text << ": " << (parsed ? "" : parsed.error());
        } else {
            ASSERT_FALSE(parsed.has_value()) << c.text;
            EXPECT_EQ(parsed.error(), c.error);
        }
    }
}

// Segments exclude the variable and the separators; a bare variable yields an empty segment list.
TEST(RootTemplate, SplitsVariableAndSegments) {
    auto parsed = parse_root_template("${local_app_data}/Microsoft/Windows/WER/ReportQueue");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->variable, ControlledVariable::LocalAppData);
    EXPECT_EQ(parsed->segments, (std::vector<std::string>{"Microsoft", "Windows", "WER", "ReportQueue"}));
    EXPECT_TRUE(parse_root_template("${home}")->segments.empty());
}

// Home and Temp exist on all three platforms. The four application-data and program variables
// exist only on Windows, SystemRoot exists on macOS and Windows but not on Linux, and the three
// library variables exist only on macOS.
TEST(RootTemplate, VariablesPerPlatform) {
    using enum ControlledVariable;
    for (auto v : {Home, Temp}) {
        for (auto p : {SourcePlatform::Macos, SourcePlatform::Windows, SourcePlatform::Linux}) {
            EXPECT_TRUE(controlled_variable_available_on(v, p));
        }
    }
    for (auto v : {LocalAppData, RoamingAppData, ProgramFiles, ProgramData}) {
        EXPECT_TRUE(controlled_variable_available_on(v, SourcePlatform::Windows));
        EXPECT_FALSE(controlled_variable_available_on(v, SourcePlatform::Macos));
        EXPECT_FALSE(controlled_variable_available_on(v, SourcePlatform::Linux));
    }
    EXPECT_TRUE(controlled_variable_available_on(SystemRoot, SourcePlatform::Macos));
    EXPECT_TRUE(controlled_variable_available_on(SystemRoot, SourcePlatform::Windows));
    EXPECT_FALSE(controlled_variable_available_on(SystemRoot, SourcePlatform::Linux));
    for (auto v : {UserLibrary, ApplicationSupport, DarwinUserCache}) {
        EXPECT_TRUE(controlled_variable_available_on(v, SourcePlatform::Macos));
        EXPECT_FALSE(controlled_variable_available_on(v, SourcePlatform::Windows));
        EXPECT_FALSE(controlled_variable_available_on(v, SourcePlatform::Linux));
    }
}

// match_word returns an index that is cast to the enum; matching is exact and case-sensitive, so
// "highImpact" is accepted while "high_impact" and "Windows" are not. The error lists the allowed
// words, and a set of two words uses the "expected `a` or `b`" form.
TEST(SourceEnums, TextsRoundTripAndUnknownWordsListTheSet) {
    const auto category = util::match_word("container", kSourceCategoryWords);
    EXPECT_EQ(source_category_text(static_cast<SourceCategory>(category.value())), "container");
    EXPECT_EQ(static_cast<SourceRisk>(util::match_word("highImpact", kSourceRiskWords).value()), SourceRisk::HighImpact);
    EXPECT_EQ(util::match_word("high_impact", kSourceRiskWords).error().message,
              "unknown variant `high_impact`, expected one of `safe`, `recoverable`, `highImpact`");
    EXPECT_EQ(util::match_word("Windows", kSourcePlatformWords).error().message,
              "unknown variant `Windows`, expected one of `macos`, `windows`, `linux`");
    EXPECT_EQ(util::match_word("childdirectories", kDeclarativeRootKindWords).error().message,
              "unknown variant `childdirectories`, expected `static` or `childDirectories`");
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::rules
