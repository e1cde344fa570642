/*
 * Checks how paths become display text and how a path is matched against listed paths. Display
 * text is capped at 8192 characters, with marker bytes appended past that, and overlap means
 * equal, inside, or a parent of a listed path, judged by whole components.
 */
#include "core/shared/path_text.hpp"

#include <gtest/gtest.h>

#include "base/utf.hpp"

namespace sorrelbay::core {
namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
const std::string kRoot = "C:\\";
#else
const std::string kRoot = "/";
#endif

// Builds the path from UTF-8 bytes through u8string, so the test does not depend on the native
// narrow encoding.
fs::path text_path(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

TEST(DisplayPathText, CutAt8192Characters) {
    // Two-byte characters, so a byte count would cut elsewhere.
    std::string exact = kRoot;
    while (util::utf8_scalar_count(exact) < 8192) exact += "é";
    EXPECT_EQ(display_path_text(text_path(exact)), exact);

    const std::string longer = exact + "é";
    // One character past the cap keeps the first 8192 characters and appends the marker bytes and
    // the word truncated.
    EXPECT_EQ(display_path_text(text_path(longer)), exact + "\xE2\x80\xA6[truncated]");
}

#if defined(_WIN32)
TEST(DisplayPathText, DropsTheVerbatimPrefix) {
    EXPECT_EQ(display_path_text(L"\\\\?\\C:\\Users\\a"), "C:\\Users\\a");
}
#else
TEST(DisplayPathText, KeepsThePathAsItIs) {
    EXPECT_EQ(display_path_text("/a/\xFF"), "/a/\xEF\xBF\xBD");
}
#endif

struct Exclusions {
    std::vector<fs::path> roots;
    std::vector<fs::path> derived_roots;
};

TEST(PathOverlap, EitherDirectionWithABoundary) {
    const fs::path data = text_path(kRoot + "data");
    const fs::path inside = data / "x";
    const fs::path database = text_path(kRoot + "database");

    EXPECT_TRUE(chained_paths_overlap_any(data, {data}, {}));
    EXPECT_TRUE(chained_paths_overlap_any(data, {}, {inside}));     // a parent of a listed path
    EXPECT_TRUE(chained_paths_overlap_any(inside, {data}, {}));     // inside a listed path
    // database shares a text prefix with data but not a whole component, so it overlaps neither
    // list.
    EXPECT_FALSE(chained_paths_overlap_any(database, {data}, {inside}));
    EXPECT_FALSE(chained_paths_overlap_any(data, {}, {}));

    const Exclusions exclusions{{database}, {inside}};
    EXPECT_TRUE(path_overlaps_listed_paths(exclusions, data));
    EXPECT_FALSE(path_overlaps_listed_paths(exclusions, text_path(kRoot + "other")));
}

}  // namespace
}  // namespace sorrelbay::core
