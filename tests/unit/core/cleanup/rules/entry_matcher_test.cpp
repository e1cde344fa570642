// The entry matcher: one table per kind, the depth limits, and compilation from rule sources.

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "core/cleanup/rules/compiled_matcher.hpp"
#include "platform/path_metadata.hpp"

namespace sorrelbay::core::cleanup::rules {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// Returns the filesystem root of the build's platform, so every path built below it is absolute;
// the "outside" cases also use it to reach paths that do not lie under kBase.
std::filesystem::path volume_root() {
#if defined(_WIN32)
    return std::filesystem::path(L"C:\\");
#else
    return std::filesystem::path("/");
#endif
}

// Every case is matched relative to this base; depth and path-segment matchers count only the
// components below it, and kBase itself sits at depth 0.
const std::filesystem::path kBase = volume_root() / "P";
// A fixed instant passed to the matcher as the current time, so age cases depend only on the
// offsets given to written() and not on the real clock.
const Clock::time_point kNow = Clock::time_point{} + std::chrono::seconds(1'800'000'000);

// Builds a matcher without children: values carry names, globs, extensions or segments, and number
// carries the day, byte or depth count, depending on kind.
CompiledMatcher leaf(CompiledMatcherKind kind, std::vector<std::string> values = {}, std::uint64_t number = 0) {
    CompiledMatcher m;
    m.kind = kind;
    m.values = std::move(values);
    m.number = number;
    return m;
}

// Builds a combinator whose answer comes from its child matchers in items; Not is given exactly
// one child here.
CompiledMatcher node(CompiledMatcherKind kind, std::vector<CompiledMatcher> items) {
    CompiledMatcher m;
    m.kind = kind;
    m.items = std::move(items);
    return m;
}

// One expectation: matcher applied to entry with facts under kBase and kNow must give expected;
// label is printed when it does not.
struct Case {
    const char* label;
    CompiledMatcher matcher;
    std::filesystem::path entry;
    EntryFacts facts;
    bool expected;
};

// Facts holding only a last write time that lies `ago` before kNow; a negative duration, as in
// written(-1s), puts the write one second in the future.
EntryFacts written(Clock::duration ago) {
    EntryFacts facts;
    facts.last_write = kNow - ago;
    return facts;
}

EntryFacts sized(std::uint64_t size) {
    EntryFacts facts;
    facts.size = size;
    return facts;
}

// The attribute and reparse values are used only as the case labels describe them: a plain file, a
// directory, a link and a reparse entry that is no link.
EntryFacts with_attributes(std::uint32_t attributes, std::uint32_t tag = 0) {
    EntryFacts facts;
    facts.attributes = attributes;
    facts.reparse_tag = tag;
    return facts;
}

// EXPECT instead of ASSERT lets every case run, so one failing label does not hide the rest.
void run(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(matcher_accepts_entry_at(kBase, c.entry, c.facts, c.matcher, kNow), c.expected) << c.label;
    }
}

// Names compare case-insensitively, a glob must cover the whole name (so "thumbcache_1.db-wal"
// fails), '*' may match nothing and can backtrack past earlier dots, and '?' takes exactly one
// character even when that character is non-ASCII.
TEST(EntryMatcher, NameTests) {
    const auto glob = leaf(CompiledMatcherKind::NameGlob, {"thumbcache_*.db", "iconcache_*.db"});
    const auto log = leaf(CompiledMatcherKind::NameGlob, {"*.log"});
    const auto abc = leaf(CompiledMatcherKind::NameGlob, {"a?c"});
    const auto stars = leaf(CompiledMatcherKind::NameGlob, {"**"});
    const auto equals = leaf(CompiledMatcherKind::NameEquals, {"ccache.conf"});
    run({
        {"glob upper case", glob, kBase / "THUMBCACHE_256.DB", {}, true},
        {"glob empty star", glob, kBase / "thumbcache_.db", {}, true},
        {"glob second pattern", glob, kBase / "sub" / "iconcache_1.db", {}, true},
        {"glob trailing text", glob, kBase / "thumbcache_1.db-wal", {}, false},
        {"glob other name", glob, kBase / "other.db", {}, false},
        {"star dot log alone", log, kBase / ".log", {}, true},
        {"star backtracks", log, kBase / "a.b.log", {}, true},
        {"question one", abc, kBase / "abc", {}, true},
        {"question none", abc, kBase / "ac", {}, false},
        {"question two", abc, kBase / "abbc", {}, false},
        {"question one non-ascii character", abc, kBase / std::filesystem::path(u8"a\u00e9c"), {}, true},
        {"two stars", stars, kBase / "anything.at.all", {}, true},
        {"equals folded", equals, kBase / "CCache.Conf", {}, true},
        {"equals longer", equals, kBase / "ccache.conf.bak", {}, false},
    });
}

// An extension is the text after the last dot, compared case-insensitively with any leading dot of
// the value ignored; ".part" alone has no extension. Segments are the components below kBase,
// whole and case-folded, but a path outside kBase is searched in full.
TEST(EntryMatcher, ExtensionAndPathSegmentTests) {
    const auto partial = leaf(CompiledMatcherKind::ExtensionIn, {"crdownload", ".part"});
    const auto segment = leaf(CompiledMatcherKind::PathSegmentIn, {"cache2"});
    run({
        {"extension", partial, kBase / "x.crdownload", {}, true},
        {"extension upper case, dotted value", partial, kBase / "X.PART", {}, true},
        {"no extension", partial, kBase / "crdownload", {}, false},
        {"leading dot only", partial, kBase / ".part", {}, false},
        {"last dot decides", partial, kBase / "a.part.txt", {}, false},
        {"segment inside", segment, kBase / "x" / "cache2" / "e1", {}, true},
        {"segment is the entry", segment, kBase / "x" / "CACHE2", {}, true},
        {"longer segment", segment, kBase / "x" / "cache20" / "e1", {}, false},
        {"base itself", segment, kBase, {}, false},
        {"base's own name is not below it", leaf(CompiledMatcherKind::PathSegmentIn, {"P"}), kBase / "x", {}, false},
        {"outside the base uses the whole path", segment, volume_root() / "cache2" / "x", {}, true},
    });
}

// OlderThanDays accepts at exactly seven days and NewerThanDays only strictly inside them; a
// future write satisfies neither. Size bounds are strict, so nothing is smaller than zero bytes.
// MaxDepth counts components below kBase, accepts kBase itself and rejects paths outside it.
TEST(EntryMatcher, AgeSizeDepthAndFileTests) {
    const auto older = leaf(CompiledMatcherKind::OlderThanDays, {}, 7);
    const auto newer = leaf(CompiledMatcherKind::NewerThanDays, {}, 7);
    // A day count this large overflows when turned into seconds; the cases expect the limit to
    // saturate, so "older" then never matches and "newer" always does for a past write.
    const auto huge = std::numeric_limits<std::uint64_t>::max() / 1000;
    const auto depth = leaf(CompiledMatcherKind::MaxDepth, {}, 3);
    const auto file = leaf(CompiledMatcherKind::FileOnly);
    run({
        {"exactly seven days", older, kBase / "f", written(7 * 24h), true},
        {"one second short", older, kBase / "f", written(7 * 24h - 1s), false},
        {"future write", older, kBase / "f", written(-1s), false},
        {"newer inside", newer, kBase / "f", written(7 * 24h - 1s), true},
        {"newer at the edge", newer, kBase / "f", written(7 * 24h), false},
        {"newer future", newer, kBase / "f", written(-1s), false},
        {"older saturated never", leaf(CompiledMatcherKind::OlderThanDays, {}, huge), kBase / "f", written(1000 * 24h), false},
        {"newer saturated always", leaf(CompiledMatcherKind::NewerThanDays, {}, huge), kBase / "f", written(1000 * 24h), true},
        {"larger strict", leaf(CompiledMatcherKind::LargerThanBytes, {}, 0), kBase / "f", sized(0), false},
        {"larger", leaf(CompiledMatcherKind::LargerThanBytes, {}, 0), kBase / "f", sized(1), true},
        {"smaller than zero", leaf(CompiledMatcherKind::SmallerThanBytes, {}, 0), kBase / "f", sized(0), false},
        {"smaller", leaf(CompiledMatcherKind::SmallerThanBytes, {}, 10), kBase / "f", sized(9), true},
        {"depth three", depth, kBase / "a" / "b" / "c", {}, true},
        {"depth four", depth, kBase / "a" / "b" / "c" / "d", {}, false},
        {"depth outside", depth, volume_root() / "D" / "a", {}, false},
        {"depth of the base", depth, kBase, {}, true},
        {"plain file", file, kBase / "f", with_attributes(0x20), true},
        {"directory", file, kBase / "d", with_attributes(platform::kAttributeDirectory), false},
        {"symbolic link", file, kBase / "l", with_attributes(0x400, 0xA000000C), false},
        {"reparse point that is no link", file, kBase / "l", with_attributes(0x400, 0x8000001B), true},
    });
}

// An empty AllOf accepts and an empty AnyOf rejects, and Not of Not gives back the inner answer.
// The downloads matcher needs all three tests: "x.crdownload" at eight days passes, while
// "a/b/c/z.part" fails at depth 4 against the limit of 3.
TEST(EntryMatcher, Combinations) {
    const auto name = leaf(CompiledMatcherKind::NameEquals, {"x"});
    const auto downloads = node(CompiledMatcherKind::AllOf, {leaf(CompiledMatcherKind::OlderThanDays, {}, 7),
                                                             leaf(CompiledMatcherKind::ExtensionIn, {"crdownload", "part"}),
                                                             leaf(CompiledMatcherKind::MaxDepth, {}, 3)});
    run({
        {"all", leaf(CompiledMatcherKind::All), kBase / "anything", {}, true},
        {"all-of empty", node(CompiledMatcherKind::AllOf, {}), kBase / "x", {}, true},
        {"any-of empty", node(CompiledMatcherKind::AnyOf, {}), kBase / "x", {}, false},
        {"not not", node(CompiledMatcherKind::Not, {node(CompiledMatcherKind::Not, {name})}), kBase / "x", {}, true},
        {"not not other", node(CompiledMatcherKind::Not, {node(CompiledMatcherKind::Not, {name})}), kBase / "y", {}, false},
        {"not", node(CompiledMatcherKind::Not, {name}), kBase / "y", {}, true},
        {"downloads old", downloads, kBase / "x.crdownload", written(8 * 24h), true},
        {"downloads young", downloads, kBase / "x.crdownload", written(6 * 24h), false},
        {"downloads other type", downloads, kBase / "y.pdf", written(30 * 24h), false},
        {"downloads too deep", downloads, kBase / "a" / "b" / "c" / "z.part", written(30 * 24h), false},
        {"any-of second", node(CompiledMatcherKind::AnyOf, {name, leaf(CompiledMatcherKind::NameEquals, {"y"})}),
         kBase / "y", {}, true},
    });
}

// AllOf takes the smallest limit among children that have one, so {5, 3} gives 3. AnyOf gives the
// largest, but none if any child lacks a limit or there are no children. Not gives none, because
// negating a depth test can accept deeper entries.
TEST(EntryMatcher, DepthLimits) {
    const auto three = leaf(CompiledMatcherKind::MaxDepth, {}, 3);
    const auto five = leaf(CompiledMatcherKind::MaxDepth, {}, 5);
    const auto all = leaf(CompiledMatcherKind::All);
    EXPECT_EQ(matcher_depth_limit(node(CompiledMatcherKind::AllOf, {three, all})), 3u);
    EXPECT_EQ(matcher_depth_limit(node(CompiledMatcherKind::AllOf, {five, three})), 3u);
    EXPECT_EQ(matcher_depth_limit(node(CompiledMatcherKind::AllOf, {all})), std::nullopt);
    EXPECT_EQ(matcher_depth_limit(node(CompiledMatcherKind::AnyOf, {three, all})), std::nullopt);
    EXPECT_EQ(matcher_depth_limit(node(CompiledMatcherKind::AnyOf, {three, five})), 5u);
    EXPECT_EQ(matcher_depth_limit(node(CompiledMatcherKind::AnyOf, {})), std::nullopt);
    EXPECT_EQ(matcher_depth_limit(node(CompiledMatcherKind::Not, {three})), std::nullopt);
    EXPECT_EQ(matcher_depth_limit(three), 3u);
}

// Days, bytes and depth all land in the compiled number field, child order is kept, and the kind
// names come out in kebab case.
TEST(EntryMatcher, CompilesEverySourceKind) {
    DeclarativeMatcherSource source(MatcherKind::AllOf);
    source.items.emplace_back(MatcherKind::OlderThan).days = 14;
    source.items.emplace_back(MatcherKind::LargerThan).bytes = 5;
    source.items.emplace_back(MatcherKind::SmallerThan).bytes = 6;
    source.items.emplace_back(MatcherKind::MaxDepth).depth = 2;
    auto& glob = source.items.emplace_back(MatcherKind::NameGlob);
    glob.values = {"*.db"};
    auto& negated = source.items.emplace_back(MatcherKind::Not);
    // Not holds its operand through item, a single owned pointer, and compiles to a matcher with a
    // one-element items list.
    negated.item = std::make_unique<DeclarativeMatcherSource>(MatcherKind::PathSegmentIn);
    negated.item->values = {"staging"};

    const CompiledMatcher compiled = compile_declarative_matcher(source);
    ASSERT_EQ(compiled.kind, CompiledMatcherKind::AllOf);
    ASSERT_EQ(compiled.items.size(), 6u);
    EXPECT_EQ(compiled.items[0].kind, CompiledMatcherKind::OlderThanDays);
    EXPECT_EQ(compiled.items[0].number, 14u);
    EXPECT_EQ(compiled.items[1].kind, CompiledMatcherKind::LargerThanBytes);
    EXPECT_EQ(compiled.items[2].kind, CompiledMatcherKind::SmallerThanBytes);
    EXPECT_EQ(compiled.items[3].number, 2u);
    EXPECT_EQ(compiled.items[4].values, std::vector<std::string>{"*.db"});
    ASSERT_EQ(compiled.items[5].items.size(), 1u);
    EXPECT_EQ(compiled.items[5].items[0].kind, CompiledMatcherKind::PathSegmentIn);
    EXPECT_EQ(compiled_matcher_kind_name(compiled.kind), "all-of");
    EXPECT_EQ(compiled_matcher_kind_name(CompiledMatcherKind::SmallerThanBytes), "smaller-than-bytes");
}

#if !defined(_WIN32)
// Outside Windows a name may hold bytes that are not valid Unicode; such a name fails even the
// glob "*", while All, which needs no name text, still accepts it.
TEST(EntryMatcher, NameThatIsNotUnicodeNeverMatchesText) {
    const auto glob = leaf(CompiledMatcherKind::NameGlob, {"*"});
    EXPECT_FALSE(matcher_accepts_entry_at(kBase, kBase / "bad\xff", {}, glob, kNow));
    EXPECT_TRUE(matcher_accepts_entry_at(kBase, kBase / "bad\xff", {}, leaf(CompiledMatcherKind::All), kNow));
}
#endif

}  // namespace
}  // namespace sorrelbay::core::cleanup::rules
