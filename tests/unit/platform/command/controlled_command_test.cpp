/*
 * Runs a helper program through run_controlled_command and execute_controlled_command, telling it
 * by its first argument what to do: sleep, start a grandchild, write output, print its arguments
 * or environment, or exit with a code. Every run test builds its command with command_for, which
 * pins the helper's file identity, picks the isolated environment and sets generous caps and
 * time-out, then changes only the field under test. A failed run comes back as the error side of
 * the result and is compared with a ControlledCommandError; a successful one exposes the exit
 * code, the captured output and byte counts. The logging test sends the global logger into a
 * mutex-guarded line buffer and restores the default configuration afterwards. The last tests call
 * file-identity capture, the known-command table and Windows command-line quoting directly.
 */
#include "platform/command/controlled_command.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/logger.hpp"
#include "support/sandbox.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace sorrelbay::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The helper program as this process sees it (under Wine the build tree lies on drive Z:).
fs::path child_program() {
    // The helper's path is a build-time string. On Windows a path starting with '/' gets
    // backslashes and a Z: prefix, so /b/child becomes Z:\b\child; any other path is used as
    // given.
    std::string text = SORRELBAY_TEST_CHILD;
#if defined(_WIN32)
    if (!text.empty() && text[0] == '/') {
        for (char& c : text) c = c == '/' ? '\\' : c;
        text = "Z:" + text;
    }
#endif
    return fs::path(text);
}

// The defaults are a 120 s time-out and 1 << 20 = 1048576 bytes on each stream, so only tests that
// pass tighter values reach a limit.
ControlledCommand command_for(std::vector<std::string> arguments, std::chrono::nanoseconds timeout = 120s,
                              std::uint64_t stdout_cap = 1 << 20, std::uint64_t stderr_cap = 1 << 20) {
    ControlledCommand command;
    command.command_id = "test.child";
    auto identity = capture_file_identity(child_program());
    // A failed capture records a test failure but still returns the command with a default
    // executable, so the run fails later instead of the test stopping here.
    EXPECT_TRUE(identity.has_value()) << child_program();
    if (identity) command.executable = *identity;
    command.arguments = std::move(arguments);
    command.environment = CommandEnvironmentPolicy::isolated;
    // The order is stdout cap, stderr cap, time-out.
    command.limits = {stdout_cap, stderr_cap, timeout};
    // Keeps cancellation out of the run unless a test replaces this field.
    command.cancellation = util::never_cancelled();
    return command;
}

std::uint64_t ms_since(Clock::time_point start) {
    // Whole milliseconds on the steady clock, truncated toward zero, so wall-clock changes cannot
    // skew the elapsed-time checks.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Whether a process is still alive, waiting up to a minute for it to go (only a hang waits long).
bool process_still_alive(long pid) {
#if defined(_WIN32)
    // If the process cannot be opened, because it is gone or not accessible, it counts as not
    // alive. Otherwise its handle becomes signalled when it ends, and 60000 ms without that counts
    // as alive.
    HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!h) return false;
    const bool alive = WaitForSingleObject(h, 60000) != WAIT_OBJECT_0;
    CloseHandle(h);
    return alive;
#else
    // 6000 polls 10 ms apart give the same one-minute bound. A missing or unreadable stat file
    // means the process is gone.
    for (int i = 0; i < 6000; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return false;
        // A zombie waits only for its new parent to reap it: it no longer runs.
        const auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
#endif
}

TEST(ControlledCommand, TimeOutEndsTheChildAndItsGrandchildPromptly) {
    test::TempDir tmp;
    const fs::path pid_file = tmp.path() / "grandchild.pid";
    // The child must have started its grandchild before the time-out ends it: on a busy machine
    // (most of all under Wine) that can take longer than the first time-out, so a run whose
    // grandchild never started is repeated with a longer one.
    long grandchild = 0;
    for (const auto timeout : {1500ms, 10000ms, 60000ms}) {
        // Clearing the file first means a zero read below comes from this attempt, not from a
        // leftover of the previous one.
        std::filesystem::remove(pid_file);
        auto command = command_for({"spawn-and-sleep", pid_file.string(), "600000"}, timeout);
        const auto start = Clock::now();
        const auto result = run_controlled_command(command);
        const auto elapsed = ms_since(start);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), ControlledCommandError::TimedOut);
        // The runner must not give up before the time-out has passed.
        EXPECT_GE(elapsed, static_cast<std::uint64_t>(timeout.count()));
        // Far below the grandchild's sleep: the time-out ended the run, not the grandchild's own end.
        EXPECT_LT(elapsed, 300000u);
        // A missing or empty file leaves grandchild at 0, so the loop retries with the next,
        // longer time-out.
        std::ifstream(pid_file) >> grandchild;
        if (grandchild > 0) break;
    }
    // All three attempts ran without a grandchild pid, which ends the test here.
    ASSERT_GT(grandchild, 0);
    // process_still_alive waits up to a minute, so a grandchild that was signalled but takes a
    // moment to exit still passes.
    EXPECT_FALSE(process_still_alive(grandchild));
#if !defined(_WIN32)
    // Kills a survivor so a failed check does not leave a ten-minute (600000 ms) sleeper behind.
    if (process_still_alive(grandchild)) ::kill(static_cast<pid_t>(grandchild), SIGKILL);
#endif
}

#if !defined(_WIN32)
// POSIX only, because the grandchild escapes by leaving the process group. With a 500 ms time-out,
// only a bounded wait for the pipes keeps the run short.
TEST(ControlledCommand, WaitForOutputAfterAKillIsBounded) {
    // The grandchild leaves the process group and keeps the output pipes open.
    test::TempDir tmp;
    const fs::path pid_file = tmp.path() / "escaped.pid";
    auto command = command_for({"escape-and-sleep", pid_file.string(), "600000"}, 500ms);
    const auto start = Clock::now();
    const auto result = run_controlled_command(command);
    const auto elapsed = ms_since(start);
    long escaped = 0;
    std::ifstream(pid_file) >> escaped;
    // Killed before the asserts, so an assertion failure cannot return early and leave the escaped
    // process running.
    if (escaped > 0) ::kill(static_cast<pid_t>(escaped), SIGKILL);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), ControlledCommandError::TimedOut);
    // Far below the escaped grandchild's sleep: the wait for its output gave up.
    EXPECT_LT(elapsed, 300000u);
}
#endif

TEST(ControlledCommand, CancellationDuringTheRunEndsItPromptly) {
    auto flag = util::make_cancel_flag();
    // The 900 s time-out is far beyond the test's bound, so only cancellation can end this run
    // early.
    auto command = command_for({"sleep", "600000"}, 900s);
    command.cancellation = util::cancellation_from_flag(flag);
    // Sets the flag from another thread 300 ms in, while run_controlled_command is still blocked
    // on the child.
    std::thread canceller([flag] {
        std::this_thread::sleep_for(300ms);
        flag->store(true);
    });
    const auto start = Clock::now();
    const auto result = run_controlled_command(command);
    // Joined before any ASSERT can return early; destroying a joinable std::thread would call
    // std::terminate.
    canceller.join();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), ControlledCommandError::Cancelled);
    EXPECT_LT(ms_since(start), 300000u);  // far below the child's sleep

    // A cancellation that is already true when the run starts must also give Cancelled.
    command.cancellation = [] { return true; };
    const auto before = run_controlled_command(command);
    ASSERT_FALSE(before.has_value());
    EXPECT_EQ(before.error(), ControlledCommandError::Cancelled);
}

TEST(ControlledCommand, OutputCapsKeepExactlyTheCapAndRefuseOneByteMore) {
    // Caps are inclusive. Exactly 100000 bytes under a 100000-byte cap come back in full, while
    // 100001 fail the whole run rather than being truncated.
    const auto exact = run_controlled_command(command_for({"stdout", "100000", "0"}, 120s, 100000));
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(exact->stdout_data, std::string(100000, 'a'));
    EXPECT_EQ(exact->exit_code, 0);

    const auto over = run_controlled_command(command_for({"stdout", "100001", "0"}, 120s, 100000));
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), ControlledCommandError::OutputLimitExceeded);

    // A zero stderr cap makes a single stderr byte an error; the 100-byte stdout cap is never
    // reached.
    const auto stderr_zero = run_controlled_command(command_for({"stderr", "1", "0"}, 120s, 100, 0));
    ASSERT_FALSE(stderr_zero.has_value());
    EXPECT_EQ(stderr_zero.error(), ControlledCommandError::OutputLimitExceeded);

    // Exactly at the 5000-byte stderr cap is accepted, and stderr_bytes reports the count while
    // stdout stays empty.
    const auto counted = run_controlled_command(command_for({"stderr", "5000", "0"}, 120s, 100, 5000));
    ASSERT_TRUE(counted.has_value());
    EXPECT_EQ(counted->stderr_bytes, 5000u);
    EXPECT_TRUE(counted->stdout_data.empty());
}

TEST(ControlledCommand, ChildThatKeepsWritingIsStoppedAtTheCap) {
    // Only the cap can end this run before its time-out, which would report TimedOut.
    const auto result = run_controlled_command(command_for({"flood"}, 600s, 4096));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), ControlledCommandError::OutputLimitExceeded);
}

TEST(ControlledCommand, ChildThatIgnoresItsInputDoesNotHang) {
    // A child left waiting for input would end in the time-out instead.
    const auto result = run_controlled_command(command_for({"read-stdin"}, 300s));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->stdout_data, "0");
}

TEST(ControlledCommand, ArgumentWithNulIsNeverPassed) {
    // The length-taking constructor keeps the embedded NUL. A NUL-terminated argument vector
    // cannot carry it, and the test requires SpawnFailed.
    const auto result = run_controlled_command(command_for({"args", std::string("a\0b", 3)}));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), ControlledCommandError::SpawnFailed);
}

TEST(ControlledCommand, NonZeroExitIsAnOutputNotAnError) {
    // With true as the second argument, the logging test shows the failure event moving to DEBUG;
    // a non-zero exit still comes back as a successful result.
    const auto result = execute_controlled_command(command_for({"exit", "3"}), true);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->exit_code, 3);
}

TEST(ControlledCommand, ArgumentsReachTheChildUnchanged) {
    // The cases cover quoting: empty, spaces, embedded quotes, a trailing backslash, backslashes
    // before a quote, a tab and non-ASCII text.
    const std::vector<std::string> tricky = {"plain", "with space", "", "quote\"inside", "tail\\",
                                             "back\\\\\"slash", "tab\there", "ünïcode"};
    std::vector<std::string> arguments = {"args"};
    arguments.insert(arguments.end(), tricky.begin(), tricky.end());
    const auto result = run_controlled_command(command_for(arguments));
    ASSERT_TRUE(result.has_value());
    std::string expected;
    // The helper's output is expected as each argument in brackets on its own line, so the empty
    // one shows as "[]".
    for (const auto& a : tricky) expected += "[" + a + "]\n";
#if defined(_WIN32)
    // The child's narrow arguments pass through its code page; compare the ASCII ones only.
    expected.clear();
    for (const auto& a : tricky) {
        if (a != "ünïcode") expected += "[" + a + "]\n";
    }
    // The non-ASCII argument is last, so leaving it out of the expected text still gives an exact
    // prefix to compare.
    const auto got = result->stdout_data.substr(0, expected.size());
    EXPECT_EQ(got, expected);
#else
    EXPECT_EQ(result->stdout_data, expected);
#endif
}

TEST(ControlledCommand, IsolatedChildSeesOnlyTheAllowList) {
    // Both variables are set in this process for the test's scope; the isolated child must see
    // neither the secret nor this PATH value.
    test::ScopedEnv path("PATH", "/should/not/pass");
    test::ScopedEnv secret("SORRELBAY_TEST_SECRET", "leak");
    const auto isolated = run_controlled_command(command_for({"env"}));
    ASSERT_TRUE(isolated.has_value());
    EXPECT_EQ(isolated->stdout_data.find("SORRELBAY_TEST_SECRET"), std::string::npos);
    EXPECT_EQ(isolated->stdout_data.find("/should/not/pass"), std::string::npos);
#if defined(_WIN32)
    EXPECT_NE(isolated->stdout_data.find("USERPROFILE="), std::string::npos);
#else
    // HOME, like USERPROFILE on Windows, must still reach an isolated child.
    EXPECT_NE(isolated->stdout_data.find("HOME="), std::string::npos);
    std::error_code ec;
    // The isolated child must report the canonical form of this process's TMPDIR as its working
    // directory, matched as a whole cwd= line.
    const auto tmpdir = fs::canonical(std::getenv("TMPDIR"), ec);
    EXPECT_NE(isolated->stdout_data.find("cwd=" + tmpdir.string() + "\n"), std::string::npos);
#endif

    auto command = command_for({"env"});
    // With inherit the same secret reaches the child, which shows that its absence above comes
    // from the policy.
    command.environment = CommandEnvironmentPolicy::inherit;
    const auto inherited = run_controlled_command(command);
    ASSERT_TRUE(inherited.has_value());
    EXPECT_NE(inherited->stdout_data.find("SORRELBAY_TEST_SECRET=leak"), std::string::npos);
}

TEST(ControlledCommand, IsolatedChildReceivesItsPassthroughVariablesOnly) {
    test::ScopedEnv home("RUSTUP_HOME", "/sandbox/rustup-home");
    test::ScopedEnv toolchain("RUSTUP_TOOLCHAIN", "nightly-2024-05-01");
    // CARGO_HOME is unset, so naming it in the passthrough list adds nothing.
    test::ScopedEnv unset("CARGO_HOME", nullptr);
    // Asked for by the name "A=B", the system would hand over A itself.
    test::ScopedEnv other("A", "B=leak");
    auto command = command_for({"env"});
    const auto plain = run_controlled_command(command);
    ASSERT_TRUE(plain.has_value());
    // Without a passthrough list, even a variable that is set stays out of an isolated child.
    EXPECT_EQ(plain->stdout_data.find("RUSTUP_HOME="), std::string::npos);

    // The empty name and "A=B" must both be skipped, so neither can bring "B=leak" into the child.
    command.passthrough_variables = {"RUSTUP_HOME", "CARGO_HOME", "RUSTUP_TOOLCHAIN", "", "A=B"};
    const auto passed = run_controlled_command(command);
    ASSERT_TRUE(passed.has_value());
    EXPECT_NE(passed->stdout_data.find("RUSTUP_HOME=/sandbox/rustup-home\n"), std::string::npos);
    EXPECT_NE(passed->stdout_data.find("RUSTUP_TOOLCHAIN=nightly-2024-05-01\n"), std::string::npos);
    EXPECT_EQ(passed->stdout_data.find("CARGO_HOME="), std::string::npos);
    EXPECT_EQ(passed->stdout_data.find("B=leak"), std::string::npos);
}

TEST(ControlledCommand, ChangedOrReplacedExecutableIsRefused) {
    test::TempDir tmp;
#if defined(_WIN32)
    const fs::path copy = tmp.path() / "tool.exe";
#else
    const fs::path copy = tmp.path() / "tool";
#endif
    // Works on a private copy so the helper used by the other tests is never altered.
    fs::copy_file(child_program(), copy);
    auto command = command_for({"exit", "0"});
    command.executable = *capture_file_identity(copy);
    ASSERT_TRUE(run_controlled_command(command).has_value());

    {
        // One appended byte changes size and content. Closing the stream at the end of the scope
        // puts the change on disk before the run.
        std::ofstream append(copy, std::ios::binary | std::ios::app);
        append << "x";
    }
    const auto changed = run_controlled_command(command);
    ASSERT_FALSE(changed.has_value());
    EXPECT_EQ(changed.error(), ControlledCommandError::ExecutableChanged);

    // Same size and content, but another file.
    command.executable = *capture_file_identity(copy);
    const fs::path other = tmp.path() / "other";
    fs::copy_file(copy, other);
    fs::remove(copy);
    fs::rename(other, copy);
    const auto replaced = run_controlled_command(command);
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(replaced.error(), ControlledCommandError::ExecutableChanged);

    // A missing file is reported as InvalidExecutable, not ExecutableChanged.
    fs::remove(copy);
    const auto missing = run_controlled_command(command);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), ControlledCommandError::InvalidExecutable);
}

TEST(ControlledCommand, OnlyStartablePrograms) {
    test::TempDir tmp;
#if defined(_WIN32)
    const fs::path script = tmp.path() / "tool.cmd";
    const fs::path upper = tmp.path() / "TOOL.EXE";
    // An upper-case .EXE extension still counts as startable, while the .cmd script below is
    // refused.
    test::write_file(upper, "x");
    EXPECT_TRUE(is_startable_program(upper));
#else
    const fs::path script = tmp.path() / "tool";
#endif
    test::write_file(script, "echo hi");
    ControlledCommand command = command_for({});
    // The identity capture accepts the script; only the run refuses it as InvalidExecutable.
    command.executable = *capture_file_identity(script);
    const auto result = run_controlled_command(command);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), ControlledCommandError::InvalidExecutable);
}

// Filled by capture_line and read by captured_log; the mutex covers whichever thread the logger
// calls the sink from.
std::mutex g_lines_mutex;
std::vector<std::string> g_lines;

void capture_line(std::string_view line) {
    std::lock_guard lock(g_lines_mutex);
    g_lines.emplace_back(line);
}

// Runs `body` with every log line of the runner captured.
std::vector<std::string> captured_log(const std::function<void()>& body) {
    {
        // Cleared under the lock before the sink is installed, so each capture starts empty.
        std::lock_guard lock(g_lines_mutex);
        g_lines.clear();
    }
    log::Config config;
    // Trace level for the command target only, so other targets add no lines.
    config.filter = log::Filter::parse("sorrelbay_platform::command=trace");
    config.sink = &capture_line;
    log::configure(config);
    body();
    // Restores a default configuration before the lines are read, so later tests do not log into
    // this buffer.
    log::configure(log::Config{});
    std::lock_guard lock(g_lines_mutex);
    // Returns a copy taken under the lock.
    return g_lines;
}

bool has_line(const std::vector<std::string>& lines, std::string_view level, std::string_view piece) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        // Both pieces must appear on the same line; the level is matched anywhere in the line, not
        // only in a level field.
        return line.find(level) != std::string::npos && line.find(piece) != std::string::npos;
    });
}

TEST(ControlledCommand, EventsNameTheOutcome) {
    const auto failed = captured_log([] { (void)run_controlled_command(command_for({"exit", "3"})); });
    // A non-zero exit gives a WARN failure line with the exit code and an INFO finished line with
    // status=completed but success=false.
    EXPECT_TRUE(has_line(failed, "WARN", " exit_code=Some(3) terminal_error=None stderr=")) << failed.size();
    EXPECT_TRUE(has_line(failed, "INFO",
                         "controlled_command_finished command_id=test.child environment_policy=isolated "
                         "status=completed success=false stdout_bytes=0 stderr_bytes=0 elapsed_ms="));

    // Quiet run: the failure appears at DEBUG and there is no INFO finished line.
    const auto quiet = captured_log([] { (void)execute_controlled_command(command_for({"exit", "3"}), true); });
    EXPECT_TRUE(has_line(quiet, "DEBUG", "controlled_command_failed command_id=test.child executable="));
    EXPECT_FALSE(has_line(quiet, "INFO", "controlled_command_finished"));

    // A 100 ms time-out against a 5000 ms sleep, so the run must end as timedOut.
    const auto timed_out = captured_log([] { (void)run_controlled_command(command_for({"sleep", "5000"}, 100ms)); });
    EXPECT_TRUE(has_line(timed_out, "WARN", "terminal_error=Some(TimedOut)"));
    EXPECT_TRUE(has_line(timed_out, "INFO", "environment_policy=isolated status=timedOut stdout_bytes=0"));

    const auto ok = captured_log([] { (void)run_controlled_command(command_for({"exit", "0"})); });
    EXPECT_FALSE(has_line(ok, "WARN", "controlled_command_failed"));
    EXPECT_TRUE(has_line(ok, "INFO", "status=completed success=true"));
}

TEST(FileIdentity, RefusesRelativePathsAndDirectories) {
    test::TempDir tmp;
    test::write_file(tmp.path() / "f", "abc");
    // Both a relative path and a directory are refused; the 3-byte file is accepted and reports
    // size 3 with a modification time.
    EXPECT_FALSE(capture_file_identity("relative/f").has_value());
    EXPECT_FALSE(capture_file_identity(tmp.path()).has_value());
    const auto identity = capture_file_identity(tmp.path() / "f");
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(identity->size, 3u);
    EXPECT_TRUE(identity->modified.has_value());
#if defined(_WIN32)
    EXPECT_TRUE(identity->path.native().starts_with(L"\\\\?\\")) << identity->path;
#else
    EXPECT_TRUE(identity->path.is_absolute());
#endif
#if !defined(_WIN32)
    // A symbolic link resolves to the same stored path and file index as its target.
    fs::create_symlink(tmp.path() / "f", tmp.path() / "link");
    const auto through_link = capture_file_identity(tmp.path() / "link");
    ASSERT_TRUE(through_link.has_value());
    EXPECT_EQ(through_link->path, identity->path);
    EXPECT_EQ(through_link->file_index, identity->file_index);
#endif
}

TEST(KnownControlledCommands, TableAndSlots) {
    // A default FileIdentity is used because none of these commands is run.
    FileIdentity identity;
    // The single argument fills the uninstall slot after the fixed arguments, and the command gets
    // a 300 s time-out and three passthrough variables.
    const auto uninstall =
        build_known_controlled_command("rustup.toolchain-uninstall", identity, {"stable-x86_64"}, {});
    ASSERT_TRUE(uninstall.has_value());
    EXPECT_EQ(uninstall->arguments, (std::vector<std::string>{"toolchain", "uninstall", "stable-x86_64"}));
    EXPECT_EQ(uninstall->limits.timeout, 300s);
    EXPECT_EQ(uninstall->environment, CommandEnvironmentPolicy::isolated);
    const std::vector<std::string> rustup_variables = {"RUSTUP_HOME", "CARGO_HOME", "RUSTUP_TOOLCHAIN"};
    EXPECT_EQ(uninstall->passthrough_variables, rustup_variables);
    for (const auto* id : {"rustup.toolchain-list", "rustup.override-list"}) {
        const auto listing = build_known_controlled_command(id, identity, {}, {});
        ASSERT_TRUE(listing.has_value()) << id;
        EXPECT_EQ(listing->passthrough_variables, rustup_variables) << id;
    }
    EXPECT_TRUE(build_known_controlled_command("conda.clean", identity, {}, {})->passthrough_variables.empty());
    // A missing slot value, an extra argument with no slot, or an unknown id each give no command.
    EXPECT_FALSE(build_known_controlled_command("rustup.toolchain-uninstall", identity, {}, {}).has_value());
    EXPECT_FALSE(build_known_controlled_command("conda.clean", identity, {"extra"}, {}).has_value());
    EXPECT_FALSE(build_known_controlled_command("unknown", identity, {}, {}).has_value());
    // The lookup returns a pointer to the table entry, or null when the id is unknown.
    const auto* git = find_known_controlled_command("project-artifact-tracked-files");
    ASSERT_NE(git, nullptr);
    EXPECT_TRUE(git->quiet);
    EXPECT_EQ(git->max_stderr_bytes, 8192u);
    EXPECT_EQ(find_known_controlled_command("windows-winget-inventory")->environment,
              CommandEnvironmentPolicy::inherit);
}

TEST(WindowsCommandLine, QuotesByTheArgvRules) {
    struct Case {
        std::u16string argument;
        std::u16string quoted;
    };
    const Case cases[] = {
        {u"plain", u"plain"},
        {u"", u"\"\""},
        {u"a b", u"\"a b\""},
        {u"a\"b", u"\"a\\\"b\""},
        {u"tail\\", u"tail\\"},
        {u"sp ace\\", u"\"sp ace\\\\\""},
        {u"x\\\\\"y", u"\"x\\\\\\\\\\\"y\""},
        {u"a\\b c", u"\"a\\b c\""},
    };
    for (const auto& c : cases) {
        std::u16string out;
        append_windows_quoted_argument(out, c.argument);
        EXPECT_EQ(out, c.quoted);
    }
    // The program path is quoted even without a space, while the argument -C is not.
    EXPECT_EQ(windows_command_line(u"C:\\t\\git.exe", {u"-C", u"a b"}), u"\"C:\\t\\git.exe\" -C \"a b\"");
}

}  // namespace
}  // namespace sorrelbay::platform
