/*
 * These tests pin the order and duplicate rules of the inventory sorting helpers, each on a small
 * hand-built list whose expected result is written out in full. Text, record and tag sorts are
 * checked both by raw bytes and with ASCII case folded, and ties keep their input order. Paths are
 * checked on the build target's own rules, both by components and by comparison key. The last test
 * shows that the duplicate removers compare only neighbours.
 */
#include "platform/inventory_ordering.hpp"

#include <gtest/gtest.h>

namespace sorrelbay::platform {
namespace {

using Texts = std::vector<std::string>;
using Paths = std::vector<std::filesystem::path>;

TEST(InventoryOrdering, TextsAndRecords) {
    // Raw byte order: 'Z' (0x5A) sorts before 'a' (0x61), and the two two-byte strings share a
    // first byte, so they order by their second (0x89 before 0xA9).
    Texts bytes = {"apple", "Zoo", "\xC3\xA9", "\xC3\x89"};
    sort_strings(bytes);
    EXPECT_EQ(bytes, (Texts{"Zoo", "apple", "\xC3\x89", "\xC3\xA9"}));

    Texts folded = {"apple", "Zoo", "beta", "Beta", "\xC3\xA9", "\xC3\x89"};
    // Only ASCII letters fold, so "Zoo" moves after "beta", while the non-ASCII strings still sort
    // by bytes after every ASCII word.
    sort_strings_ascii_case_insensitive(folded);
    // Beta and beta keep their input order; the accented letters are not folded.
    EXPECT_EQ(folded, (Texts{"apple", "beta", "Beta", "Zoo", "\xC3\x89", "\xC3\xA9"}));

    std::vector<InstalledApplication> records(4);
    records[0].name = "beta";
    records[0].application_id = "first";
    records[1].name = "Alpha";
    records[2].name = "Beta";
    records[2].application_id = "second";
    // "_tools" ends up before "Alpha", so names are compared with upper case folded to lower: '_'
    // (0x5F) is below 'a' (0x61) but above 'A' (0x41).
    records[3].name = "_tools";
    sort_application_records_by_name(records);
    EXPECT_EQ(records[0].name, "_tools");
    EXPECT_EQ(records[1].name, "Alpha");
    EXPECT_EQ(records[2].application_id, "first");
    EXPECT_EQ(records[3].application_id, "second");
}

TEST(InventoryOrdering, TaggedNamesByTagThenNameAndScoopRootsByKeyMachineFirst) {
    using Kind = PackageSourceKind;
    // Every Winget entry ends up before the Scoop one. Within a tag, names compare with case
    // folded and keep input order on ties.
    std::vector<PackageReference> tagged = {
        {"Beta", Kind::Winget}, {"app", Kind::Scoop}, {"beta", Kind::Winget}, {"app", Kind::Winget}, {"Alpha", Kind::Winget}};
    sort_tagged_names(tagged);
    // Beta and beta keep their input order.
    EXPECT_EQ(tagged, (std::vector<PackageReference>{{"Alpha", Kind::Winget},
                                                     {"app", Kind::Winget},
                                                     {"Beta", Kind::Winget},
                                                     {"beta", Kind::Winget},
                                                     {"app", Kind::Scoop}}));

#if defined(_WIN32)
    // a and a_other name one place, written two ways: by letter case on Windows and by a trailing
    // separator elsewhere.
    const std::filesystem::path a = L"C:\\Tools\\Scoop", a_other = L"c:\\tools\\scoop", b = L"D:\\scoop";
#else
    const std::filesystem::path a = "/tools/scoop", a_other = "/tools/scoop/", b = "/x/scoop";
#endif
    std::vector<ScoopRoot> roots = {
        {b, ScoopScope::CurrentUser}, {a, ScoopScope::CurrentUser}, {a_other, ScoopScope::Machine}};
    // a and a_other share a key, so the tie is broken by scope. a_other moves first because it is
    // Machine, even though it came last in the input.
    sort_scoop_roots(roots);
    EXPECT_EQ(roots, (std::vector<ScoopRoot>{
                         {a_other, ScoopScope::Machine}, {a, ScoopScope::CurrentUser}, {b, ScoopScope::CurrentUser}}));
}

TEST(InventoryOrdering, DirectoryListingEntriesByNameSizeThenTime) {
    // 1 shifted by 70 needs a type wider than 64 bits, so this checks that times past the 64-bit
    // range still order.
    const ListingNanoseconds late = ListingNanoseconds(1) << 70;
    std::vector<DirectoryListingFacts> entries = {
        {"b", 1, 0}, {"a", 2, 5}, {"a", 2, late}, {"a", 2, 1}, {"a", 1, late}, {"B", 9, 9},
    };
    // Names compare by raw bytes, so "B" leads. Then size rises, then time rises, which puts late
    // after 5.
    sort_directory_listing_entries(entries);
    EXPECT_EQ(entries, (std::vector<DirectoryListingFacts>{
                           {"B", 9, 9}, {"a", 1, late}, {"a", 2, 1}, {"a", 2, 5}, {"a", 2, late}, {"b", 1, 0}}));
}

// The component order of the build target's paths; the Windows rules themselves are checked as
// text on both targets (base/path_component_order_test.cpp).
TEST(InventoryOrdering, PathsByComponentsAndByKey) {
#if defined(_WIN32)
    // The drive prefix ignores case: "c:\x" and "C:\x" tie and keep input order. Names keep case,
    // so "X" precedes "a". The two separators also tie.
    Paths components = {L"C:\\a\\b", L"c:\\x", L"C:\\a", L"C:\\X", L"C:\\x", L"C:\\a/b"};
    sort_paths(components);
    EXPECT_EQ(components, (Paths{L"C:\\X", L"C:\\a", L"C:\\a\\b", L"C:\\a/b", L"c:\\x", L"C:\\x"}));

    // Keys fold case, so "C:\A" and "C:\a" tie and keep input order, as do "C:\b" and "c:\B".
    Paths keyed = {L"C:\\b", L"C:\\A", L"c:\\B", L"C:\\a"};
    sort_paths_by_key(keyed);
    EXPECT_EQ(keyed, (Paths{L"C:\\A", L"C:\\a", L"C:\\b", L"c:\\B"}));
#else
    Paths components = {"/a/b", "/x", "/a", "/X", "/a//b/", "./a", "a"};
    sort_paths(components);
    // Relative paths follow the absolute ones here, and "./a" precedes "a".
    EXPECT_EQ(components, (Paths{"/X", "/a", "/a/b", "/a//b/", "/x", "./a", "a"}));

    // On this target the key keeps case but drops a trailing separator, so "/a/" and "/a" tie and
    // keep input order.
    Paths keyed = {"/b", "/A", "/a/", "/a"};
    sort_paths_by_key(keyed);
    EXPECT_EQ(keyed, (Paths{"/A", "/a/", "/a", "/b"}));
#endif
}

// Only neighbours are compared: a run keeps its first element, a repeat further on stays.
TEST(InventoryOrdering, NeighbourDeduplication) {
    // A plain element type with a path member, so that dedup_by_path_key is run on something other
    // than bare paths.
    struct Rooted {
        std::filesystem::path path;
        int value = 0;
    };
#if defined(_WIN32)
    // Case in names counts, so "C:\A" stays. The drive letter's case, the separator kind and a
    // trailing separator do not, so "c:/a/" goes.
    Paths written = {L"C:\\a", L"c:/a/", L"C:\\A", L"C:\\b", L"C:\\a"};
    dedup_paths(written);
    EXPECT_EQ(written, (Paths{L"C:\\a", L"C:\\A", L"C:\\b", L"C:\\a"}));
    // Keys fold case, so "C:\A\" repeats its neighbour "C:\a" and is dropped.
    Paths keyed = {L"C:\\a", L"C:\\A\\", L"C:\\b", L"c:\\a"};
    dedup_equivalent_paths(keyed);
    EXPECT_EQ(keyed, (Paths{L"C:\\a", L"C:\\b", L"c:\\a"}));
    std::vector<Rooted> roots = {{L"C:\\Tools\\Scoop", 1}, {L"c:\\tools\\scoop\\", 0}, {L"D:\\x", 2}};
#else
    Paths written = {"/a", "/a/", "/A", "/b", "/a"};
    dedup_paths(written);
    EXPECT_EQ(written, (Paths{"/a", "/A", "/b", "/a"}));
    Paths keyed = {"/a", "/a/", "/b", "/a"};
    dedup_equivalent_paths(keyed);
    EXPECT_EQ(keyed, (Paths{"/a", "/b", "/a"}));
    std::vector<Rooted> roots = {{"/tools/scoop", 1}, {"/tools/scoop/", 0}, {"/x", 2}};
#endif
    dedup_by_path_key(roots);
    // The first two roots share a key: value 1 survives, and the later value 0 is dropped.
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0].value, 1);
    EXPECT_EQ(roots[1].value, 2);
}

}  // namespace
}  // namespace sorrelbay::platform
