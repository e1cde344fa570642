/*
 * Tests for the package file readers. They cover a size-bounded read and its JSON form, a quoted
 * key/value parser for VDF lines and text, and steam_library_folders, which lists Steam library
 * roots from steamapps/libraryfolders.vdf. Each test writes its own files into a fresh TempDir.
 */
#include "platform/package_files.hpp"

#include <gtest/gtest.h>

#include "base/path_text.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::platform {
namespace {

namespace fs = std::filesystem;

TEST(PackageFiles, BoundedReadAcceptsExactlyTheLimit) {
    const test::TempDir dir;
    test::write_file_with_parents(dir.path() / "exact", std::string(kPackageFileLimit, 'a'));
    test::write_file_with_parents(dir.path() / "over", std::string(kPackageFileLimit + 1, 'a'));
    // The bound is inclusive: a file of exactly kPackageFileLimit bytes is read whole, and one
    // byte more gives nullopt.
    EXPECT_EQ(read_package_file_bounded(dir.path() / "exact", kPackageFileLimit).value_or("").size(), kPackageFileLimit);
    EXPECT_EQ(read_package_file_bounded(dir.path() / "over", kPackageFileLimit), std::nullopt);
    // A missing path and a directory both give nullopt, never an empty string.
    EXPECT_EQ(read_package_file_bounded(dir.path() / "missing", kPackageFileLimit), std::nullopt);
    EXPECT_EQ(read_package_file_bounded(dir.path(), kPackageFileLimit), std::nullopt);  // a directory

    test::write_file_with_parents(dir.path() / "doc.json", R"({"version": "1.2"})");
    test::write_file_with_parents(dir.path() / "bad.json", "{\"version\": \"\xFF\"}");
    test::write_file_with_parents(dir.path() / "trailing.json", "{} x");
    EXPECT_TRUE(read_package_json_bounded(dir.path() / "doc.json"));
    // The JSON reader refuses an invalid byte inside a string value, and any text after the
    // document.
    EXPECT_FALSE(read_package_json_bounded(dir.path() / "bad.json"));
    EXPECT_FALSE(read_package_json_bounded(dir.path() / "trailing.json"));
}

TEST(PackageFiles, QuotedKeyValueLines) {
    struct Case {
        const char* line;
        const char* key;
        std::optional<std::string_view> value;
    };
    // Keys match without regard to case, but only whole. A value missing its closing quote runs to
    // the line end. A line must begin with the quoted key. Escapes are returned as written, so
    // D:\\Games keeps both backslashes.
    const Case cases[] = {
        {"\t\"path\"\t\t\"D:\\\\Games\"", "path", "D:\\\\Games"},
        {"\"Path\" \"x\"", "path", "x"},
        {"\"PATH\" \"x\"", "path", "x"},
        {"\"paths\" \"x\"", "path", std::nullopt},
        {"\"path\" \"unterminated value", "path", "unterminated value"},
        {"\"path\" \"\"", "path", ""},
        {"\"path\" no value", "path", std::nullopt},
        {"path \"x\" \"y\"", "path", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(vdf_line_value(c.line, c.key), c.value) << c.line;
    // Lines are scanned in order and the first matching key wins, so "first" is returned rather
    // than "second".
    EXPECT_EQ(vdf_text_value("\"a\" \"1\"\r\n\"name\" \"first\"\r\n\"name\" \"second\"", "name"), "first");
    EXPECT_EQ(vdf_text_value("\"a\" \"1\"", "name"), std::nullopt);
}

TEST(PackageFiles, SteamLibraryFolders) {
    const test::TempDir dir;
    const fs::path steam = dir.path() / "Steam";
    fs::create_directories(steam / "steamapps");
    // With no libraryfolders.vdf, the root alone is listed and the result still counts as
    // complete.
    const auto alone = steam_library_folders(steam);
    EXPECT_TRUE(alone.complete);
    EXPECT_EQ(alone.paths, std::vector<fs::path>{steam});

    // Doubled backslashes become single ones; the root listed again in its own spelling appears once.
    const std::string root_text = util::path_text_lossy(steam);
    // Doubles each backslash the way the VDF file stores it. The parser must undo this for the
    // listed root to compare equal to steam and be kept only once.
    std::string escaped_root;
    for (const char c : root_text) escaped_root += c == '\\' ? std::string("\\\\") : std::string(1, c);
    test::write_file_with_parents(steam / "steamapps" / "libraryfolders.vdf",
                     "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + escaped_root +
                         "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"D:\\\\Games\\\\Steam\"\n\t}\n}\n");
    const auto listed = steam_library_folders(steam);
    EXPECT_TRUE(listed.complete);
    ASSERT_EQ(listed.paths.size(), 2u);
    EXPECT_NE(std::find(listed.paths.begin(), listed.paths.end(), steam), listed.paths.end());
    EXPECT_NE(std::find(listed.paths.begin(), listed.paths.end(), util::path_from_utf8("D:\\Games\\Steam")),
              listed.paths.end());

    // An invalid byte in a value marks the listing incomplete, while the root is still returned.
    test::write_file_with_parents(steam / "steamapps" / "libraryfolders.vdf", "\"path\" \"\xFF\"");
    const auto invalid = steam_library_folders(steam);
    EXPECT_FALSE(invalid.complete);
    EXPECT_EQ(invalid.paths, std::vector<fs::path>{steam});
}

}  // namespace
}  // namespace sorrelbay::platform
