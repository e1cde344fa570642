#include <gtest/gtest.h>

#include <filesystem>

#include "core/cleanup/cleaners/rust_toolchains.hpp"
#include "support/sandbox.hpp"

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
    test::write_file(path, contents);
}

// The whole cleaner against a rustup stand-in started by the real runner: its arguments, the
// variables that reach it, the real measurement of the toolchain folders and the verification.
TEST(RustToolchainsWithRunner, PreviewThenUninstallThroughTheChildCommand) {
    test::TempDir tmp;
#if defined(_WIN32)
    const fs::path rustup = tmp.path() / "bin" / "rustup.exe";
#else
    const fs::path rustup = tmp.path() / "bin" / "rustup";
#endif
    fs::create_directories(rustup.parent_path());
    fs::copy_file(fake_rustup_program(), rustup);
    const fs::path store = tmp.path() / "store";
    write_at(store / "stable" / "bin" / "rustc", std::string(100, 'x'));
    write_at(store / "old" / "bin" / "rustc", std::string(300, 'x'));
    write_at(store / "older" / "bin" / "rustc", std::string(200, 'x'));
    write_at(store / "pinned-x86_64" / "bin" / "rustc", std::string(50, 'x'));
    write_at(rustup.parent_path() / "toolchains.txt",
             "stable (active, default) " + (store / "stable").string() + "\n" + "old " + (store / "old").string() +
                 "\nolder " + (store / "older").string() + "\npinned-x86_64 " + (store / "pinned-x86_64").string() +
                 "\n");
    const fs::path project = tmp.path() / "project";
    write_at(project / "rust-toolchain", "[toolchain]\nchannel = \"pinned\"\n");
    test::ScopedEnv rustup_home("RUSTUP_HOME", store.string().c_str());

    RustupLookup lookup{rustup, true};
    const auto services = system_rust_toolchain_services(
        []() -> Result<std::vector<fs::path>, std::string> { return std::vector<fs::path>{}; });
    const std::vector<std::string> roots = {project.string()};

    const auto row = preview_rust_toolchains(lookup, roots, util::never_cancelled(), {}, {}, services);
    EXPECT_EQ(row.status, RuleScanStatus::found);
    EXPECT_EQ(row.bytes, 500u);
    EXPECT_EQ(row.file_count, 2u);
    ASSERT_EQ(row.sources.size(), 2u);

    SourceFilter only_old;
    only_old.keys.insert(source_selection_path_key(store / "old"));
    const auto result = clean_rust_toolchains(lookup, roots, &only_old, false,
                                              {util::make_cancel_flag(), util::never_cancelled()}, services);
    EXPECT_EQ(result.status, CleanupActionStatus::completed);
    EXPECT_EQ(result.bytes_expected, 300u);
    EXPECT_EQ(result.released_bytes, 300u);
    EXPECT_EQ(result.affected_item_count, 1u);

    const std::string calls = test::read_file(rustup.parent_path() / "calls.log");
    const std::string home = "| RUSTUP_HOME=" + store.string() + "\n";
    EXPECT_EQ(calls, "toolchain list -v " + home + "override list " + home + "toolchain list -v " + home +
                         "override list " + home + "toolchain uninstall old " + home + "toolchain list -v " + home);
    // The files of the toolchain are rustup's to remove; the cleaner never touches them.
    EXPECT_TRUE(fs::exists(store / "old" / "bin" / "rustc"));
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::cleaners::rust_toolchains
