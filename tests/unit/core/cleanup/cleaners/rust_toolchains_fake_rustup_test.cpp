#include <gtest/gtest.h>

#include <filesystem>

#include "core/cleanup/cleaners/rust_toolchains.hpp"
#include "core/cleanup/cleaners/rust_toolchains_group.hpp"
#include "core/cleanup/contract/special_cleaner_registry.hpp"
#include "core/shared/storage_paths.hpp"
#include "support/sandbox.hpp"
#include "unit/core/cleanup/cleaners/command_cleaner_fakes.hpp"

namespace sorrelbay::core::cleanup::cleaners::rust_toolchains {
namespace {

namespace fs = std::filesystem;

// The helper as this process sees it (under Wine the build tree lies on drive Z:).
fs::path fake_rustup_program() {
    std::string text = SORRELBAY_FAKE_RUSTUP;
#if defined(_WIN32)
    if (!text.empty() && text[0] == '/') {
        for (char& c : text) c = c == '/' ? '\\' : c;
        text = "Z:" + text;
    }
#endif
    return fs::path(text);
}

void write_at(const fs::path& path, const std::string& contents) {
    fs::create_directories(path.parent_path());
    sorrelbay::test::write_file(path, contents);
}

// A rustup stand-in started by the real runner, with four toolchains: "stable" is the default,
// "pinned-x86_64" is pinned by a project, "old" (300 bytes) and "older" (200 bytes) are candidates.
class RustToolchainsWithRunner : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(_WIN32)
        rustup_ = tmp_.path() / "bin" / "rustup.exe";
#else
        rustup_ = tmp_.path() / "bin" / "rustup";
#endif
        fs::create_directories(rustup_.parent_path());
        fs::copy_file(fake_rustup_program(), rustup_);
        write_at(store() / "stable" / "bin" / "rustc", std::string(100, 'x'));
        write_at(store() / "old" / "bin" / "rustc", std::string(300, 'x'));
        write_at(store() / "older" / "bin" / "rustc", std::string(200, 'x'));
        write_at(store() / "pinned-x86_64" / "bin" / "rustc", std::string(50, 'x'));
        write_at(rustup_.parent_path() / "toolchains.txt",
                 "stable (active, default) " + (store() / "stable").string() + "\n" + "old " +
                     (store() / "old").string() + "\nolder " + (store() / "older").string() + "\npinned-x86_64 " +
                     (store() / "pinned-x86_64").string() + "\n");
        write_at(project() / "rust-toolchain", "[toolchain]\nchannel = \"pinned\"\n");
    }

    fs::path store() const { return tmp_.path() / "store"; }
    fs::path project() const { return tmp_.path() / "project"; }
    std::string calls() const { return sorrelbay::test::read_file(rustup_.parent_path() / "calls.log"); }
    SourceFilter only_old() const {
        SourceFilter filter;
        filter.keys.insert(source_selection_path_key(store() / "old"));
        return filter;
    }

    sorrelbay::test::TempDir tmp_;
    fs::path rustup_;
    sorrelbay::test::ScopedEnv rustup_home_{"RUSTUP_HOME", (tmp_.path() / "store").string().c_str()};
};

// The whole cleaner: its arguments, the variables that reach rustup, the real measurement of the
// toolchain folders and the verification.
TEST_F(RustToolchainsWithRunner, PreviewThenUninstallThroughTheChildCommand) {
    RustupLookup lookup{platform::capture_file_identity(rustup_), true, true};
    const auto services = system_rust_toolchain_services(
        []() -> Result<std::vector<fs::path>, std::string> { return std::vector<fs::path>{}; });
    const std::vector<std::string> roots = {project().string()};

    const auto row = preview_rust_toolchains(lookup, roots, util::never_cancelled(), {}, {}, services);
    EXPECT_EQ(row.status, RuleScanStatus::found);
    EXPECT_EQ(row.bytes, 500u);
    EXPECT_EQ(row.file_count, 2u);
    ASSERT_EQ(row.sources.size(), 2u);

    const SourceFilter selection = only_old();
    const auto result =
        clean_rust_toolchains(lookup, roots, &selection, false, {util::make_cancel_flag(), util::never_cancelled()}, services);
    EXPECT_EQ(result.status, CleanupActionStatus::completed);
    EXPECT_EQ(result.bytes_expected, 300u);
    EXPECT_EQ(result.released_bytes, 300u);
    EXPECT_EQ(result.affected_item_count, 1u);

    const std::string home = "| RUSTUP_HOME=" + store().string() + "\n";
    EXPECT_EQ(calls(), "toolchain list -v " + home + "override list " + home + "toolchain list -v " + home +
                           "override list " + home + "toolchain uninstall old " + home + "toolchain list -v " + home);
    // The files of the toolchain are rustup's to remove; the cleaner never touches them.
    EXPECT_TRUE(fs::exists(store() / "old" / "bin" / "rustc"));
}

// The registry's group: rustup comes from the application catalog, the project roots and the
// selection from the request, and the index of this process's storage is read for pins.
TEST_F(RustToolchainsWithRunner, ReachedThroughTheSpecialCleanerRegistry) {
    // The process's storage, where the project root index lives (kept when an earlier test set it).
    auto storage = new_storage_paths(sorrelbay::test::sandbox_root() / "rust-registry",
                                     sorrelbay::test::sandbox_root() / "rust-registry");
    ASSERT_TRUE(storage.has_value());
    (void)configure_storage_paths(std::move(*storage));
    const auto pinned = platform::capture_file_identity(rustup_);
    ASSERT_TRUE(pinned);
    const cleanup::fakes::FixedToolCatalog catalog({{"rustup.exe", *pinned}}, true);

    CleanerGroupPreviewInput preview;
    preview.catalog = &catalog;
    preview.project_roots = {project().string()};
    std::uint64_t measured_bytes = 0;
    preview.report_path = [](const fs::path&) {};
    preview.add_measured = [&](const fs::path&, std::uint64_t, std::uint64_t bytes) { measured_bytes += bytes; };
    const auto rows = preview_cleaner_groups(preview);
    const auto row =
        std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.rule_id == kRustToolchainsRuleId; });
    ASSERT_NE(row, rows.end());
    EXPECT_EQ(row->status, RuleScanStatus::found);
    EXPECT_EQ(row->bytes, 500u);
    EXPECT_GE(measured_bytes, 500u);

    const SourceSelectionMap selections{{std::string(kRustToolchainsRuleId), only_old()}};
    SpecialCleanerDispatchInput apply;
    apply.rule_ids = {std::string(kRustToolchainsRuleId)};
    apply.project_roots = {project().string()};
    apply.catalog = &catalog;
    apply.selections = &selections;
    apply.cancel_flag = util::make_cancel_flag();
    const auto results = dispatch_special_cleaner(apply);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, CleanupActionStatus::completed);
    EXPECT_EQ(results[0].action_kind, CleanupActionKind::command);
    EXPECT_EQ(results[0].released_bytes, 300u);
    EXPECT_NE(calls().find("toolchain uninstall old "), std::string::npos);
    EXPECT_EQ(calls().find("toolchain uninstall older"), std::string::npos);
}

// Without RUSTUP_HOME and without ".rustup" in the home, rustup is never started (it would create
// its home): the row is not applicable, the apply has nothing to do, and the home stays as it was.
TEST_F(RustToolchainsWithRunner, RustupWithoutItsHomeIsNeverStarted) {
    sorrelbay::test::TempDir home;
    const sorrelbay::test::ScopedEnv no_rustup_home("RUSTUP_HOME", nullptr);
    const sorrelbay::test::ScopedEnv home_variable("HOME", home.path().string().c_str());
    const sorrelbay::test::ScopedEnv profile_variable("USERPROFILE", home.path().string().c_str());
    const auto pinned = platform::capture_file_identity(rustup_);
    ASSERT_TRUE(pinned);
    const cleanup::fakes::FixedToolCatalog catalog({{"rustup", *pinned}}, true);

    CleanerGroupPreviewInput preview;
    preview.catalog = &catalog;
    preview.project_roots = {project().string()};
    const auto rows = rust_toolchain_group().preview(preview);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, RuleScanStatus::notApplicable);
    EXPECT_FALSE(rows[0].available);

    SpecialCleanerDispatchInput apply;
    apply.rule_ids = {std::string(kRustToolchainsRuleId)};
    apply.catalog = &catalog;
    apply.cancel_flag = util::make_cancel_flag();
    const auto result = rust_toolchain_group().apply(kRustToolchainsRuleId, nullptr, apply);
    EXPECT_EQ(result.status, CleanupActionStatus::completed);
    EXPECT_EQ(result.failed_item_count, 0u);

    EXPECT_FALSE(fs::exists(rustup_.parent_path() / "calls.log"));
    EXPECT_TRUE(fs::is_empty(home.path()));
    // Once the home is there, rustup is asked.
    fs::create_directories(home.path() / ".rustup");
    EXPECT_TRUE(rustup_lookup(&catalog).home_exists);
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::cleaners::rust_toolchains
