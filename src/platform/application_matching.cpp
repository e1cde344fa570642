/*
 * Implements the application matching rules, always comparing through
 * util::normalize_alphanumeric_text or ASCII case folding. The strict check wants the same name
 * and version and no conflicting package of the fact's source. The looser candidate check wants
 * matching versions and a significant part of the identifier inside the record's name or
 * identifiers.
 */
#include "platform/application_matching.hpp"

#include <algorithm>

#include "base/ascii_order.hpp"
#include "base/text_rules.hpp"
#include "base/unicode_alnum.hpp"

namespace sorrelbay::platform {

namespace {

constexpr std::size_t kSignificantPartLength = 4;

// Characters, not bytes: a part of four letters of any script is significant.
std::size_t character_count(std::string_view utf8) {
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), which is one per
        // code point, so a two-byte letter counts once.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

}  // namespace

std::vector<std::string> collect_dot_separated_parts(std::string_view text, std::size_t skip) {
    std::vector<std::string> parts;
    std::size_t index = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        // When no dot is left, substr with npos takes the rest of the text. So "a.b" gives "a"
        // then "b", and a trailing dot gives a last empty piece that is dropped as too short.
        const std::string_view piece = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        // index counts every piece, kept or not, so a skip of 1 drops exactly the first piece
        // whatever its length.
        if (index++ >= skip) {
            std::string normalized = util::normalize_alphanumeric_text(piece);
            if (character_count(normalized) >= kSignificantPartLength) parts.push_back(std::move(normalized));
        }
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

bool normalized_text_contains_any(std::string_view text, const std::vector<std::string>& parts) {
    const std::string normalized = util::normalize_alphanumeric_text(text);
    return std::any_of(parts.begin(), parts.end(),
                       [&](const std::string& part) { return normalized.find(part) != std::string::npos; });
}

bool versions_match(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return a && b && util::ascii_equals_ignore_case(util::trim_white_space(*a), util::trim_white_space(*b));
}

bool application_records_describe_same_application(const PackageSourceFact& fact, const InstalledApplication& record) {
    for (const auto& reference : record.package_references) {
        // Only references of the fact's own source can rule the record out. A record with no such
        // reference passes this step and is judged by name and version alone.
        if (reference.kind == fact.source && !util::ascii_equals_ignore_case(reference.package_id, fact.identifier)) {
            return false;
        }
    }
    return util::ascii_equals_ignore_case(record.name, fact.name) && versions_match(record.version, fact.version);
}

bool match_application_record_candidate(const PackageSourceFact& fact, const InstalledApplication& record) {
    if (!versions_match(record.version, fact.version)) return false;
    const std::vector<std::string> parts = collect_dot_separated_parts(fact.identifier, 1);
    // With no significant part left nothing can match, so the record's texts are not normalized at
    // all.
    if (parts.empty()) return false;
    if (normalized_text_contains_any(record.name, parts)) return true;
    return std::any_of(record.identifiers.begin(), record.identifiers.end(),
                       [&](const std::string& identifier) { return normalized_text_contains_any(identifier, parts); });
}

}  // namespace sorrelbay::platform
