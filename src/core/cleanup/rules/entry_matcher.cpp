// Evaluation of a compiled matcher for one entry.

#include <algorithm>
#include <limits>

#include "core/cleanup/rules/compiled_matcher.hpp"
#include "base/text_rules.hpp"
#include "base/utf.hpp"
#include "base/path_text.hpp"
#include "platform/facade_paths.hpp"
#include "platform/path_metadata.hpp"

namespace sorrelbay::core::cleanup::rules {

namespace {

using Clock = std::chrono::system_clock;

// A path component as UTF-8, or none when it is not valid Unicode (such a name never matches a
// text test).
std::optional<std::string> component_text(const std::filesystem::path& component) {
    // The conversion is strict, so a component that is not valid Unicode gives none, and every
    // text test on it fails.
    return util::path_text_strict(component);
}

std::optional<std::string> final_name(const EntryPlace& place) { return component_text(place.name); }

// Whole-name match with ASCII case folding; the size check skips values that cannot be equal.
bool name_equals_any(const std::vector<std::string>& values, std::string_view name) {
    for (const auto& value : values) {
        if (value.size() == name.size() && util::ascii_equals_ignore_case(value, name)) return true;
    }
    return false;
}

// The extension is the text after the last dot. A name with no dot, or whose only dot is the first
// character such as ".cache", has none. Leading dots are stripped from each value, so ".tmp",
// "tmp" and "..tmp" all match "a.TMP".
bool extension_in(const std::vector<std::string>& values, std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view extension = name.substr(dot + 1);
    for (std::string_view value : values) {
        while (!value.empty() && value.front() == '.') value.remove_prefix(1);
        if (value.size() == extension.size() && util::ascii_equals_ignore_case(value, extension)) return true;
    }
    return false;
}

// Tests each component of the entry's path relative to the base when platform_relative_path gives
// one, or of the full entry path otherwise. One equal component is enough.
bool path_segment_in(const std::vector<std::string>& values, const std::filesystem::path& base,
                     const EntryPlace& place) {
    const std::filesystem::path& entry = place.path.get();
    const auto relative = platform::platform_relative_path(entry, base);
    const std::filesystem::path& walked = relative ? *relative : entry;
    for (const auto& component : walked) {
        if (component.empty()) continue;
        // The root separator is written "\" whatever the target spells it.
        const auto text = component == component.root_directory() && component.has_root_directory()
                              ? std::optional<std::string>("\\")
                              : component_text(component);
        if (text && name_equals_any(values, *text)) return true;
    }
    return false;
}

// Saturates instead of overflowing. For example, 2 days give 172800, and any count above max/86400
// gives the maximum.
std::uint64_t day_seconds(std::uint64_t days) noexcept {
    constexpr std::uint64_t kSecondsPerDay = 86'400;
    if (days > std::numeric_limits<std::uint64_t>::max() / kSecondsPerDay) return std::numeric_limits<std::uint64_t>::max();
    return days * kSecondsPerDay;
}

// Whole seconds since the last write, rounded down; none when the last write lies in the future.
std::optional<std::uint64_t> age_seconds(const EntryFacts& facts, Clock::time_point now) {
    // For a last write in the future, neither the older-than nor the newer-than test accepts the
    // entry.
    if (facts.last_write > now) return std::nullopt;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - facts.last_write).count());
}

// Counts as a link only when it is a reparse point whose tag carries the name-surrogate bit; other
// reparse points are not links here.
bool is_link(const EntryFacts& facts) noexcept {
    return (facts.attributes & platform::kAttributeReparsePoint) != 0 &&
           (facts.reparse_tag & kReparseTagNameSurrogateBit) != 0;
}

bool accepts(const std::filesystem::path& base, const EntryPlace& entry, const EntryFacts& facts,
             const CompiledMatcher& start, Clock::time_point now) {
    // A chain of nots is resolved by counting them.
    const CompiledMatcher* matcher = &start;
    bool invert = false;
    // Each not flips `invert`, so not(not(x)) evaluates x directly. A not with no items stops the
    // walk and counts as false before the inversion is applied.
    while (matcher->kind == CompiledMatcherKind::Not && !matcher->items.empty()) {
        invert = !invert;
        matcher = &matcher->items.front();
    }
    bool accepted = false;
    switch (matcher->kind) {
        case CompiledMatcherKind::All: accepted = true; break;
        case CompiledMatcherKind::FileOnly:
            // Only non-directories that are not links pass, so a file-only matcher rejects
            // directory links as well as plain directories.
            accepted = (facts.attributes & platform::kAttributeDirectory) == 0 && !is_link(facts);
            break;
        case CompiledMatcherKind::NameEquals: {
            const auto name = final_name(entry);
            accepted = name && name_equals_any(matcher->values, *name);
            break;
        }
        case CompiledMatcherKind::NameGlob: {
            const auto name = final_name(entry);
            if (name) {
                for (const auto& pattern : matcher->values) {
                    if (glob_matches_ascii_folded(pattern, *name)) {
                        accepted = true;
                        break;
                    }
                }
            }
            break;
        }
        case CompiledMatcherKind::ExtensionIn: {
            const auto name = final_name(entry);
            accepted = name && extension_in(matcher->values, *name);
            break;
        }
        case CompiledMatcherKind::PathSegmentIn: accepted = path_segment_in(matcher->values, base, entry); break;
        case CompiledMatcherKind::OlderThanDays: {
            const auto age = age_seconds(facts, now);
            // Inclusive at the boundary: with number 1, an age of 86400 s is accepted and 86399 s
            // is not.
            accepted = age && *age >= day_seconds(matcher->number);
            break;
        }
        case CompiledMatcherKind::NewerThanDays: {
            const auto age = age_seconds(facts, now);
            // Strict, so an entry exactly `number` days old is older, not newer.
            accepted = age && *age < day_seconds(matcher->number);
            break;
        }
        // Both size tests are strict; an entry whose size equals the limit passes neither.
        case CompiledMatcherKind::LargerThanBytes: accepted = facts.size > matcher->number; break;
        case CompiledMatcherKind::SmallerThanBytes: accepted = facts.size < matcher->number; break;
        case CompiledMatcherKind::MaxDepth: {
            // An entry whose depth is unknown never passes a depth limit.
            accepted = entry.depth && *entry.depth <= matcher->number;
            break;
        }
        // An allOf with no items accepts; it stops at the first child that rejects.
        case CompiledMatcherKind::AllOf:
            accepted = true;
            for (const auto& item : matcher->items) {
                if (!accepts(base, entry, facts, item, now)) {
                    accepted = false;
                    break;
                }
            }
            break;
        // An anyOf with no items rejects, because `accepted` stays false.
        case CompiledMatcherKind::AnyOf:
            for (const auto& item : matcher->items) {
                if (accepts(base, entry, facts, item, now)) {
                    accepted = true;
                    break;
                }
            }
            break;
        case CompiledMatcherKind::Not: accepted = false; break;  // a not without its item
    }
    return invert ? !accepted : accepted;
}

// Searches the whole tree, including under not, so any age test anywhere makes the caller read the
// clock.
bool contains_age_test(const CompiledMatcher& matcher) {
    if (matcher.kind == CompiledMatcherKind::OlderThanDays || matcher.kind == CompiledMatcherKind::NewerThanDays) {
        return true;
    }
    for (const auto& item : matcher.items) {
        if (contains_age_test(item)) return true;
    }
    return false;
}

}  // namespace

// A star matches any run of characters, including none, and "?" matches exactly one character.
// Letters are compared with ASCII case folding. On a mismatch only the last star backtracks: it
// absorbs one more character of the name.
bool glob_matches_ascii_folded(std::string_view pattern, std::string_view name) noexcept {
    // Steps go by whole UTF-8 characters, so "?" takes one character, not one byte.
    auto char_length = [](std::string_view text, std::size_t at) noexcept {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The length is taken from the lead byte. Continuation bytes and other stray bytes count
        // as 1, and the result is clamped to the bytes remaining.
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        return std::min(length, text.size() - at);
    };
    auto same_character = [&](std::size_t p, std::size_t n) noexcept {
        const std::size_t length = char_length(pattern, p);
        // Characters of different encoded length never match.
        if (length != char_length(name, n)) return false;
        for (std::size_t i = 0; i < length; ++i) {
            if (util::ascii_lower(pattern[p + i]) != util::ascii_lower(name[n + i])) return false;
        }
        return true;
    };
    std::size_t p = 0;
    std::size_t n = 0;
    std::optional<std::size_t> star;  // the pattern position of the last star
    std::size_t star_name = 0;        // where the name resumes after that star
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_name = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || same_character(p, n))) {
            const bool any = pattern[p] == '?';
            p += any ? 1 : char_length(pattern, p);
            n += char_length(name, n);
        } else if (star) {
            p = *star + 1;
            star_name += char_length(name, star_name);
            n = star_name;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// Counts the non-empty components of the relative path: a relative path "a/b.txt" gives depth 2.
// It gives none when platform_relative_path finds no relation.
std::optional<std::uint64_t> depth_below(const std::filesystem::path& base, const std::filesystem::path& entry) {
    const auto relative = platform::platform_relative_path(entry, base);
    if (!relative) return std::nullopt;
    std::uint64_t depth = 0;
    for (const auto& component : *relative) {
        if (!component.empty()) ++depth;
    }
    return depth;
}

// The caller supplies `now`. The place is built from the filename, the depth below base and a lazy
// view of the full path.
bool matcher_accepts_entry_at(const std::filesystem::path& base, const std::filesystem::path& entry,
                              const EntryFacts& facts, const CompiledMatcher& matcher, Clock::time_point now) {
    util::LazyPath path(entry);
    const std::filesystem::path name = entry.filename();
    return accepts(base, EntryPlace{name, depth_below(base, entry), path}, facts, matcher, now);
}

bool matcher_accepts_entry(const std::filesystem::path& base, const std::filesystem::path& entry,
                           const EntryFacts& facts, const CompiledMatcher& matcher) {
    // The clock is read only when some age test needs it.
    const Clock::time_point now = contains_age_test(matcher) ? Clock::now() : Clock::time_point{};
    return matcher_accepts_entry_at(base, entry, facts, matcher, now);
}

bool matcher_accepts_place(const std::filesystem::path& base, const EntryPlace& place, const EntryFacts& facts,
                           const CompiledMatcher& matcher) {
    // The same as matcher_accepts_entry, but for a place the caller has already built.
    const Clock::time_point now = contains_age_test(matcher) ? Clock::now() : Clock::time_point{};
    return accepts(base, place, facts, matcher, now);
}

}  // namespace sorrelbay::core::cleanup::rules
