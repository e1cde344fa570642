/*
 * Checks the Windows path identity helpers. These cover display forms that drop only the verbatim
 * prefix, and case-folded comparison keys that unify separator style and trailing separators. They
 * also cover short-name expansion through a resolver, separator-bounded containment, relative keys
 * and display forms, and component splitting. Keys are UTF-8 strings built from UTF-16 input, so
 * equality and containment come down to plain string comparison. The resolver tests use an
 * in-memory map that counts its calls, which lets them prove when the file system is consulted and
 * when it is not.
 */
#include "base/windows_path_identity.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace sorrelbay::core::windows_paths {
namespace {

// The UNC verbatim marker is matched here in lower case and turns into a leading double backslash.
// A bare verbatim prefix yields an empty display string. Forward slashes, plain UNC paths and
// short names pass through untouched.
TEST(WindowsPathDisplay, StripsOnlyTheVerbatimPrefix) {
    struct Case {
        std::u16string path;
        std::string display;
    };
    // The last case puts a lone high surrogate (0xD800) between two characters. The display
    // conversion does not fail; it puts a replacement sequence where the surrogate stood.
    const Case cases[] = {
        {u"\\\\?\\C:\\Users\\a", "C:\\Users\\a"},
        {u"\\\\?\\unc\\srv\\s\\x", "\\\\srv\\s\\x"},
        {u"\\\\?\\UNC\\", "\\\\"},
        {u"\\\\?\\", ""},
        {u"C:/Users/Me/", "C:/Users/Me/"},
        {u"\\\\srv\\share", "\\\\srv\\share"},
        {u"C:\\PROGRA~1", "C:\\PROGRA~1"},
        {std::u16string(u"C:\\a") + char16_t(0xD800) + u"b", "C:\\a\xEF\xBF\xBD" "b"},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_verbatim_path_prefix(c.path), c.display);
}

TEST(WindowsPathKey, SeparatorsTrailingSeparatorsAndCase) {
    struct Case {
        std::u16string path;
        std::string key;
    };
    const Case cases[] = {
        {u"C:\\Temp", "c:\\temp"},
        {u"c:/temp/", "c:\\temp"},
        {u"\\\\?\\C:\\TEMP\\\\", "c:\\temp"},
        {u"C:\\", "c:\\"},
        {u"C:/", "c:\\"},
        {u"C:", "c:"},
        {u"\\", ""},
        {u"/", ""},
        {u"", ""},
        {u"\\\\?\\UNC\\Srv\\Share\\X", "\\\\srv\\share\\x"},
        {u"C:\\ÄRGER", "c:\\ärger"},
        {u"C:\\ΟΔΟΣ", "c:\\οδος"},            // final sigma at the end of the text
        {u"C:\\ΟΔΟΣ\\X", "c:\\οδος\\x"},      // ... and before a separator
        {u"C:\\ΣΑ", "c:\\σα"},                // an initial sigma is not final
        {u"C:\\Σ", "c:\\σ"},                  // a lone sigma is not final
        {u"C:\\İ", "c:\\i\xCC\x87"},          // one capital, two code points
        {u"C:\\ǅ", "c:\\ǆ"},
        {u"C:\\𐐀", "c:\\𐐨"},                 // outside the basic plane
    };
    for (const auto& c : cases) {
        // The display form is streamed into the failure message, so a mismatch names the input
        // that produced it.
        EXPECT_EQ(path_comparison_key(c.path), c.key) << strip_verbatim_path_prefix(c.path);
    }
    EXPECT_TRUE(path_keys_equal(u"C:\\ÄRGER", u"c:\\ärger"));
    EXPECT_TRUE(path_keys_equal(u"C:\\Temp", u"\\\\?\\c:\\TEMP\\"));
    EXPECT_FALSE(path_keys_equal(u"C:\\Temp", u"C:\\Temp2"));
}

// A file system stand-in: the canonical form of the places that exist.
struct FakeDisk {
    // Keys are exact strings as the resolver receives them, so a lookup succeeds only for the form
    // the key builder actually passes.
    std::map<std::u16string, std::u16string> canonical;
    // Counts every resolver call, whether it finds an entry or not.
    int calls = 0;

    // The lambda captures this, so the FakeDisk must outlive every copy of the resolver it
    // returns.
    FinalPathResolver resolver() {
        return [this](std::u16string_view path) -> std::optional<std::u16string> {
            ++calls;
            const auto it = canonical.find(std::u16string(path));
            // A missing entry answers nullopt, which the key builder treats as a place it cannot
            // resolve.
            if (it == canonical.end()) return std::nullopt;
            return it->second;
        };
    }
};

TEST(WindowsPathKey, ShortNamesExpandThroughTheNearestResolvableAncestor) {
    FakeDisk disk;
    // The canonical forms carry the verbatim prefix, which the key drops again.
    disk.canonical[u"C:\\PROGRA~1"] = u"\\\\?\\C:\\Program Files";
    disk.canonical[u"C:\\PROGRA~1\\App"] = u"\\\\?\\C:\\Program Files\\App";
    const auto resolve = disk.resolver();

    struct Case {
        std::u16string path;
        std::string key;
    };
    // The deepest resolvable ancestor is replaced and the rest is appended, so Missing\x.txt rides
    // on the resolved App. The slash-and-trailing-separator form resolves because the path is
    // rebuilt with backslashes before lookup. In the ..\Other row, the .. collapses before any
    // lookup, so the key is c:\other. Sub~2 has no entry and stays literal under the expanded App.
    // Z: resolves nothing, so its short form survives, only lower-cased.
    const Case cases[] = {
        {u"C:\\PROGRA~1\\App", "c:\\program files\\app"},
        {u"C:\\PROGRA~1\\App\\Missing\\x.txt", "c:\\program files\\app\\missing\\x.txt"},
        {u"C:/PROGRA~1/App/", "c:\\program files\\app"},  // written differently, resolved as rebuilt
        {u"C:\\PROGRA~1\\..\\Other", "c:\\other"},
        {u"C:\\PROGRA~1\\.\\App\\Sub~2", "c:\\program files\\app\\sub~2"},
        {u"Z:\\PROGRA~1\\x", "z:\\progra~1\\x"},  // nothing resolves: the short form stays
    };
    for (const auto& c : cases) {
        EXPECT_EQ(path_comparison_key(c.path, resolve), c.key) << strip_verbatim_path_prefix(c.path);
    }
    // Both sides reduce to c:\program files\app: the left through the resolver, the right by case
    // folding alone.
    EXPECT_TRUE(path_keys_equal(u"C:\\PROGRA~1\\App", u"C:\\Program Files\\APP", resolve));
}

TEST(WindowsPathKey, NoTildeDigitNeverTouchesTheFileSystem) {
    FakeDisk disk;
    const auto resolve = disk.resolver();
    // None of these has a tilde followed by a digit: a tilde mid-name, a tilde as a whole
    // component, a trailing tilde, and a verbatim path with no tilde. The resolver must therefore
    // stay untouched.
    for (const auto* p : {u"C:\\Missing\\Dir", u"C:\\a~b\\c", u"C:\\~\\x", u"D:\\Name~", u"\\\\?\\C:\\x"}) {
        (void)path_comparison_key(p, resolve);
    }
    EXPECT_EQ(disk.calls, 0);
    (void)path_comparison_key(u"C:\\Missing~1\\Dir", resolve);
    // Missing~1 has a tilde and a digit, so the resolver is consulted even though nothing
    // resolves.
    EXPECT_GT(disk.calls, 0);
}

TEST(WindowsPathWithin, NeedsASeparatorBoundary) {
    struct Case {
        std::u16string path;
        std::u16string base;
        bool within;
    };
    // Containment compares keys, so case, separator style, trailing separators and the verbatim
    // UNC form do not matter. The base must match whole components, so data2 and database are
    // outside data. A path is within itself, a root contains its whole drive, and a child never
    // contains its parent.
    const Case cases[] = {
        {u"C:\\data2", u"C:\\data", false},
        {u"C:\\database", u"C:\\data", false},
        {u"C:\\data\\x", u"c:/DATA/", true},
        {u"C:\\data", u"C:\\data", true},
        {u"c:\\DATA\\", u"C:\\data", true},
        {u"C:\\Windows\\System32", u"C:\\", true},
        {u"C:\\", u"C:\\", true},
        {u"D:\\x", u"C:\\", false},
        {u"C:\\data", u"C:\\data\\x", false},
        {u"\\\\srv\\s\\x", u"\\\\?\\UNC\\SRV\\s", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(path_key_is_within(c.path, c.base), c.within)
            << strip_verbatim_path_prefix(c.path) << " in " << strip_verbatim_path_prefix(c.base);
    }
}

TEST(WindowsPathRelative, KeysAndDisplayForms) {
    // Relative keys come back lower-cased and without a leading separator. An equal path, a
    // sibling that only shares a prefix, or one that differs only by a trailing separator gives
    // nullopt.
    EXPECT_EQ(relative_path_key(u"C:\\a\\b", u"C:\\A"), std::optional<std::string>("b"));
    EXPECT_EQ(relative_path_key(u"C:\\a", u"C:\\a"), std::nullopt);
    EXPECT_EQ(relative_path_key(u"C:\\x\\y", u"C:\\"), std::optional<std::string>("x\\y"));
    EXPECT_EQ(relative_path_key(u"C:\\ab", u"C:\\a"), std::nullopt);
    EXPECT_EQ(relative_path_key(u"C:\\a\\", u"C:\\a"), std::nullopt);

    // The base is matched through its key, but the returned remainder keeps the path's own case
    // and backslashes.
    EXPECT_EQ(relative_display_path(u"C:\\Users\\Me\\AppData", u"c:\\users\\me"),
              std::optional<std::string>("AppData"));
    EXPECT_EQ(relative_display_path(u"C:\\Users\\Me\\AppData\\Local", u"c:/users/me/"),
              std::optional<std::string>("AppData\\Local"));
    EXPECT_EQ(relative_display_path(u"C:\\Users\\Me", u"c:\\users\\me"), std::nullopt);
    EXPECT_EQ(relative_display_path(u"C:\\Other", u"c:\\users\\me"), std::nullopt);
    EXPECT_EQ(relative_display_path(u"C:\\x\\Y", u"C:\\"), std::optional<std::string>("x\\Y"));
}

TEST(WindowsPathComponents, PrefixRootAndNames) {
    using V = std::vector<std::string>;
    // The input is UTF-8. Prefix and root are separate entries, and a UNC prefix includes server
    // and share. A drive-relative path has no root entry, a trailing separator adds nothing, and
    // an inner . vanishes while a leading . and any .. stay.
    EXPECT_EQ(path_components("C:\\Users\\me\\"), (V{"C:", "\\", "Users", "me"}));
    EXPECT_EQ(path_components("C:x"), (V{"C:", "x"}));
    EXPECT_EQ(path_components("\\\\srv\\s\\x"), (V{"\\\\srv\\s", "\\", "x"}));
    EXPECT_EQ(path_components(".\\a\\.\\..\\b"), (V{".", "a", "..", "b"}));
    // A start offset of 9 against the 6-character "C:\a\b" lies past the end, and the result is an
    // empty string rather than a failure.
    EXPECT_EQ(collect_path_components_after("C:\\a\\b", 9), "");
}

}  // namespace
}  // namespace sorrelbay::core::windows_paths
