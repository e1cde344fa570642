#include "base/path_component_order.hpp"

#include <gtest/gtest.h>

namespace sorrelbay::core {
namespace {

struct Case {
    std::string_view a;
    std::string_view b;
    int order;  // -1: a first, 0: equal, 1: b first
};

TEST(PathComponentOrder, WindowsRules) {
    const Case cases[] = {
        {"C:\\a", "C:\\a\\b", -1},
        {"c:\\x", "C:\\x", 0},
        {"C:\\X", "C:\\x", -1},
        {"C:\\a/b", "C:\\a\\b", 0},
        {"C:\\a\\.\\b\\", "C:\\a\\b", 0},
        {"C:\\a\\..", "C:\\a\\b", -1},  // ".." before a name
        {".\\a", "a", -1},              // "." before a name
        {"\\a", "C:\\a", 1},            // a prefix before a root
        {"C:\\b", "D:\\a", -1},
        {"\\\\?\\C:\\a\\.\\b", "\\\\?\\C:\\a\\b", -1},  // "." stays under a verbatim prefix
        {"\\\\?\\c:\\a", "\\\\?\\C:\\a", 0},
        // Prefix forms: verbatim, verbatim UNC, verbatim drive, device, UNC, drive.
        {"\\\\?\\x\\a", "\\\\?\\UNC\\s\\h", -1},
        {"\\\\?\\UNC\\s\\h", "\\\\?\\C:\\a", -1},
        {"\\\\?\\C:\\a", "\\\\.\\pipe", -1},
        {"\\\\.\\pipe", "\\\\s\\h", -1},
        {"\\\\s\\h", "A:\\", -1},
        // UNC prefixes compare server, then share.
        {"\\\\a\\b", "\\\\a.x\\b", -1},
        {"\\\\a\\B", "\\\\a\\b", -1},
        {"C:\\Zoo", "C:\\apple", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compare_path_components(c.a, c.b, PathSyntax::Windows), c.order) << c.a << " vs " << c.b;
        EXPECT_EQ(compare_path_components(c.b, c.a, PathSyntax::Windows), -c.order) << c.b << " vs " << c.a;
    }
}

TEST(PathComponentOrder, PosixRules) {
    const Case cases[] = {
        {"/a", "/a/b", -1}, {"/a//b/", "/a/./b", 0}, {"./a", "a", -1}, {"a\\b", "a", 1},
        {"/a/..", "/a/b", -1}, {"/B", "/a", -1}, {"a", "/a", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compare_path_components(c.a, c.b, PathSyntax::Posix), c.order) << c.a << " vs " << c.b;
    }
}

}  // namespace
}  // namespace sorrelbay::core
