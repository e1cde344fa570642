/*
 * Checks run_parsed_command_line, which takes a parsed Cli through start-up to an exit code, with
 * every outside service replaced by a recording fake. The steps run in a fixed order. The
 * application data directory is resolved, storage paths are configured and the cancellation
 * handler is installed. Then NO_COLOR is read, stdout is asked whether it is a terminal, and the
 * clean command runs and its outcome is written. A failure in any of the first three steps writes
 * one error report with exit code 3 and runs nothing later. The colour tests check
 * resolve_use_color's decision table and how an empty NO_COLOR is detected.
 */
#include "cli/startup.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/color_choice.hpp"
#include "cli/interrupt/cancellation_handler.hpp"
#include "platform/environment.hpp"
#include "support/sandbox.hpp"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace sorrelbay::cli {
namespace {

// Start-up with every outside call faked and recorded in order.
struct FakeWorld {
    // Names each fake call in order, for comparison with the expected sequence.
    std::vector<std::string> trace;
    std::vector<std::pair<OutputStream, std::string>> written;
    // Each optional failure, when set, makes its step fail with that value.
    std::optional<platform::PlatformError> folder_failure;
    // Set to a relative path to reach the check that the directory is absolute.
    std::filesystem::path base = test::sandbox_root() / "LocalAppData";
    std::optional<std::string> configure_failure;
    std::optional<std::string> install_failure;
    bool no_color = false;
    bool stdout_terminal = true;
    // Default outcome: a scan result whose human text is "report", with exit code 0.
    CommandOutcome outcome = CommandResult{"clean.scan", nlohmann::json::object(), "report", 0};
    // Copy of the state handed to the handler installer, used to show it shares cancellation with
    // the command's copy.
    std::optional<InterruptState> installed_state;
    std::optional<CommandContext> context;

    StartupServices services() {
        StartupServices s;
        s.resolve_application_data_directory =
            [this](std::string_view id) -> Result<platform::ApplicationDataDirectories, platform::PlatformError> {
            trace.push_back("resolve " + std::string(id));
            // The same directory, base/id, is returned for both roles.
            if (folder_failure) return Unexpected(*folder_failure);
            return platform::ApplicationDataDirectories{base / std::string(id), base / std::string(id)};
        };
        s.configure_storage_paths = [this](core::StoragePaths paths) -> core::CoreResult<void> {
            trace.push_back("configure");
            // The storage folders are data, cache and runtime under the application directory.
            EXPECT_EQ(paths.data, base / "app.sorrelbay.desktop" / "data");
            EXPECT_EQ(paths.cache, base / "app.sorrelbay.desktop" / "cache");
            EXPECT_EQ(paths.runtime, base / "app.sorrelbay.desktop" / "runtime");
            if (configure_failure)
                return Unexpected(core::CoreError(*configure_failure, core::CoreErrorCode::Unavailable));
            return {};
        };
        s.install_cancellation_handler = [this](const InterruptState& state) -> Result<void, std::string> {
            trace.push_back("install");
            // The state must not be cancelled yet when the handler is installed.
            EXPECT_FALSE(state.cancel_requested());
            installed_state = state;
            if (install_failure) return Unexpected(*install_failure);
            return {};
        };
        s.environment_variable_present = [this](std::string_view name) {
            trace.push_back("env " + std::string(name));
            // Answers for any name asked; the trace shows which name start-up queries.
            return no_color;
        };
        s.stdout_is_terminal = [this] {
            trace.push_back("stdout terminal");
            return stdout_terminal;
        };
        s.run_clean_command = [this](const CleanArgs&, const CommandContext& ctx) {
            trace.push_back("clean");
            // Keeps the context so tests can check what start-up derived from the command line.
            context = ctx;
            return outcome;
        };
        s.write = [this](OutputStream stream, std::string_view text) {
            written.emplace_back(stream, std::string(text));
        };
        return s;
    }

    // The services are rebuilt for each run, and each one captures this FakeWorld.
    std::uint8_t run(const Cli& cli) { return run_parsed_command_line(cli, services()); }
};

Cli command_line(OutputFormat format = OutputFormat::Human, ColorMode color = ColorMode::Auto) {
    Cli cli;
    cli.format = format;
    cli.color = color;
    cli.command = CleanArgs{};
    return cli;
}

using Trace = std::vector<std::string>;
using Written = std::vector<std::pair<OutputStream, std::string>>;

TEST(Startup, StepsRunInTheFixedOrder) {
    FakeWorld world;
    EXPECT_EQ(world.run(command_line()), 0);
    // Colour is decided after the handler is installed, and the terminal is asked because human
    // output in Auto mode depends on it.
    EXPECT_EQ(world.trace, (Trace{"resolve app.sorrelbay.desktop", "configure", "install", "env NO_COLOR",
                                  "stdout terminal", "clean"}));
    // The human text goes to stdout with one line feed added.
    EXPECT_EQ(world.written, (Written{{OutputStream::Stdout, "report\n"}}));
}

TEST(Startup, ContextCarriesTheCommandLineAndTheInstalledInterruptState) {
    FakeWorld world;
    Cli cli = command_line(OutputFormat::Human, ColorMode::Always);
    cli.include_full_paths = true;
    cli.no_progress = true;
    world.run(cli);
    ASSERT_TRUE(world.context && world.installed_state);
    EXPECT_EQ(world.context->format, OutputFormat::Human);
    // Always gives colour for the human format, whatever the terminal answer.
    EXPECT_TRUE(world.context->use_color);
    EXPECT_TRUE(world.context->include_full_paths);
    // no_progress becomes show_progress false.
    EXPECT_FALSE(world.context->show_progress);
    // The interrupt thread's copy and the command's are one state.
    world.installed_state->handle_interrupt();
    EXPECT_TRUE(world.context->interrupt.cancel_requested());

    FakeWorld defaults;
    // Jsonl overrides Always, so there is no colour; progress and short paths keep their defaults.
    defaults.run(command_line(OutputFormat::Jsonl, ColorMode::Always));
    ASSERT_TRUE(defaults.context);
    EXPECT_FALSE(defaults.context->use_color);
    EXPECT_TRUE(defaults.context->show_progress);
    EXPECT_FALSE(defaults.context->include_full_paths);
}

TEST(Startup, FolderLookupFailureIsOneErrorReportAndNothingElseRuns) {
    FakeWorld world;
    world.folder_failure = platform::PlatformError("Windows local application data is unavailable",
                                                   platform::PlatformErrorCode::InvalidPath);
    // Exit code 3 and a JSON error on stdout, with colour Always making no difference.
    EXPECT_EQ(world.run(command_line(OutputFormat::Json, ColorMode::Always)), 3);
    EXPECT_EQ(world.trace, (Trace{"resolve app.sorrelbay.desktop"}));
    EXPECT_EQ(world.written,
              (Written{{OutputStream::Stdout,
                        "{\"error\":{\"code\":3,\"message\":\"Windows local application data is unavailable\"},"
                        "\"schemaVersion\":\"1.0\"}\n"}}));

    FakeWorld human;
    human.folder_failure = world.folder_failure;
    // The human form of the same failure goes to stderr.
    EXPECT_EQ(human.run(command_line(OutputFormat::Human, ColorMode::Always)), 3);
    EXPECT_EQ(
        human.written,
        (Written{{OutputStream::Stderr, "SorrelBay CLI failed: Windows local application data is unavailable\n"}}));
}

TEST(Startup, StoragePathFailures) {
    FakeWorld relative;
    // A relative base makes the resolved directory relative.
    relative.base = "relative";
    EXPECT_EQ(relative.run(command_line(OutputFormat::Jsonl)), 3);
    // The check comes before configure, so configure is never called.
    EXPECT_EQ(relative.trace, (Trace{"resolve app.sorrelbay.desktop"}));
    EXPECT_EQ(relative.written,
              (Written{{OutputStream::Stdout,
                        "{\"error\":{\"code\":3,\"message\":\"application data directory must be absolute\"},"
                        "\"schemaVersion\":\"1.0\",\"type\":\"error\"}\n"}}));

    FakeWorld configure;
    configure.configure_failure = "failed to configure application storage paths";
    EXPECT_EQ(configure.run(command_line()), 3);
    // The configure failure message is reported unchanged.
    EXPECT_EQ(configure.trace, (Trace{"resolve app.sorrelbay.desktop", "configure"}));
    EXPECT_EQ(
        configure.written,
        (Written{{OutputStream::Stderr, "SorrelBay CLI failed: failed to configure application storage paths\n"}}));
}

TEST(Startup, HandlerFailureStopsBeforeColourAndTheCommand) {
    FakeWorld world;
    // The fake fails with the shared failure text, so the expected message is the installer prefix
    // followed by that text.
    world.install_failure = std::string(kCancellationHandlerFailure);
    EXPECT_EQ(world.run(command_line(OutputFormat::Json)), 3);
    // NO_COLOR, the terminal and the command are never reached after this failure.
    EXPECT_EQ(world.trace, (Trace{"resolve app.sorrelbay.desktop", "configure", "install"}));
    EXPECT_EQ(
        world.written,
        (Written{{OutputStream::Stdout,
                  "{\"error\":{\"code\":3,\"message\":\"failed to install the cancellation handler: Ctrl-C error: "
                  "Unexpected system error\"},\"schemaVersion\":\"1.0\"}\n"}}));
}

TEST(Startup, CommandErrorsAndResultsKeepTheirExitCodes) {
    FakeWorld busy;
    // A command error keeps its own code, 5, and is rendered as a JSONL error.
    busy.outcome = Unexpected(CliError{"another SorrelBay operation is already running; requested=cleanup_scan", 5});
    EXPECT_EQ(busy.run(command_line(OutputFormat::Jsonl)), 5);
    EXPECT_EQ(busy.written.at(0).second,
              "{\"error\":{\"code\":5,\"message\":\"another SorrelBay operation is already running; "
              "requested=cleanup_scan\"},\"schemaVersion\":\"1.0\",\"type\":\"error\"}\n");

    FakeWorld failed_items;
    // A result with code 8 is rendered as a result, not turned into an error, and its path value
    // is shortened.
    failed_items.outcome = CommandResult{"clean.apply", nlohmann::json::object({{"path", "\\\\?\\C:\\x"}}), "done", 8};
    EXPECT_EQ(failed_items.run(command_line(OutputFormat::Json)), 8);
    // The human text "done" does not appear in the JSON.
    EXPECT_EQ(failed_items.written.at(0).second,
              "{\n  \"command\": \"clean.apply\",\n  \"data\": {\n    \"path\": \"C:\\\\x\"\n  },\n"
              "  \"schemaVersion\": \"1.0\"\n}\n");
}

TEST(ColorChoice, DecisionTable) {
    struct Case {
        OutputFormat format;
        ColorMode mode;
        bool no_color;
        bool terminal;
        bool expected;
    };
    // Each row gives format, colour mode, NO_COLOR presence, the terminal answer and the expected
    // decision.
    const Case cases[] = {
        {OutputFormat::Human, ColorMode::Auto, false, true, true},
        {OutputFormat::Human, ColorMode::Auto, false, false, false},  // stdout redirected
        {OutputFormat::Human, ColorMode::Always, false, false, true},
        {OutputFormat::Human, ColorMode::Never, false, true, false},
        {OutputFormat::Human, ColorMode::Always, true, true, false},  // NO_COLOR wins
        {OutputFormat::Human, ColorMode::Auto, true, true, false},
        {OutputFormat::Json, ColorMode::Always, false, true, false},  // machine formats never paint
        {OutputFormat::Jsonl, ColorMode::Always, false, true, false},
        {OutputFormat::Json, ColorMode::Auto, false, true, false},
    };
    for (const Case& c : cases) {
        int asked = 0;
        // The predicate counts its calls so the test can check when the terminal is asked.
        const bool use = resolve_use_color(c.format, c.mode, c.no_color, [&] {
            ++asked;
            return c.terminal;
        });
        EXPECT_EQ(use, c.expected) << static_cast<int>(c.format) << static_cast<int>(c.mode) << c.no_color
                                   << c.terminal;
        // The terminal is asked only when auto decides for the human format.
        EXPECT_EQ(asked, (c.format == OutputFormat::Human && !c.no_color && c.mode == ColorMode::Auto) ? 1 : 0);
    }
}

TEST(ColorChoice, EmptyNoColorCountsAsPresent) {
    {
        // ScopedEnv restores the earlier value when it leaves scope, and nullptr unsets the
        // variable.
        const test::ScopedEnv unset(kNoColorVariable, nullptr);
        EXPECT_FALSE(platform::environment_variable_present(kNoColorVariable));
    }
    {
        const test::ScopedEnv empty(kNoColorVariable, "");
#if defined(_WIN32)
        // The C runtime's putenv removes a variable set to the empty text; the system keeps it.
        SetEnvironmentVariableW(L"NO_COLOR", L"");
#endif
        // Presence, not content, decides, so an empty value still counts.
        EXPECT_TRUE(platform::environment_variable_present(kNoColorVariable));
    }
    {
        const test::ScopedEnv set(kNoColorVariable, "1");
        EXPECT_TRUE(platform::environment_variable_present(kNoColorVariable));
    }
}

}  // namespace
}  // namespace sorrelbay::cli
