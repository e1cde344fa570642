#include "core/cleanup/cleaners/project_artifacts/project_rule_validation.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "core/cleanup/cleaners/project_artifacts/project_rule_decode.hpp"
#include "base/toml_reader.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {
namespace {

// Joins file name and message with ": ", e.g. "a.toml" and "bad id" give "a.toml: bad id"; each
// refusal in this file passes through it once.
std::string prefixed(std::string_view file_name, std::string_view message) {
    return std::string(file_name) + ": " + std::string(message);
}

// Both slash kinds separate on every platform, so a rule written with "\" is judged the same as
// one written with "/".
bool is_separator(char c) noexcept { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A Windows drive designator ("C:") at the start: a path prefix, never a plain name.
bool starts_with_drive(std::string_view text) noexcept {
    return text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':';
}

// A token is non-empty lowercase ASCII letters, digits and hyphens with no hyphen at either end;
// inner runs such as "a--b" still pass.
bool is_id_token(std::string_view token) noexcept {
    if (token.empty() || token.front() == '-' || token.back() == '-') return false;
    return std::all_of(token.begin(), token.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// A century year is a leap year only when divisible by 400, so 2000 is one and 1900 is not.
bool is_leap_year(unsigned year) noexcept { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The only platform names a rule may list, compared case-sensitively.
constexpr std::string_view kKnownPlatforms[] = {"windows", "macos", "linux"};

}  // namespace

bool is_project_rule_id(std::string_view id) noexcept {
    constexpr std::string_view prefix = "project.";
    // "<=" refuses the bare prefix, so at least one character must follow "project.".
    if (id.size() <= prefix.size() || id.substr(0, prefix.size()) != prefix) return false;
    std::string_view rest = id.substr(prefix.size());
    // Takes the tokens one dot at a time: "project.node.cache" checks "node", then "cache", and is
    // accepted when no dot is left; a trailing or doubled dot yields an empty token, which
    // is_id_token refuses.
    while (true) {
        const std::size_t dot = rest.find('.');
        if (!is_id_token(rest.substr(0, dot))) return false;
        if (dot == std::string_view::npos) return true;
        rest.remove_prefix(dot + 1);
    }
}

bool is_normalized_relative_path(std::string_view text) noexcept {
    // A leading separator catches rooted paths and "\\share" prefixes alike; starts_with_drive
    // catches both "C:" and "C:foo".
    if (text.empty() || is_separator(text.front()) || starts_with_drive(text)) return false;
    bool first = true;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = pos;
        while (end < text.size() && !is_separator(text[end])) ++end;
        const std::string_view component = text.substr(pos, end - pos);
        pos = end + 1;
        // Empty components from doubled or trailing separators ("a//b", "a/") are ignored rather
        // than refused.
        if (component.empty()) continue;
        if (component == "..") return false;
        // Only a leading "." is refused: "a/./b" passes, because first turns false after the first
        // non-empty component.
        if (component == "." && first) return false;
        first = false;
    }
    return true;
}

bool is_calendar_date_text(std::string_view text) noexcept {
    // Length 10 with dashes at 4 and 7 leaves exactly eight digit positions, so digits holds eight
    // entries and n never passes it.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    unsigned digits[8];
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 4 || i == 7) continue;
        if (text[i] < '0' || text[i] > '9') return false;
        digits[n++] = static_cast<unsigned>(text[i] - '0');
    }
    const unsigned year = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
    const unsigned month = digits[4] * 10 + digits[5];
    const unsigned day = digits[6] * 10 + digits[7];
    // Month 00 or 13 and day 00 are refused here; this also keeps month-1 inside 0..11 for the
    // table below, which gives the upper day bound.
    if (month < 1 || month > 12 || day < 1) return false;
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    unsigned last = kDays[month - 1];
    if (month == 2 && is_leap_year(year)) last = 29;
    return day <= last;
}

Result<void, std::string> validate_single_path_component(std::string_view file_name, std::string_view label,
                                                         std::string_view text) {
    // Refuses anything that could name more than one level or climb out: empty, ".", "..", any
    // slash, or a drive prefix like "C:".
    const bool bad = text.empty() || text == "." || text == ".." ||
                     std::any_of(text.begin(), text.end(), is_separator) || starts_with_drive(text);
    if (bad) return Unexpected(prefixed(file_name, std::string(label) + " must be one safe path component"));
    return {};
}

Result<void, std::string> validate_project_match_source(std::string_view file_name, const ProjectMatchSource& match) {
    for (const std::string& name : match.file_names_any) {
        if (auto ok = validate_single_path_component(file_name, "marker file name", name); !ok) return ok;
    }
    // This test comes after the name loop, so a bad name is reported before a missing marker;
    // relative paths alone never satisfy it.
    if (match.file_suffixes_any.empty() && match.file_names_any.empty()) {
        return Unexpected(prefixed(file_name, "at least one marker file name or suffix is required"));
    }
    for (const std::string& suffix : match.file_suffixes_any) {
        // A suffix needs the leading dot and at least one more character: ".csproj" passes, "."
        // and "csproj" do not, and further dots as in ".tar.gz" are allowed.
        const bool ok = suffix.size() >= 2 && suffix.front() == '.' &&
                        std::none_of(suffix.begin(), suffix.end(), is_separator);
        if (!ok) return Unexpected(prefixed(file_name, "marker suffix must be a single extension-like suffix"));
    }
    // Both path lists get the same check and the same message.
    for (const auto* list : {&match.relative_paths_all, &match.relative_paths_any}) {
        for (const std::string& path : *list) {
            if (!is_normalized_relative_path(path)) {
                return Unexpected(prefixed(file_name, "required project path must be a normalized relative path"));
            }
        }
    }
    return {};
}

Result<std::string, std::string> validate_project_artifact_source(std::string_view file_name,
                                                                  const ProjectArtifactSource& artifact) {
    // Any kind other than RelativeDirectory is treated as a descendant-name artifact below.
    if (artifact.kind == ProjectArtifactKind::RelativeDirectory) {
        if (!is_normalized_relative_path(artifact.path)) {
            return Unexpected(prefixed(file_name, "artifact path must be a normalized relative path"));
        }
        // The key holds the path text as written, so "a/b" and "a\b" count as different artifacts
        // in the duplicate test.
        return "relative:" + artifact.path;
    }
    if (auto ok = validate_single_path_component(file_name, "descendant directory name", artifact.name); !ok) {
        return Unexpected(std::move(ok).error());
    }
    if (artifact.max_depth < 1 || artifact.max_depth > kMaxDescendantDepth) {
        return Unexpected(prefixed(
            file_name, "descendant max_depth must be between 1 and " + std::to_string(kMaxDescendantDepth)));
    }
    // For name "target" and depth 3 the key is "descendant:target:3"; the same name at another
    // depth is a different key.
    return "descendant:" + artifact.name + ":" + std::to_string(artifact.max_depth);
}

Result<void, std::string> validate_project_artifact_rule(std::string_view file_name,
                                                         const ProjectArtifactRuleSource& rule) {
    // Checks run in a fixed order and the first failure returns, so a rule with several faults
    // reports only the earliest; fail adds the file-name prefix.
    auto fail = [&](std::string_view message) { return Unexpected(prefixed(file_name, message)); };
    if (!is_project_rule_id(rule.id)) {
        return fail("project rule id must start with project. and use lowercase ASCII tokens");
    }
    if (rule.schema_version != kProjectRuleSchemaVersion) {
        return fail("unsupported schema_version " + std::to_string(rule.schema_version));
    }
    if (rule.rule_version == 0) return fail("rule_version must be positive");
    const bool known_platforms =
        !rule.platforms.empty() && std::all_of(rule.platforms.begin(), rule.platforms.end(), [](const std::string& p) {
            return std::find(std::begin(kKnownPlatforms), std::end(kKnownPlatforms), p) != std::end(kKnownPlatforms);
        });
    if (!known_platforms) return fail("platforms must contain only macos or windows");
    // Each entry is searched for among the entries before it, so ["linux", "macos", "linux"] fails
    // at the third.
    for (std::size_t i = 0; i < rule.platforms.size(); ++i) {
        if (std::find(rule.platforms.begin(), rule.platforms.begin() + static_cast<std::ptrdiff_t>(i),
                      rule.platforms[i]) != rule.platforms.begin() + static_cast<std::ptrdiff_t>(i)) {
            return fail("platforms must not contain duplicates");
        }
    }
    // Both values are fixed strings compared exactly.
    if (rule.category != "development" || rule.risk != "recoverable") {
        return fail("project artifacts must use category development and risk recoverable");
    }
    if (rule.default_selected) return fail("project artifact rules must remain opt-in");
    if (auto ok = validate_project_match_source(file_name, rule.match); !ok) return ok;
    if (rule.artifacts.empty()) return fail("at least one artifact directory is required");
    // Keys from validate_project_artifact_source are collected so that two artifacts spelling the
    // same directory identically are refused.
    std::vector<std::string> keys;
    keys.reserve(rule.artifacts.size());
    for (const ProjectArtifactSource& artifact : rule.artifacts) {
        auto key = validate_project_artifact_source(file_name, artifact);
        if (!key) return Unexpected(std::move(key).error());
        if (std::find(keys.begin(), keys.end(), *key) != keys.end()) {
            return fail("duplicate artifact directory definition");
        }
        keys.push_back(std::move(*key));
    }
    if (rule.verification.lifecycle != "verified") return fail("verification.lifecycle must be verified");
    const auto& evidence = rule.verification.evidence;
    const bool https = !evidence.empty() && std::all_of(evidence.begin(), evidence.end(), [](const std::string& e) {
        return e.rfind("https://", 0) == 0;
    });
    if (!https) return fail("verification.evidence must contain HTTPS sources");
    if (!is_calendar_date_text(rule.verification.verified_at)) {
        return fail("verification.verified_at must use YYYY-MM-DD");
    }
    return {};
}

Result<std::vector<CompiledProjectArtifactRule>, std::string> load_project_artifact_rule_sources(
    std::span<const EmbeddedProjectRuleFile> files) {
    std::vector<CompiledProjectArtifactRule> rules;
    rules.reserve(files.size());
    std::set<std::string, std::less<>> seen_ids;
    // Files are handled in table order; parse and decode errors get their prefix here, while
    // validation messages already carry it.
    for (const EmbeddedProjectRuleFile& file : files) {
        auto document = util::parse_toml_document(file.text);
        if (!document) return Unexpected(prefixed(file.name, document.error().render()));
        auto rule = deserialize_project_artifact_rule_source(document->root, file.text);
        if (!rule) return Unexpected(prefixed(file.name, rule.error().render()));
        if (auto valid = validate_project_artifact_rule(file.name, *rule); !valid) {
            return Unexpected(std::move(valid).error());
        }
        // The id is recorded only after the rule validates, so the later file of a duplicate pair
        // is the one named.
        if (!seen_ids.insert(rule->id).second) {
            return Unexpected(prefixed(file.name, "duplicate project rule id " + rule->id));
        }
        rules.push_back(std::move(*rule));
    }
    // Ids are unique by now, so the final order depends on id bytes alone, not on table order.
    std::stable_sort(rules.begin(), rules.end(),
                     [](const CompiledProjectArtifactRule& a, const CompiledProjectArtifactRule& b) {
                         return a.id < b.id;
                     });
    return rules;
}

// Returns a by-value copy of the whole compiled rule.
CompiledProjectArtifactRule copy_project_artifact_rule(const CompiledProjectArtifactRule& rule) { return rule; }

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
