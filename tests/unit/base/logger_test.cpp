/*
 * Checks the process logger: exact line rendering with timestamp, padded level and target, and
 * colour codes placed around the level only. It also covers filter specs with level and
 * module-path directives, configuration from two environment variables and a terminal flag, and
 * lazy message building in SORRELBAY_LOG. A fixture swaps the process-wide configuration for one
 * whose sink appends to a shared vector, then puts the default back. The last tests fix
 * control-character escaping and the Event field builder.
 */
#include "base/logger.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/sandbox.hpp"

namespace sorrelbay::log {
namespace {

TEST(Logger, LineFormIsExact) {
    struct Case {
        std::uint64_t unix_ms;
        Level level;
        const char* expected;
    };
    // The millisecond count becomes a UTC ISO-8601 stamp with three fractional digits, e.g.
    // 1609459200123 gives 2021-01-01T00:00:00.123Z. Level names are padded to five characters, so
    // WARN and INFO carry a trailing space. The cases include a leap day and the last millisecond
    // of a day.
    const Case cases[] = {
        {0, Level::Error, "[1970-01-01T00:00:00.000Z ERROR sorrelbay_core::cleanup::scan] scan_started a=1\n"},
        {1609459200123, Level::Warn, "[2021-01-01T00:00:00.123Z WARN  sorrelbay_core::cleanup::scan] scan_started a=1\n"},
        {951782400999, Level::Info, "[2000-02-29T00:00:00.999Z INFO  sorrelbay_core::cleanup::scan] scan_started a=1\n"},
        {1609459199001, Level::Debug, "[2020-12-31T23:59:59.001Z DEBUG sorrelbay_core::cleanup::scan] scan_started a=1\n"},
        {86399999, Level::Trace, "[1970-01-01T23:59:59.999Z TRACE sorrelbay_core::cleanup::scan] scan_started a=1\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_line(c.unix_ms, c.level, "sorrelbay_core::cleanup::scan", "scan_started a=1", false),
                  c.expected);
    }
}

TEST(Logger, ColourWrapsOnlyTheLevel) {
    const std::string line = format_line(0, Level::Warn, "t", "m", true);
    // The padding space sits inside the coloured span, between the colour code and the reset.
    EXPECT_EQ(line, "[1970-01-01T00:00:00.000Z \x1b[33mWARN \x1b[0m t] m\n");
    EXPECT_EQ(format_line(0, Level::Warn, "t", "m", false).find('\x1b'), std::string::npos);
}

TEST(Logger, FilterByLevelAndTarget) {
    struct Case {
        const char* spec;
        Level level;
        const char* target;
        bool expected;
    };
    // Specs are comma-separated; a bare level sets the default, target=level sets a module path,
    // and a bare target allows every level for it. An empty or unusable spec falls back to errors
    // only, and a directive with an unknown level is dropped. Matching goes by whole path
    // segments, so sorrelbay_core does not cover sorrelbay_core_extra. Once a target directive
    // exists, other targets are off unless a default is given. The Level::Off row shows Off itself
    // is never enabled.
    const Case cases[] = {
        {"error", Level::Error, "sorrelbay_core::cleanup::scan", true},
        {"error", Level::Warn, "sorrelbay_core::cleanup::scan", false},
        {"warn", Level::Warn, "sorrelbay_platform::elevation", true},
        {"warn", Level::Error, "sorrelbay_platform::elevation", true},
        {"warn", Level::Info, "sorrelbay_platform::elevation", false},
        {"WARN", Level::Warn, "x", true},
        {"trace", Level::Trace, "x", true},
        {"off", Level::Error, "x", false},
        {"", Level::Error, "x", true},  // nothing usable: "error"
        {"", Level::Warn, "x", false},
        {"bogus=loud", Level::Error, "x", true},
        {"bogus=loud", Level::Warn, "bogus", false},
        // A target directive covers its module path and everything below it, nothing beside it.
        {"sorrelbay_core=debug", Level::Debug, "sorrelbay_core", true},
        {"sorrelbay_core=debug", Level::Debug, "sorrelbay_core::cleanup::scan", true},
        {"sorrelbay_core=debug", Level::Trace, "sorrelbay_core::cleanup::scan", false},
        {"sorrelbay_core=debug", Level::Error, "sorrelbay_core_extra", false},
        {"sorrelbay_core=debug", Level::Error, "sorrelbay_platform", false},  // only named targets
        {"sorrelbay_core", Level::Trace, "sorrelbay_core::history", true},    // a bare target: every level
        // The longest matching directive wins, in either order.
        {"info,sorrelbay_core::cleanup=trace", Level::Trace, "sorrelbay_core::cleanup::scan", true},
        {"info,sorrelbay_core::cleanup=trace", Level::Trace, "sorrelbay_core::history", false},
        {"info,sorrelbay_core::cleanup=trace", Level::Info, "sorrelbay_core::history", true},
        {"sorrelbay_core::cleanup=off,sorrelbay_core=trace", Level::Error, "sorrelbay_core::cleanup::scan", false},
        {"sorrelbay_core::cleanup=off,sorrelbay_core=trace", Level::Trace, "sorrelbay_core::history", true},
        {" warn , sorrelbay_core = debug ", Level::Debug, "sorrelbay_core::x", true},
        {" warn , sorrelbay_core = debug ", Level::Warn, "other", true},
        {"trace", Level::Off, "x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Filter::parse(c.spec).enabled(c.level, c.target), c.expected)
            << "spec \"" << c.spec << "\" level " << level_name(c.level) << " target " << c.target;
    }
    // max_level is the most verbose level any directive allows, Off when none allows anything.
    EXPECT_EQ(Filter::parse("error,a=trace").max_level(), Level::Trace);
    EXPECT_EQ(Filter::parse("off").max_level(), Level::Off);
}

TEST(Logger, ConfigurationFromTheEnvironment) {
    {
        // ScopedEnv sets a variable for its scope, or clears it with nullptr.
        test::ScopedEnv filter(kLogFilterVariable, nullptr);
        test::ScopedEnv style(kLogStyleVariable, nullptr);
        // The argument is the terminal flag: with no style variable set, colour follows it.
        const Config config = config_from_environment(false);
        EXPECT_TRUE(config.filter.enabled(Level::Error, "sorrelbay_core::x"));
        EXPECT_FALSE(config.filter.enabled(Level::Warn, "sorrelbay_core::x"));
        EXPECT_FALSE(config.color);
        EXPECT_TRUE(config_from_environment(true).color);  // automatic follows the terminal
    }
    {
        // "always" turns colour on even without a terminal.
        test::ScopedEnv filter(kLogFilterVariable, "warn");
        test::ScopedEnv style(kLogStyleVariable, "always");
        const Config config = config_from_environment(false);
        EXPECT_TRUE(config.filter.enabled(Level::Warn, "sorrelbay_core::x"));
        EXPECT_FALSE(config.filter.enabled(Level::Info, "sorrelbay_core::x"));
        EXPECT_TRUE(config.color);
    }
    {
        test::ScopedEnv filter(kLogFilterVariable, "sorrelbay_platform=info");
        // "never" turns colour off even on a terminal; the only directive names
        // sorrelbay_platform, so other targets print nothing, not even errors.
        test::ScopedEnv style(kLogStyleVariable, "never");
        const Config config = config_from_environment(true);
        EXPECT_TRUE(config.filter.enabled(Level::Info, "sorrelbay_platform::elevation"));
        EXPECT_FALSE(config.filter.enabled(Level::Error, "sorrelbay_core::x"));
        EXPECT_FALSE(config.color);
    }
    {
        // An unrecognised style value acts like the automatic one and follows the terminal flag.
        test::ScopedEnv style(kLogStyleVariable, "sometimes");
        EXPECT_FALSE(config_from_environment(false).color);
        EXPECT_TRUE(config_from_environment(true).color);
    }
}

// capture keeps no state of its own, so its lines live in this function-local static shared by
// every test.
std::vector<std::string>& captured() {
    static std::vector<std::string> lines;
    return lines;
}

void capture(std::string_view line) { captured().emplace_back(line); }

// A configuration whose lines go to `captured()`.
Config capturing(std::string_view filter) {
    Config config;
    config.filter = Filter::parse(filter);
    config.sink = &capture;
    return config;
}

// Routes the process logger into `captured()` for one test and restores it afterwards.
class CapturedLog : public ::testing::Test {
protected:
    void SetUp() override { captured().clear(); }
    // configure is process-wide, so the default Config is put back to stop later tests writing
    // into the vector.
    void TearDown() override {
        configure(Config{});
        captured().clear();
    }
};

TEST_F(CapturedLog, WritesEnabledEventsOnly) {
    configure(capturing("warn"));

    // Counts how often the message is built, to show the macro skips its message argument when the
    // level is off.
    int evaluated = 0;
    const auto message = [&] {
        ++evaluated;
        // A field value has its control characters escaped, so the newline in the path appears as
        // the two characters backslash and n.
        return Event("entry_skipped").field("path", "a\nb").raw("reason", "accessDenied").text();
    };
    SORRELBAY_LOG(Level::Info, "sorrelbay_core::cleanup::scan", message());
    EXPECT_EQ(evaluated, 0);  // a disabled level formats nothing
    SORRELBAY_LOG(Level::Warn, "sorrelbay_core::cleanup::scan", message());
    EXPECT_EQ(evaluated, 1);

    ASSERT_EQ(captured().size(), 1u);
    // Only the timestamp is matched loosely; level padding, target, escaped field and trailing
    // newline are fixed.
    const std::regex form(
        R"(\[\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z WARN  sorrelbay_core::cleanup::scan\] )"
        R"(entry_skipped path=a\\nb reason=accessDenied\n)");
    EXPECT_TRUE(std::regex_match(captured()[0], form)) << captured()[0];
}

TEST_F(CapturedLog, DefaultConfigurationShowsErrorsOnly) {
    // A default Config with only the sink replaced keeps the errors-only filter.
    Config defaults;
    defaults.sink = &capture;
    configure(defaults);
    SORRELBAY_LOG(Level::Warn, "sorrelbay_core::x", Event("hidden").text());
    SORRELBAY_LOG(Level::Error, "sorrelbay_core::x", Event("shown").text());
    ASSERT_EQ(captured().size(), 1u);
    EXPECT_NE(captured()[0].find(" ERROR sorrelbay_core::x] shown\n"), std::string::npos);
}

TEST(Logger, EscapeControl) {
    using namespace std::string_literals;
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"plain text", "plain text"},
        {"line\nforged", "line\\nforged"},
        {"a\r\tb", "a\\r\\tb"},
        {"\x1b[2Kgone", "\\u{1b}[2Kgone"},
        {"nul\0in"s, "nul\\u{00}in"},
        {"del\x7f", "del\\u{7f}"},
        {"c1 \xC2\x85 \xC2\x9B", "c1 \\u{85} \\u{9b}"},
        {"nbsp \xC2\xA0 caf\xC3\xA9", "nbsp \xC2\xA0 caf\xC3\xA9"},
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_control(c.input), c.expected) << c.input;
}

TEST(Logger, EventFields) {
    // Fields follow the event name in call order, separated by single spaces. Integers of every
    // width print in full decimal and booleans as true or false.
    const std::string text = Event("cleanup_started")
                                 .field("operation_id", "op-1")
                                 .field("count", std::uint64_t{18446744073709551615ULL})
                                 .field("delta", std::int64_t{-3})
                                 .field("small", std::uint32_t{7})
                                 .field("dry_run", true)
                                 .field("path", std::string("C:\\x\n"))
                                 .raw("reason", "userCancelled")
                                 .text();
    EXPECT_EQ(text,
              "cleanup_started operation_id=op-1 count=18446744073709551615 delta=-3 small=7 dry_run=true "
              "path=C:\\x\\n reason=userCancelled");
}

}  // namespace
}  // namespace sorrelbay::log
