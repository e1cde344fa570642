#pragma once

// A rule's entry matcher: which entries below one of its roots belong to the rule. Declarative
// rules compile theirs from the `[matcher]` table; custom rules build theirs directly and are the
// only source of file-only and newer-than-days.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/lazy_path.hpp"
#include "core/cleanup/rules/declarative_schema.hpp"

namespace sorrelbay::core::cleanup::rules {

enum class CompiledMatcherKind : std::uint8_t {
    All = 0,
    FileOnly = 1,
    NameEquals = 2,
    NameGlob = 3,
    ExtensionIn = 4,
    PathSegmentIn = 5,
    OlderThanDays = 6,
    NewerThanDays = 7,
    LargerThanBytes = 8,
    SmallerThanBytes = 9,
    MaxDepth = 10,
    AllOf = 11,
    AnyOf = 12,
    Not = 13,
};

// The kind names the scan plan fingerprint writes.
inline constexpr std::array<std::string_view, 14> kCompiledMatcherKindNames{
    "all",          "file-only",          "name-equals",        "name-glob", "extension-in",
    "path-segment-in", "older-than-days", "newer-than-days",    "larger-than-bytes",
    "smaller-than-bytes", "max-depth",    "all-of",             "any-of",    "not"};

std::string_view compiled_matcher_kind_name(CompiledMatcherKind kind) noexcept;

// One node. Trees come from validated rule files (at most 8 levels) or from custom rules (two
// levels), so the recursion in copying and evaluating them is bounded.
struct CompiledMatcher {
    CompiledMatcherKind kind = CompiledMatcherKind::All;
    std::vector<std::string> values;     // name-equals, name-glob, extension-in, path-segment-in
    std::uint64_t number = 0;            // days, bytes or depth
    std::vector<CompiledMatcher> items;  // all-of, any-of; exactly one item for not

    friend bool operator==(const CompiledMatcher&, const CompiledMatcher&) = default;
};

inline constexpr std::uint32_t kReparseTagNameSurrogateBit = 0x20000000u;

// The facts of one entry, read without following a final link.
struct EntryFacts {
    std::uint32_t attributes = 0;
    std::uint32_t reparse_tag = 0;
    std::chrono::system_clock::time_point last_write{};
    std::uint64_t size = 0;
};

// Where an entry stands for a matcher: its final name and its depth below the matcher's base
// (none when it does not lie below it), with the whole path built only for a test that needs it
// (path segments). A walk knows the first two without building anything.
struct EntryPlace {
    const std::filesystem::path& name;
    std::optional<std::uint64_t> depth;
    util::LazyPath& path;
};

CompiledMatcher compile_declarative_matcher(const DeclarativeMatcherSource& source);

// Components of `entry` below `base` (0 for the base itself), or none when it does not lie there.
std::optional<std::uint64_t> depth_below(const std::filesystem::path& base, const std::filesystem::path& entry);

// Whether the matcher accepts the entry at `place`, relative paths measured from `base`. Reads the
// system clock once per age test.
bool matcher_accepts_place(const std::filesystem::path& base, const EntryPlace& place, const EntryFacts& facts,
                           const CompiledMatcher& matcher);

// Whether the matcher accepts the entry; relative paths are measured from `base`. Reads the system
// clock once per age test.
bool matcher_accepts_entry(const std::filesystem::path& base, const std::filesystem::path& entry,
                           const EntryFacts& facts, const CompiledMatcher& matcher);

// The same evaluation at a fixed current time.
bool matcher_accepts_entry_at(const std::filesystem::path& base, const std::filesystem::path& entry,
                              const EntryFacts& facts, const CompiledMatcher& matcher,
                              std::chrono::system_clock::time_point now);

// The deepest relative depth at which the matcher can still accept an entry, or none.
std::optional<std::uint64_t> matcher_depth_limit(const CompiledMatcher& matcher);

// The glob of name-glob: "*" and "?" only, ASCII folding, backtracking to the last star.
bool glob_matches_ascii_folded(std::string_view pattern, std::string_view name) noexcept;

}  // namespace sorrelbay::core::cleanup::rules
