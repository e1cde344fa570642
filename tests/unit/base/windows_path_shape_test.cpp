/*
 * Checks how path shape is read from UTF-8 text: which prefix form a path starts with, whether it
 * is absolute, and whether it sits on a local drive. It also checks how a path splits into typed
 * components and how file names, extensions and joins are derived. Each table row checks the
 * prefix form and both flags together. A change to prefix parsing therefore shows up in the
 * absolute and local answers at the same time.
 */
#include "base/windows_path_shape.hpp"

#include <gtest/gtest.h>

namespace sorrelbay::core::windows_paths {
namespace {

TEST(WindowsPathShape, PrefixFormsAndWhatCountsAsAbsoluteOrLocal) {
    struct Case {
        std::string_view path;
        std::optional<PrefixForm> form;
        bool absolute;
        bool local;
    };
    const Case cases[] = {
        {"C:\\a", PrefixForm::Disk, true, true},
        {"c:/a", PrefixForm::Disk, true, true},
        {"C:", PrefixForm::Disk, false, false},
        {"C:a.exe", PrefixForm::Disk, false, false},
        {"\\\\?\\C:\\a", PrefixForm::VerbatimDisk, true, true},
        {"\\\\?\\UNC\\srv\\share\\a", PrefixForm::VerbatimUnc, true, false},
        {"\\\\?\\GLOBALROOT\\Device\\x", PrefixForm::Verbatim, true, false},
        {"\\\\?\\Volume{1}\\a", PrefixForm::Verbatim, true, false},
        {"\\\\.\\pipe\\x", PrefixForm::Device, true, false},
        {"//./C:/a", PrefixForm::Device, true, false},
        {"\\\\srv\\share\\a", PrefixForm::Unc, true, false},
        {"//srv/share", PrefixForm::Unc, true, false},
        {"//?/C:/a", PrefixForm::Unc, true, false},  // only the exact "\\?\" is verbatim
        {"\\\\srv", std::nullopt, false, false},
        {"\\??\\UNC\\srv\\share\\a", std::nullopt, false, false},
        {"\\a", std::nullopt, false, false},
        {"a\\b", std::nullopt, false, false},
        {"", std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        const auto prefix = parse_path_prefix(c.path);
        EXPECT_EQ(prefix.has_value(), c.form.has_value()) << c.path;
        if (prefix && c.form) {
            EXPECT_EQ(prefix->form, *c.form) << c.path;
        }
        EXPECT_EQ(is_absolute_path(c.path), c.absolute) << c.path;
        EXPECT_EQ(is_local_drive_path(c.path), c.local) << c.path;
    }
    const auto unc = parse_path_prefix("\\\\srv\\share\\a");
    ASSERT_TRUE(unc.has_value());
    EXPECT_EQ(unc->first, "srv");
    EXPECT_EQ(unc->second, "share");
    // The reported length is 11: two separators, srv, one separator, then share. The separator
    // that follows the share is not counted.
    EXPECT_EQ(unc->length, 11u);
}

TEST(WindowsPathShape, ComponentsFileNameAndExtension) {
    using K = ComponentKind;
    const auto kinds = [](std::string_view path) {
        std::vector<std::pair<K, std::string>> out;
        for (const auto& c : split_path_components(path)) out.emplace_back(c.kind, std::string(c.text));
        return out;
    };
    // Outside the verbatim form both slash kinds split. Doubled and trailing separators vanish, an
    // inner . is dropped, and .. stays as a Parent entry.
    EXPECT_EQ(kinds("C:\\a\\.\\..\\\\b\\"),
              (std::vector<std::pair<K, std::string>>{
                  {K::Prefix, "C:"}, {K::Root, "\\"}, {K::Name, "a"}, {K::Parent, ".."}, {K::Name, "b"}}));
    // A leading . survives as Current, but a trailing one is dropped.
    EXPECT_EQ(kinds(".\\a/."), (std::vector<std::pair<K, std::string>>{{K::Current, "."}, {K::Name, "a"}}));
    // Under a verbatim prefix only "\" separates and "." stays.
    EXPECT_EQ(kinds("\\\\?\\C:\\a/b\\.\\c"),
              (std::vector<std::pair<K, std::string>>{{K::Prefix, "\\\\?\\C:"},
                                                      {K::Root, "\\"},
                                                      {K::Name, "a/b"},
                                                      {K::Current, "."},
                                                      {K::Name, "c"}}));

    // The file name ignores a trailing separator and a trailing . component. It is absent for a
    // bare root, a trailing .. and a UNC share with nothing after it.
    const std::pair<std::string_view, std::optional<std::string_view>> names[] = {
        {"C:\\a\\u.exe", "u.exe"}, {"C:\\a\\u.exe\\", "u.exe"}, {"C:\\a\\.", "a"}, {"C:\\", std::nullopt},
        {"C:\\a\\..", std::nullopt}, {"\\\\srv\\share", std::nullopt}, {"u", "u"},
    };
    for (const auto& [path, name] : names) EXPECT_EQ(path_file_name(path), name) << path;

    // The extension is the text after the last dot of the file name, with its case kept. It is
    // empty after a trailing dot and absent with no dot or a single leading dot. A dot in a parent
    // directory never counts, and ..x still yields x.
    const std::pair<std::string_view, std::optional<std::string_view>> extensions[] = {
        {"C:\\a\\u.exe", "exe"}, {"C:\\a\\u.tar.GZ", "GZ"}, {"C:\\a\\u.", ""}, {"C:\\a\\u", std::nullopt},
        {"C:\\a\\.profile", std::nullopt}, {"C:\\a\\..x", "x"}, {"C:\\a.d\\u", std::nullopt},
    };
    for (const auto& [path, extension] : extensions) EXPECT_EQ(path_extension(path), extension) << path;

    // A separator is inserted only when the base neither ends in one nor is a bare drive. An empty
    // base returns the child unchanged.
    EXPECT_EQ(join_path("C:\\Windows", "System32"), "C:\\Windows\\System32");
    EXPECT_EQ(join_path("C:\\", "x"), "C:\\x");
    EXPECT_EQ(join_path("C:", "x"), "C:x");
    EXPECT_EQ(join_path("", "x"), "x");
}

}  // namespace
}  // namespace sorrelbay::core::windows_paths
