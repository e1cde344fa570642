/*
 * Drives clean_rust_toolchains with a scripted rustup, a size table in place of disk measurement
 * and an empty project index. The call sequences show the flow: list toolchains, list overrides,
 * measure each candidate, uninstall the removable ones largest first, then list once more to see
 * which are gone. Released bytes count only toolchains that were uninstalled and are absent from
 * that final listing, and every result is reported under rule special.rust-toolchains as a command
 * action.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/cleanup/cleaners/rust_toolchains.hpp"
#include "platform/facade_paths.hpp"
#include "rust_toolchains_fakes.hpp"
#include "support/log_capture.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::core::cleanup::cleaners::rust_toolchains {
namespace {

namespace fs = std::filesystem;
using namespace test_support;
using namespace std::chrono_literals;

// Three removable toolchains of 30, 20 and 10 bytes (listed smallest first) and one that could not
// be measured in full; rustup answers by script.
class RustToolchainUninstall : public ::testing::Test {
protected:
    // The written file gives capture_file_identity a real path to take an identity from. "partial"
    // has one skipped entry so it is never removable, "stable" is listed as default and so never a
    // candidate, and the override list is empty.
    RustToolchainUninstall() {
        test::write_file(tmp_.path() / "rustup", "fake");
        lookup_.executable = platform::capture_file_identity(tmp_.path() / "rustup");
        lookup_.inventory_complete = true;
        lookup_.home_exists = true;
        sizes_[abs_path("c")] = {10, 1, 0};
        sizes_[abs_path("b")] = {20, 1, 0};
        sizes_[abs_path("a")] = {30, 1, 0};
        sizes_[abs_path("partial")] = {40, 1, 1};
        rustup_.on("rustup.override-list", ran("no overrides\n"));
    }

    // c, b and a are listed smallest first, so uninstall order by size differs from listing order.
    static std::string all_listed() {
        return toolchain_line("stable", "default") + toolchain_line("c") + toolchain_line("b") +
               toolchain_line("a") + toolchain_line("partial");
    }

    // Paths not in sizes_ measure as all zeros; on_measure_ lets a test act while a given
    // candidate is being measured.
    RustToolchainServices services() {
        RustToolchainServices s;
        s.run_command = rustup_.runner();
        s.measure = [this](const fs::path& path) {
            if (on_measure_) on_measure_(path);
            const auto found = sizes_.find(path);
            return found == sizes_.end() ? DirectoryTreeMeasurement{} : found->second;
        };
        s.load_project_root_index = []() -> Result<std::vector<fs::path>, std::string> {
            return std::vector<fs::path>{};
        };
        return s;
    }

    // The cancel flag and the cancellation function read the same flag, so setting flag_ from a
    // test cancels the run.
    CleanupActionResult clean(const SourceFilter* selection = nullptr, bool dry_run = false) {
        return clean_rust_toolchains(lookup_, {}, selection, dry_run, {flag_, util::cancellation_from_flag(flag_)},
                                     services());
    }

    // The last argument of each uninstall command is the toolchain name, taken in call order.
    std::vector<std::string> uninstalled_names() const {
        std::vector<std::string> names;
        for (const auto& call : rustup_.calls) {
            if (call.command_id == "rustup.toolchain-uninstall") names.push_back(call.arguments.back());
        }
        return names;
    }

    // Keys come from source_selection_path_key on the toolchain's path; a filter without exclude
    // set keeps only the keys listed.
    static SourceFilter select(std::initializer_list<const char*> names) {
        SourceFilter filter;
        for (const char* name : names) filter.keys.insert(source_selection_path_key(abs_path(name)));
        return filter;
    }

    test::TempDir tmp_;
    RustupLookup lookup_;
    ScriptedRustup rustup_;
    std::map<fs::path, DirectoryTreeMeasurement> sizes_;
    std::function<void(const fs::path&)> on_measure_;
    util::CancelFlag flag_ = util::make_cancel_flag();
};

// Every result carries the fixed rule id and kind and no running processes; the counts differ per
// test.
void expect_result(const CleanupActionResult& r, CleanupActionStatus status, std::optional<CleanupReasonCode> reason,
                   std::uint64_t expected, std::uint64_t released, std::uint64_t affected, std::uint64_t failed) {
    EXPECT_EQ(r.rule_id, "special.rust-toolchains");
    EXPECT_EQ(r.action_kind, CleanupActionKind::command);
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.reason_code, reason);
    EXPECT_EQ(r.bytes_expected, expected);
    EXPECT_EQ(r.released_bytes, released);
    EXPECT_EQ(r.affected_item_count, affected);
    EXPECT_EQ(r.failed_item_count, failed);
    EXPECT_TRUE(r.running_processes.empty());
}

TEST_F(RustToolchainUninstall, RustupMissingRunsNothing) {
    // With no rustup executable the run fails as requiredToolUnavailable with one failed item,
    // runs no command and logs no finish line.
    lookup_.executable.reset();
    test::LogCapture log("info");
    expect_result(clean(), CleanupActionStatus::failed, CleanupReasonCode::requiredToolUnavailable, 0, 0, 0, 1);
    EXPECT_TRUE(rustup_.calls.empty());
    EXPECT_TRUE(log.matching({"rust_toolchains_uninstall_finished"}).empty());
}

// Without its home rustup has installed nothing here and is never asked: an apply has nothing to
// do, and a selection names what is no longer a candidate.
TEST_F(RustToolchainUninstall, RustupWithoutItsHomeRunsNothing) {
    // A missing home ends the run before any command: apply and preview report nothing, and a
    // selection fails preflight because nothing matches a candidate.
    lookup_.home_exists = false;
    rustup_.on("rustup.toolchain-list", ran(all_listed()));
    test::LogCapture log("info");
    expect_result(clean(), CleanupActionStatus::completed, std::nullopt, 0, 0, 0, 0);
    expect_result(clean(nullptr, true), CleanupActionStatus::previewed, std::nullopt, 0, 0, 0, 0);
    const SourceFilter selection = select({"a"});
    expect_result(clean(&selection), CleanupActionStatus::failed, CleanupReasonCode::preflightFailed, 0, 0, 0, 1);
    EXPECT_TRUE(rustup_.calls.empty());
    EXPECT_TRUE(log.matching({"rust_toolchains_uninstall_finished"}).empty());
}

// 30 + 20 + 10 = 60 bytes over three candidates; "partial" and the default "stable" are left out.
TEST_F(RustToolchainUninstall, DryRunCountsTheRemovableCandidates) {
    rustup_.on("rustup.toolchain-list", ran(all_listed()));
    test::LogCapture log("info");
    expect_result(clean(nullptr, true), CleanupActionStatus::previewed, std::nullopt, 60, 0, 3, 0);
    EXPECT_TRUE(uninstalled_names().empty());
    EXPECT_TRUE(log.matching({"rust_toolchains_uninstall_finished"}).empty());
}

// Uninstalls run a (30), b (20), c (10); the second listing leaves only stable and partial, so all
// 60 bytes count as released. Each uninstall gets a 300 s timeout and the same passthrough
// variables as the listings.
TEST_F(RustToolchainUninstall, UninstallsLargestFirstAndVerifies) {
    rustup_.on("rustup.toolchain-list", ran(all_listed()));
    // The first listing answer is used once; the second answers the verification listing and any
    // later one.
    rustup_.on("rustup.toolchain-list", ran(toolchain_line("stable", "default") + toolchain_line("partial")));
    rustup_.on("rustup.toolchain-uninstall", ran(""));
    test::LogCapture log("info");
    expect_result(clean(), CleanupActionStatus::completed, std::nullopt, 60, 60, 3, 0);
    EXPECT_EQ(uninstalled_names(), (std::vector<std::string>{"a", "b", "c"}));
    for (const auto& call : rustup_.calls) {
        if (call.command_id != "rustup.toolchain-uninstall") continue;
        EXPECT_EQ(call.arguments[0], "toolchain");
        EXPECT_EQ(call.arguments[1], "uninstall");
        EXPECT_EQ(call.limits.timeout, 300s);
        EXPECT_EQ(call.passthrough_variables,
                  (std::vector<std::string>{"RUSTUP_HOME", "CARGO_HOME", "RUSTUP_TOOLCHAIN"}));
    }
    // The verification listing is the last command run.
    EXPECT_EQ(rustup_.ids().back(), "rustup.toolchain-list");
    EXPECT_EQ(log.matching({"INFO", "sorrelbay_core::cleanup::cleaners::rust_toolchains",
                            "rust_toolchains_uninstall_finished expected_bytes=60 released_bytes=60 "
                            "affected_toolchains=3 failed_toolchains=0 cancelled=false"})
                  .size(),
              1u);
}

// Selecting b and the non-removable partial leaves one candidate of 20 bytes; a selection naming
// the default stable fails preflight before any uninstall; excluding a leaves b and c for 30
// bytes.
TEST_F(RustToolchainUninstall, SelectionNarrowsAndIsChecked) {
    rustup_.on("rustup.toolchain-list", ran(all_listed()));
    rustup_.on("rustup.toolchain-uninstall", ran(""));
    // A selected candidate that is not removable passes the check but is never uninstalled.
    const auto some = select({"b", "partial"});
    expect_result(clean(&some, true), CleanupActionStatus::previewed, std::nullopt, 20, 0, 1, 0);

    // A path that is no longer a candidate (here the default toolchain) fails the preflight.
    const auto stale = select({"b", "stable"});
    expect_result(clean(&stale), CleanupActionStatus::failed, CleanupReasonCode::preflightFailed, 0, 0, 0, 1);
    EXPECT_TRUE(uninstalled_names().empty());

    SourceFilter exclude = select({"a"});
    exclude.exclude = true;
    expect_result(clean(&exclude, true), CleanupActionStatus::previewed, std::nullopt, 30, 0, 2, 0);
}

TEST_F(RustToolchainUninstall, StillListedOrFailedCommandsAreCounted) {
    // Uninstall answers are taken in run order a, b, c; none counts as released, so all three fail
    // with the full 60 bytes still expected.
    rustup_.on("rustup.toolchain-list", ran(all_listed()));
    // "a" exits 0 yet stays; "b" fails to run; "c" exits 1.
    rustup_.on("rustup.toolchain-list", ran(toolchain_line("a") + toolchain_line("partial")));
    rustup_.on("rustup.toolchain-uninstall", ran(""));
    rustup_.on("rustup.toolchain-uninstall", runner_error(ControlledCommandError::TimedOut));
    rustup_.on("rustup.toolchain-uninstall", exited(1));
    expect_result(clean(), CleanupActionStatus::failed, CleanupReasonCode::itemsSkipped, 60, 0, 0, 3);
}

// a and b exit 0 and are gone, c exits 1 and stays: 30 + 20 = 50 released, two affected, one
// failed, reported as partial.
TEST_F(RustToolchainUninstall, SomeGoneIsPartial) {
    rustup_.on("rustup.toolchain-list", ran(all_listed()));
    rustup_.on("rustup.toolchain-list", ran(toolchain_line("c")));
    rustup_.on("rustup.toolchain-uninstall", ran(""));
    rustup_.on("rustup.toolchain-uninstall", ran(""));
    rustup_.on("rustup.toolchain-uninstall", exited(1));
    expect_result(clean(), CleanupActionStatus::partial, CleanupReasonCode::itemsSkipped, 60, 50, 2, 1);
}

TEST_F(RustToolchainUninstall, VerificationListingFailsAfterTwoUninstalls) {
    // Only a and b are listed; the failed verification listing leaves neither counted as released,
    // so both fail out of 50 expected bytes.
    sizes_.erase(abs_path("c"));
    rustup_.on("rustup.toolchain-list", ran(toolchain_line("a") + toolchain_line("b")));
    rustup_.on("rustup.toolchain-list", runner_error(ControlledCommandError::TimedOut));
    rustup_.on("rustup.toolchain-uninstall", ran(""));
    expect_result(clean(), CleanupActionStatus::failed, CleanupReasonCode::itemsSkipped, 50, 0, 0, 2);
}

// Measuring "partial" is the last step before uninstalling, so all 60 bytes are expected but
// nothing is uninstalled and the result is blocked as cancelled.
TEST_F(RustToolchainUninstall, CancelledBeforeTheFirstUninstall) {
    rustup_.on("rustup.toolchain-list", ran(all_listed()));
    // The flag is set while the last candidate is measured: the list is complete, the loop stops.
    on_measure_ = [&](const fs::path& path) {
        if (path == abs_path("partial")) flag_->store(true);
    };
    test::LogCapture log("info");
    expect_result(clean(), CleanupActionStatus::blocked, CleanupReasonCode::cancelled, 60, 0, 0, 0);
    EXPECT_TRUE(uninstalled_names().empty());
    // The verification listing still ran.
    EXPECT_EQ(rustup_.ids(), (std::vector<std::string>{"rustup.toolchain-list", "rustup.override-list",
                                                       "rustup.toolchain-list"}));
    EXPECT_EQ(log.matching({"rust_toolchains_uninstall_finished", "cancelled=true"}).size(), 1u);
}

// a goes; b's uninstall reports Cancelled and stops the loop, so c is never tried. The final
// listing holds b and c, so 30 bytes from a are released, with b not counted as failed.
TEST_F(RustToolchainUninstall, CancelledAfterOneOfThree) {
    rustup_.on("rustup.toolchain-list", ran(all_listed()));
    rustup_.on("rustup.toolchain-list", ran(toolchain_line("b") + toolchain_line("c")));
    rustup_.on("rustup.toolchain-uninstall", ran(""));
    rustup_.on("rustup.toolchain-uninstall", runner_error(ControlledCommandError::Cancelled));
    expect_result(clean(), CleanupActionStatus::partial, CleanupReasonCode::cancelled, 60, 30, 1, 0);
    EXPECT_EQ(uninstalled_names(), (std::vector<std::string>{"a", "b"}));
}

// The flag is set as a's uninstall runs, so the loop stops after it. The fourth command, pushed to
// calls before before_run runs, must be the verification listing, whose cancellation function
// still returns false. c is absent from that listing but was never uninstalled, so only a's 30
// bytes count.
TEST_F(RustToolchainUninstall, VerificationIsNeverCancelled) {
    rustup_.on("rustup.toolchain-list", ran(all_listed()));
    rustup_.on("rustup.toolchain-uninstall", ran(""));
    rustup_.before_run = [&](const ControlledCommand& command) {
        if (command.command_id == "rustup.toolchain-uninstall") flag_->store(true);
        if (rustup_.calls.size() == 4) {
            EXPECT_EQ(command.command_id, "rustup.toolchain-list");
            ASSERT_TRUE(command.cancellation);
            EXPECT_FALSE(command.cancellation());
        }
    };
    rustup_.on("rustup.toolchain-list", ran(toolchain_line("b")));
    expect_result(clean(), CleanupActionStatus::partial, CleanupReasonCode::cancelled, 60, 30, 1, 0);
}

// When the first listing fails, nothing else runs: cancelled is blocked with no failed item, while
// a non-zero exit or unparseable output fails preflight with one failed item.
TEST_F(RustToolchainUninstall, CandidateListFailures) {
    struct Case {
        RunOutcome outcome;
        CleanupActionStatus status;
        std::optional<CleanupReasonCode> reason;
        std::uint64_t failed;
    };
    const Case cases[] = {
        {runner_error(ControlledCommandError::Cancelled), CleanupActionStatus::blocked, CleanupReasonCode::cancelled, 0},
        {exited(2), CleanupActionStatus::failed, CleanupReasonCode::preflightFailed, 1},
        {ran("only-a-name\n"), CleanupActionStatus::failed, CleanupReasonCode::preflightFailed, 1},
    };
    for (const auto& c : cases) {
        ScriptedRustup failing;
        failing.on("rustup.toolchain-list", c.outcome);
        auto s = services();
        s.run_command = failing.runner();
        test::LogCapture log("info");
        const auto r = clean_rust_toolchains(lookup_, {}, nullptr, false, {flag_, util::cancellation_from_flag(flag_)}, s);
        expect_result(r, c.status, c.reason, 0, 0, 0, c.failed);
        EXPECT_EQ(failing.ids(), (std::vector<std::string>{"rustup.toolchain-list"}));
        EXPECT_TRUE(log.matching({"rust_toolchains_uninstall_finished"}).empty());
    }
}

// With no removable candidate no uninstall runs, yet the verification listing still follows the
// override listing.
TEST_F(RustToolchainUninstall, NothingRemovableStillVerifiesOnce) {
    rustup_.on("rustup.toolchain-list", ran(toolchain_line("stable", "default") + toolchain_line("partial")));
    expect_result(clean(), CleanupActionStatus::completed, std::nullopt, 0, 0, 0, 0);
    EXPECT_EQ(rustup_.ids(), (std::vector<std::string>{"rustup.toolchain-list", "rustup.override-list",
                                                       "rustup.toolchain-list"}));
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::cleaners::rust_toolchains
