/*
 * Tests how the Rust toolchains that rustup reports become cleanup candidates and preview rows.
 * The fixture scripts rustup's replies by command id. It answers measurements from a map keyed by
 * toolchain path, recording each measured path, and it serves a project root index. services()
 * bundles these for collect_rust_toolchain_candidates and preview_rust_toolchains. The tests cover
 * which names are protected, how candidates are ordered, failures that abort the listing without a
 * partial result, and how preview rows report status, totals and a capped list of sources.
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

// A scripted rustup, measurements by toolchain path, and no project index.
class RustToolchainsTest : public ::testing::Test {
protected:
    // A real file is written so that capture_file_identity can pin it. The lookup then says rustup
    // is present, the inventory is complete and the home exists, which is the state most tests
    // start from.
    RustToolchainsTest() {
        test::write_file(tmp_.path() / "rustup", "fake");
        lookup_.executable = pinned_rustup();
        lookup_.inventory_complete = true;
        lookup_.home_exists = true;
    }

    RustToolchainServices services() {
        RustToolchainServices s;
        s.run_command = rustup_.runner();
        // Records every requested path before calling the optional hook, so tests can check order
        // and count or cancel partway through. A path with no entry measures as a default, empty
        // measurement.
        s.measure = [this](const fs::path& path) {
            measured_paths_.push_back(path);
            if (on_measure_) on_measure_(path);
            const auto found = sizes_.find(path);
            return found == sizes_.end() ? DirectoryTreeMeasurement{} : found->second;
        };
        // Returns index_ as it stands at call time, so a test can change it between calls.
        s.load_project_root_index = [this]() -> Result<std::vector<fs::path>, std::string> { return index_; };
        return s;
    }

    // Keyed by abs_path of the name, the path the cleaner measures. A skipped count above zero
    // marks the measurement incomplete, and such a candidate comes back as not removable.
    void size(const std::string& name, std::uint64_t bytes, std::uint64_t files = 1, std::uint64_t skipped = 0) {
        sizes_[abs_path(name)] = {bytes, files, skipped};
    }

    // The file written in the constructor is what gets pinned, so the capture has a value here.
    platform::FileIdentity pinned_rustup() { return *platform::capture_file_identity(tmp_.path() / "rustup"); }
    platform::FileIdentity identity() { return *lookup_.executable; }

    test::TempDir tmp_;
    RustupLookup lookup_;
    ScriptedRustup rustup_;
    std::map<fs::path, DirectoryTreeMeasurement> sizes_;
    std::vector<fs::path> measured_paths_;
    // Called from inside measure with the path just recorded; it is empty unless a test sets it.
    std::function<void(const fs::path&)> on_measure_;
    std::vector<fs::path> index_;
};

// A protected name covers a toolchain when the two are equal or the name is followed by a hyphen.
// So "alpha" covers "alpha-x86_64-…" but not "alpha2" or "alpha.1", and the longer "alpha-x86_64"
// does not cover plain "alpha".
TEST(ToolchainProtection, ExactOrFollowedByAHyphen) {
    const std::set<std::string> alpha = {"alpha"};
    EXPECT_TRUE(toolchain_name_is_protected("alpha", alpha));
    EXPECT_TRUE(toolchain_name_is_protected("alpha-x86_64-pc-windows-msvc", alpha));
    EXPECT_FALSE(toolchain_name_is_protected("alpha2", alpha));
    EXPECT_FALSE(toolchain_name_is_protected("alpha.1", alpha));
    EXPECT_FALSE(toolchain_name_is_protected("alph", alpha));
    const std::set<std::string> host = {"alpha-x86_64"};
    EXPECT_TRUE(toolchain_name_is_protected("alpha-x86_64-pc-windows-msvc", host));
    EXPECT_FALSE(toolchain_name_is_protected("alpha", host));
    // The channel "beta" covers the dated build because a hyphen follows it in the toolchain name.
    EXPECT_TRUE(toolchain_name_is_protected("beta-2024-05-01-x86_64-pc-windows-msvc", {"beta"}));
    // An empty set protects nothing.
    EXPECT_FALSE(toolchain_name_is_protected("anything", {}));
}

TEST_F(RustToolchainsTest, DefaultActiveOverridesAndPinsAreKept) {
    test::TempDir project;
    // The pinned channel is followed by "-x86_64" in one listed name, so that toolchain is kept.
    test::write_file(project.path() / "rust-toolchain.toml", "[toolchain]\nchannel = \"nightly-2024-05-01\"\n");
    // stable is kept as the default, 1.70.0 as active, the nightly by the pin and beta by the
    // override below. That leaves three candidates.
    rustup_.on("rustup.toolchain-list",
               ran(toolchain_line("stable-x86_64", "default") + toolchain_line("1.70.0-x86_64", "active") +
                   toolchain_line("nightly-2024-05-01-x86_64") + toolchain_line("beta-x86_64") +
                   toolchain_line("1.60.0-x86_64") + toolchain_line("1.65.0-x86_64") + toolchain_line("1.65.0")));
    rustup_.on("rustup.override-list", ran("/some/dir  beta\n"));
    size("1.60.0-x86_64", 50);
    size("1.65.0-x86_64", 50);
    // 1.65.0 reports two files and one skipped entry, so its measurement is incomplete. It stays
    // listed but is not removable.
    size("1.65.0", 50, 2, 1);
    std::vector<fs::path> started;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reported;
    const auto candidates = collect_rust_toolchain_candidates(
        identity(), {project.path().string()}, util::never_cancelled(),
        [&](const fs::path& p) { started.push_back(p); },
        [&](const fs::path&, std::uint64_t files, std::uint64_t bytes) { reported.emplace_back(files, bytes); },
        services());
    ASSERT_TRUE(candidates.has_value());
    ASSERT_EQ(candidates->size(), 3u);
    // Equal sizes go by name bytes, a prefix first.
    EXPECT_EQ((*candidates)[0].name, "1.60.0-x86_64");
    // "1.65.0" is a prefix of "1.65.0-x86_64", so it sorts before it; "1.60.0-x86_64" comes first
    // because its fourth byte is lower.
    EXPECT_EQ((*candidates)[1].name, "1.65.0");
    EXPECT_FALSE((*candidates)[1].removable);
    EXPECT_EQ((*candidates)[2].name, "1.65.0-x86_64");
    EXPECT_TRUE((*candidates)[2].removable);
    // Protected toolchains are never measured; the others once each, in rustup's order.
    EXPECT_EQ(measured_paths_, (std::vector<fs::path>{abs_path("1.60.0-x86_64"), abs_path("1.65.0-x86_64"),
                                                      abs_path("1.65.0")}));
    EXPECT_EQ(started, measured_paths_);
    // The progress callback receives files and then bytes for each measured toolchain, in
    // measuring order, so 1.65.0 reports two files.
    EXPECT_EQ(reported, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 50}, {1, 50}, {2, 50}}));
}

TEST_F(RustToolchainsTest, LargestFirstWhateverRustupsOrder) {
    rustup_.on("rustup.toolchain-list",
               ran(toolchain_line("a") + toolchain_line("b") + toolchain_line("c") + toolchain_line("missing")));
    rustup_.on("rustup.override-list", ran("no overrides\n"));
    size("a", 10);
    size("b", 30);
    size("c", 20);
    // With no project roots and no callbacks, only the rustup listing and the size map decide the
    // result.
    const auto candidates = collect_rust_toolchain_candidates(identity(), {}, util::never_cancelled(), {}, {}, services());
    ASSERT_TRUE(candidates.has_value());
    std::vector<std::string> names;
    for (const auto& c : *candidates) names.push_back(c.name);
    // Ordered by bytes, descending: b 30, c 20, a 10, then missing at 0 because it has no entry in
    // the size map.
    EXPECT_EQ(names, (std::vector<std::string>{"b", "c", "a", "missing"}));
    // A directory that is not there: a removable candidate of nothing.
    EXPECT_EQ(candidates->back().bytes, 0u);
    EXPECT_TRUE(candidates->back().removable);
}

TEST_F(RustToolchainsTest, FailuresStopEarlyAndReturnNoPartialList) {
    {
        ScriptedRustup failing;
        // A nonzero exit counts as failure even though the output holds a valid line.
        failing.on("rustup.toolchain-list", exited(1, toolchain_line("a")));
        auto s = services();
        s.run_command = failing.runner();
        const auto got = collect_rust_toolchain_candidates(identity(), {}, util::never_cancelled(), {}, {}, s);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), RustToolchainListingFailure::commandFailed);
        // Neither the override listing nor the pins were run.
        EXPECT_EQ(failing.ids(), (std::vector<std::string>{"rustup.toolchain-list"}));
    }
    rustup_.on("rustup.toolchain-list", ran(toolchain_line("a") + toolchain_line("b") + toolchain_line("c")));
    rustup_.on("rustup.override-list", ran(""));
    {
        // A relative path in the index counts as unusable project context, which fails the listing
        // before any toolchain is measured.
        index_ = {fs::path("relative")};
        const auto got = collect_rust_toolchain_candidates(identity(), {}, util::never_cancelled(), {}, {}, services());
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), RustToolchainListingFailure::projectContextUnavailable);
        EXPECT_TRUE(measured_paths_.empty());
        index_.clear();
    }
    // Cancelled after the first toolchain was measured.
    auto flag = util::make_cancel_flag();
    // The hook fires during the first measurement, so the cancellation is seen before the second
    // toolchain is measured.
    on_measure_ = [&](const fs::path&) { flag->store(true); };
    const auto got =
        collect_rust_toolchain_candidates(identity(), {}, util::cancellation_from_flag(flag), {}, {}, services());
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), RustToolchainListingFailure::cancelled);
    EXPECT_EQ(measured_paths_.size(), 1u);
}

TEST_F(RustToolchainsTest, PreviewRows) {
    // rustup missing: a complete inventory vouches for its absence, an incomplete one does not.
    lookup_.executable.reset();
    {
        test::LogCapture log("warn");
        // With no executable and a complete inventory, rustup's absence is certain. The row is
        // therefore not applicable and nothing is logged.
        const auto row = preview_rust_toolchains(lookup_, {}, util::never_cancelled(), {}, {}, services());
        EXPECT_EQ(row.rule_id, "special.rust-toolchains");
        EXPECT_FALSE(row.available);
        EXPECT_EQ(row.status, RuleScanStatus::notApplicable);
        EXPECT_TRUE(log.lines().empty());
    }
    lookup_.inventory_complete = false;
    // An incomplete inventory cannot vouch for that absence, so the row stays available but
    // limited and not selectable, still without starting rustup.
    auto row = preview_rust_toolchains(lookup_, {}, util::never_cancelled(), {}, {}, services());
    EXPECT_TRUE(row.available);
    EXPECT_EQ(row.status, RuleScanStatus::limited);
    EXPECT_FALSE(row.selectable);
    EXPECT_TRUE(rustup_.calls.empty());

    // rustup found but without its home: nothing is installed, and rustup is not asked (it would
    // create the home), whatever the inventory vouches for.
    lookup_.executable = pinned_rustup();
    lookup_.home_exists = false;
    row = preview_rust_toolchains(lookup_, {}, util::never_cancelled(), {}, {}, services());
    EXPECT_FALSE(row.available);
    EXPECT_EQ(row.status, RuleScanStatus::notApplicable);
    EXPECT_FALSE(row.selectable);
    EXPECT_TRUE(rustup_.calls.empty());

    lookup_.home_exists = true;
    rustup_.on("rustup.toolchain-list", ran("no installed toolchains\n"));
    rustup_.on("rustup.override-list", ran("no overrides\n"));
    // An empty listing gives a clean row with no bytes and no sources; the remaining checks pin
    // the row's fixed classification.
    row = preview_rust_toolchains(lookup_, {}, util::never_cancelled(), {}, {}, services());
    EXPECT_EQ(row.status, RuleScanStatus::clean);
    EXPECT_FALSE(row.selectable);
    EXPECT_TRUE(row.available);
    EXPECT_EQ(row.bytes, 0u);
    EXPECT_TRUE(row.sources.empty());
    EXPECT_EQ(row.category, RuleCategory::development);
    EXPECT_EQ(row.group, RuleGroup::development);
    EXPECT_EQ(row.risk, RuleRisk::recoverable);
    EXPECT_FALSE(row.default_selected || row.recommended_selected || row.requires_app_close);
}

TEST_F(RustToolchainsTest, PreviewCountsAndSamples) {
    std::string listing;
    for (int i = 0; i < 257; ++i) {
        const std::string name = "t" + std::to_string(1000 + i);
        listing += toolchain_line(name);
        // Every toolchain weighs 10 bytes in 2 files; only t1000 has a skipped entry.
        size(name, 10, 2, i == 0 ? 1 : 0);
    }
    rustup_.on("rustup.toolchain-list", ran(listing));
    rustup_.on("rustup.override-list", ran(""));
    const auto row = preview_rust_toolchains(lookup_, {}, util::never_cancelled(), {}, {}, services());
    EXPECT_EQ(row.status, RuleScanStatus::found);
    EXPECT_TRUE(row.selectable);
    // 257 × 10 = 2570 bytes and 257 × 2 = 514 files, so the totals count every toolchain,
    // including those beyond the sample.
    EXPECT_EQ(row.bytes, 2570u);
    EXPECT_EQ(row.file_count, 514u);
    EXPECT_EQ(row.source_count, 257u);
    EXPECT_TRUE(row.sources_truncated);
    // Sources stop at 256 while source_count keeps the full 257, and sources_truncated records the
    // gap.
    ASSERT_EQ(row.sources.size(), 256u);
    // With equal sizes the names decide the order, so t1000 comes first and carries the
    // incomplete-measurement block reason; its neighbour carries none.
    EXPECT_EQ(row.sources[0].path, platform::platform_display_path(abs_path("t1000")));
    EXPECT_EQ(row.sources[0].block_reason, SourceBlockReason::incompleteMeasurement);
    EXPECT_FALSE(row.sources[1].block_reason.has_value());
    EXPECT_FALSE(row.sources[0].modified_at_ms.has_value());
}

TEST_F(RustToolchainsTest, PreviewWithNothingRemovableIsReviewOnly) {
    rustup_.on("rustup.toolchain-list", ran(toolchain_line("a") + toolchain_line("b")));
    rustup_.on("rustup.override-list", ran(""));
    // Both toolchains have skipped entries, so neither is removable. The row still totals 5 + 7 =
    // 12 bytes and 1 + 3 = 4 files.
    size("a", 5, 1, 1);
    size("b", 7, 3, 2);
    const auto row = preview_rust_toolchains(lookup_, {}, util::never_cancelled(), {}, {}, services());
    EXPECT_EQ(row.status, RuleScanStatus::reviewOnly);
    EXPECT_FALSE(row.selectable);
    EXPECT_EQ(row.bytes, 12u);
    EXPECT_EQ(row.file_count, 4u);
    EXPECT_EQ(row.source_count, 2u);
    EXPECT_FALSE(row.sources_truncated);
}

TEST_F(RustToolchainsTest, PreviewOfAFailedListingIsLimitedWithItsReason) {
    struct Case {
        RunOutcome outcome;
        const char* reason;
    };
    // Each failure kind (a nonzero exit, unreadable output, a cancelled runner) must produce a
    // limited row and one warning naming that reason.
    const Case cases[] = {
        {exited(1), "commandFailed"},
        {ran("garbage\n"), "invalidOutput"},
        {runner_error(ControlledCommandError::Cancelled), "cancelled"},
    };
    for (const auto& c : cases) {
        ScriptedRustup failing;
        failing.on("rustup.toolchain-list", c.outcome);
        auto s = services();
        s.run_command = failing.runner();
        test::LogCapture log("warn");
        const auto row = preview_rust_toolchains(lookup_, {}, util::never_cancelled(), {}, {}, s);
        EXPECT_EQ(row.status, RuleScanStatus::limited) << c.reason;
        EXPECT_TRUE(row.available);
        EXPECT_FALSE(row.selectable);
        EXPECT_TRUE(row.sources.empty());
        EXPECT_EQ(log.matching({"WARN", "sorrelbay_core::cleanup::cleaners::rust_toolchains",
                                std::string("rust_toolchains_preview_limited reason=") + c.reason})
                      .size(),
                  1u)
            << c.reason;
    }
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::cleaners::rust_toolchains
