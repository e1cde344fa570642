/*
 * Tests the readers of rustup's "toolchain list -v" and "override list" output, and the two
 * listing calls that run those commands through a scripted runner. The parameterised grammar cases
 * expect either the complete list or an invalidOutput refusal, never a partial list. The listing
 * tests then check the exact command each call builds and how each runner outcome maps to a
 * RustToolchainListingFailure.
 */
#include <gtest/gtest.h>

#include "core/cleanup/cleaners/rust_toolchains.hpp"
#include "rust_toolchains_fakes.hpp"

namespace sorrelbay::core::cleanup::cleaners::rust_toolchains {
namespace {

using namespace test_support;
using namespace std::chrono_literals;

// One grammar input with its expected result; PrintTo gives gtest the title, so a failing
// parameter is reported by name instead of by bytes.
struct ToolchainCase {
    const char* title;
    std::string output;
    // Empty with ok false: the listing fails with invalidOutput.
    bool ok;
    std::vector<InstalledRustToolchain> expected;

    friend void PrintTo(const ToolchainCase& c, std::ostream* os) { *os << c.title; }
};

class ToolchainListGrammar : public ::testing::TestWithParam<ToolchainCase> {};

// The parsed vector is compared whole, so entry order and both flags of every entry must match.
TEST_P(ToolchainListGrammar, ParsesOrRefusesTheWholeListing) {
    const auto& c = GetParam();
    const auto parsed = parse_installed_rust_toolchains(c.output);
    if (!c.ok) {
        ASSERT_FALSE(parsed.has_value()) << c.title;
        EXPECT_EQ(parsed.error(), RustToolchainListingFailure::invalidOutput) << c.title;
        return;
    }
    ASSERT_TRUE(parsed.has_value()) << c.title;
    EXPECT_EQ(*parsed, c.expected) << c.title;
}

// Builds the expected entry with the same absolute path that abs_text writes into the listing
// line, so the parsed path must come through unchanged.
InstalledRustToolchain tc(const std::string& name, bool is_default = false, bool is_active = false) {
    return {name, abs_path(name), is_default, is_active};
}

// Accepted lines hold a name, optional parenthesised comma-separated flags and an absolute path,
// separated by spaces or a tab; CR, blank lines and leading spaces are dropped. Only the exact
// words "default" and "active" set the flags. A line with no path, unclosed flags, a relative
// second word or a name starting with "-" refuses the whole listing.
INSTANTIATE_TEST_SUITE_P(
    Lines, ToolchainListGrammar,
    ::testing::Values(
        ToolchainCase{"both marks", "alpha (active, default) " + abs_text("alpha") + "\n", true, {tc("alpha", true, true)}},
        ToolchainCase{"no marks", "beta " + abs_text("beta"), true, {tc("beta")}},
        ToolchainCase{"crlf and blank lines",
                      "\r\n  alpha (default) " + abs_text("alpha") + "\r\n\r\nbeta\t" + abs_text("beta") + "\r\n",
                      true,
                      {tc("alpha", true), tc("beta")}},
        ToolchainCase{"flags trimmed", "gamma ( default , active ) " + abs_text("gamma"), true,
                      {tc("gamma", true, true)}},
        ToolchainCase{"flags case-sensitive, others ignored", "gamma (Default, custom) " + abs_text("gamma"), true,
                      {tc("gamma")}},
        ToolchainCase{"empty output", "", true, {}},
        ToolchainCase{"the empty-store message is not a toolchain", "no installed toolchains\n", true, {}},
        ToolchainCase{"the empty-store message with CRLF and padding", "  no installed toolchains  \r\n", true, {}},
        ToolchainCase{"only a name", "alpha\n", false, {}},
        ToolchainCase{"unclosed flags", "delta (default " + abs_text("delta"), false, {}},
        ToolchainCase{"nothing after the flags", "delta (default)\n", false, {}},
        ToolchainCase{"a relative path is garbage", "error: could not read the settings file\n", false, {}},
        ToolchainCase{"a name that reads as an option", "--help " + abs_text("x") + "\n", false, {}},
        ToolchainCase{"one bad line spoils the listing",
                      "alpha " + abs_text("alpha") + "\nwarning\n", false, {}}));

// Splitting keeps empty pieces: the ",," yields an empty string in the set, and each piece is
// trimmed, so " default " becomes "default".
TEST(ToolchainFlags, SplitAndTrimmed) {
    std::set<std::string> flags;
    insert_toolchain_flags_into_set(" default ,active,, x ", flags);
    EXPECT_EQ(flags, (std::set<std::string>{"", "active", "default", "x"}));
}

// Each line gives its last word whether it is separated by spaces or a tab, so a path holding a
// space still yields "gamma". Both lines holding "no overrides" add nothing, and names collect
// into the set across calls, so the repeated "beta" appears once.
TEST(OverrideList, LastWordOfEachLine) {
    std::set<std::string> names;
    collect_override_toolchain_names("no overrides\n", names);
    EXPECT_TRUE(names.empty());
    collect_override_toolchain_names(
        "D:\\my project  gamma\r\n/home/u/p\tbeta\n\n  there are no overrides here  \nalpha\nbeta x beta\n", names);
    EXPECT_EQ(names, (std::set<std::string>{"alpha", "beta", "gamma"}));
}

// Both listings run against the same scripted rustup and are answered by command identifier, so
// the two calls can be checked side by side.
TEST(RustupListings, RunTheKnownCommandsWithRustupsVariables) {
    ScriptedRustup rustup;
    rustup.on("rustup.toolchain-list", ran(toolchain_line("alpha", "default")));
    rustup.on("rustup.override-list", ran("/p  beta\n"));
    platform::FileIdentity identity;
    identity.path = abs_path("rustup");
    const auto listed = list_installed_rust_toolchains(identity, util::never_cancelled(), rustup.runner());
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(*listed, (std::vector<InstalledRustToolchain>{tc("alpha", true)}));
    const auto overrides = list_toolchain_overrides(identity, util::never_cancelled(), rustup.runner());
    ASSERT_TRUE(overrides.has_value());
    EXPECT_EQ(*overrides, (std::set<std::string>{"beta"}));

    // Each listing runs exactly one command, in the order called above.
    ASSERT_EQ(rustup.calls.size(), 2u);
    // Every command runs in an isolated environment with only these three rustup variables passed
    // through, a 30 s timeout, and output caps of 2 MiB on stdout and 256 KiB on stderr.
    const std::vector<std::string> variables = {"RUSTUP_HOME", "CARGO_HOME", "RUSTUP_TOOLCHAIN"};
    EXPECT_EQ(rustup.calls[0].arguments, (std::vector<std::string>{"toolchain", "list", "-v"}));
    EXPECT_EQ(rustup.calls[1].arguments, (std::vector<std::string>{"override", "list"}));
    for (const auto& call : rustup.calls) {
        EXPECT_EQ(call.environment, platform::CommandEnvironmentPolicy::isolated);
        EXPECT_EQ(call.passthrough_variables, variables);
        EXPECT_EQ(call.limits.timeout, 30s);
        EXPECT_EQ(call.limits.max_stdout_bytes, 2097152u);
        EXPECT_EQ(call.limits.max_stderr_bytes, 262144u);
        EXPECT_EQ(call.executable.path, identity.path);
    }
}

// Cancellation keeps its own kind; a timeout, the output cap, a changed executable or any non-zero
// exit all become commandFailed, even when stdout would have parsed.
TEST(RustupListings, CommandOutcomesMapToFailureKinds) {
    struct Case {
        const char* title;
        RunOutcome outcome;
        std::optional<RustToolchainListingFailure> expected;
    };
    const std::string good = toolchain_line("alpha");
    const Case cases[] = {
        {"cancelled", runner_error(ControlledCommandError::Cancelled), RustToolchainListingFailure::cancelled},
        {"timed out", runner_error(ControlledCommandError::TimedOut), RustToolchainListingFailure::commandFailed},
        {"output cap", runner_error(ControlledCommandError::OutputLimitExceeded),
         RustToolchainListingFailure::commandFailed},
        {"changed executable", runner_error(ControlledCommandError::ExecutableChanged),
         RustToolchainListingFailure::commandFailed},
        {"exit 1 with good output", exited(1, good), RustToolchainListingFailure::commandFailed},
        {"invalid UTF-8", ran("alpha " + abs_text("alpha") + "\xff\n"), RustToolchainListingFailure::invalidOutput},
        {"good", ran(good), std::nullopt},
    };
    // Each outcome is fed to both listings; the good toolchain line also reads as override output,
    // its last word being the path.
    for (const auto& c : cases) {
        for (const bool overrides : {false, true}) {
            ScriptedRustup rustup;
            rustup.on("rustup.toolchain-list", c.outcome);
            rustup.on("rustup.override-list", c.outcome);
            platform::FileIdentity identity;
            std::optional<RustToolchainListingFailure> failure;
            if (overrides) {
                const auto got = list_toolchain_overrides(identity, util::never_cancelled(), rustup.runner());
                if (!got) failure = got.error();
            } else {
                const auto got = list_installed_rust_toolchains(identity, util::never_cancelled(), rustup.runner());
                if (!got) failure = got.error();
            }
            // The override rule itself cannot fail: only bytes that are not UTF-8 make its output invalid.
            EXPECT_EQ(failure, c.expected) << c.title << " overrides=" << overrides;
        }
    }
}

// Each reason text is the enumerator's own name.
TEST(RustupListings, FailureReasonTexts) {
    EXPECT_EQ(rust_toolchain_listing_failure_reason(RustToolchainListingFailure::cancelled), "cancelled");
    EXPECT_EQ(rust_toolchain_listing_failure_reason(RustToolchainListingFailure::commandFailed), "commandFailed");
    EXPECT_EQ(rust_toolchain_listing_failure_reason(RustToolchainListingFailure::invalidOutput), "invalidOutput");
    EXPECT_EQ(rust_toolchain_listing_failure_reason(RustToolchainListingFailure::projectContextUnavailable),
              "projectContextUnavailable");
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::cleaners::rust_toolchains
