/*
 * Checks measure_toolchain_directory, which returns the total bytes, the count of regular files
 * and the count of entries skipped as links. A missing directory measures as all zeros, and on
 * POSIX a link anywhere in the tree, the root included, is counted as skipped and never followed.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/cleanup/cleaners/rust_toolchains.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::core::cleanup::cleaners::rust_toolchains {
namespace {

namespace fs = std::filesystem;

// Creates the parent directories first, since the files below sit in nested folders.
void write_at(const fs::path& path, const std::string& contents) {
    fs::create_directories(path.parent_path());
    test::write_file(path, contents);
}

TEST(ToolchainMeasurement, WholeTreeOfPlainFiles) {
    test::TempDir tmp;
    const fs::path root = tmp.path() / "stable";
    write_at(root / "bin" / "rustc", std::string(100, 'x'));
    write_at(root / "lib" / "deep" / "libstd.rlib", std::string(28, 'y'));
    write_at(root / "README", "abc");
    // 100 + 28 + 3 = 131 bytes across three files, with nothing skipped.
    EXPECT_EQ(measure_toolchain_directory(root), (DirectoryTreeMeasurement{131, 3, 0}));
    // A listed toolchain whose directory is gone: nothing, and nothing skipped.
    EXPECT_EQ(measure_toolchain_directory(tmp.path() / "missing"), (DirectoryTreeMeasurement{}));
}

#if !defined(_WIN32)
// The directory link and the file link both count in the third field, and the 4096 bytes outside
// are never added: 10 bytes, one file, two skipped.
TEST(ToolchainMeasurement, LinksAreSkippedNotFollowed) {
    test::TempDir tmp;
    const fs::path outside = tmp.path() / "outside";
    write_at(outside / "big", std::string(4096, 'z'));
    const fs::path root = tmp.path() / "nightly";
    write_at(root / "bin" / "cargo", std::string(10, 'x'));
    fs::create_directory_symlink(outside, root / "linked-dir");
    fs::create_symlink(outside / "big", root / "bin" / "linked-file");
    // A toolchain with links inside is shown but cannot be removable.
    EXPECT_EQ(measure_toolchain_directory(root), (DirectoryTreeMeasurement{10, 1, 2}));
    // The toolchain directory itself a link: skipped whole.
    fs::create_directory_symlink(root, tmp.path() / "alias");
    // A link given as the root counts as one skipped entry and nothing below it is measured.
    EXPECT_EQ(measure_toolchain_directory(tmp.path() / "alias"), (DirectoryTreeMeasurement{0, 0, 1}));
}
#endif

}  // namespace
}  // namespace sorrelbay::core::cleanup::cleaners::rust_toolchains
