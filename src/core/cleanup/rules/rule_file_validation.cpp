/*
 * Validates declarative rule files. parse_declarative_rule_files decodes each TOML text into a
 * rule source, runs validate_rule on it, and, once every file has passed, rejects an id used twice
 * on one platform. validate_rule checks header fields and the platform/category/ID.toml path,
 * selection, risk and lifecycle combinations, the verification record, root and probe counts, each
 * root via check_root_entry, the matcher tree, whole-root deletion and stopped processes,
 * returning the first failure. Repeated texts are detected after ASCII lowercasing.
 */
#include "core/cleanup/rules/rule_file_validation.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "core/cleanup/rules/compile_folds.hpp"
#include "core/cleanup/rules/root_policies.hpp"
#include "core/cleanup/rules/root_template.hpp"
#include "core/cleanup/rules/rule_record_decode.hpp"
#include "core/cleanup/rules/rule_value_checks.hpp"
#include "base/text_rules.hpp"
#include "base/toml_reader.hpp"

namespace sorrelbay::core::cleanup::rules {
namespace {

// Builds errors that start with "Declarative rule" and the id; the rest text supplies its own
// leading space.
std::string capital_prefixed(std::string_view id, std::string_view rest) {
    return "Declarative rule " + std::string(id) + std::string(rest);
}

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Assumes both characters are digits, which the caller checks first.
int two_digits(std::string_view text, std::size_t at) noexcept { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

std::vector<std::string_view> split_at_slash(std::string_view path) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        // Every slash ends a piece, so "a//b" gives an empty middle piece and "x" gives a single
        // piece. On the last piece, slash is npos and substr takes the whole tail.
        pieces.push_back(path.substr(start, slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return pieces;
}

RuleValueCheck check_root_entry(const DeclarativeRuleSource& rule, const DeclarativeRootSource& root,
                                std::set<std::string>& root_keys, bool broad) {
    // The template is parsed once, and its checked form feeds the variable, protected-content,
    // downloads and shape checks below.
    auto checked = parse_root_template(root.template_text);
    if (!checked) return Unexpected(std::move(checked).error());
    if (!controlled_variable_available_on(checked->variable, rule.platform)) {
        return Unexpected(rule_message(rule.id, " uses path variable ${" + std::string(controlled_variable_name(checked->variable)) +
                                                "}, which is not available on " +
                                                std::string(source_platform_text(rule.platform))));
    }
    // Duplicates are compared on the lowercased template text, so "${home}/Cache" and
    // "${home}/cache" collide.
    if (!root_keys.insert(util::ascii_lowercase(root.template_text)).second) {
        return Unexpected(rule_message(rule.id, " contains a duplicate root"));
    }
    if (auto fields = check_root_expansion_fields(rule.id, root); !fields) return fields;
    if (auto content = check_root_protected_content(rule.id, *checked); !content) return content;
    if (auto downloads = check_downloads_root_policy(rule, *checked); !downloads) return downloads;
    // A matcher that is not broad needs no shape check.
    if (!broad) return {};
    const std::vector<CheckedRootTemplate> shapes = expand_root_shapes(root, *checked);
    // Exemption: a broad matcher may cover a non-default root that is verified rebuildable and
    // whose expanded shapes are all application-data locations.
    if (!rule.default_selected && root.verified_rebuildable && all_application_data_locations(shapes)) return {};
    // Otherwise, every expanded shape must stay inside an explicit cache root.
    if (has_root_outside_explicit_cache(shapes)) {
        return Unexpected(rule_message(rule.id, " uses a broad matcher outside an explicit cache root: " + root.template_text));
    }
    return {};
}

// Steps 2 onwards for one decoded file.
RuleValueCheck validate_rule(const DeclarativeRuleSource& rule, std::string_view path) {
    const std::string& id = rule.id;
    // These header errors name the file path, since the id is not yet known to be valid; later
    // errors name the id.
    if (rule.schema_version != kDeclarativeSchemaVersion) {
        return Unexpected(rule_message(path, " must use schema version " + std::to_string(kDeclarativeSchemaVersion)));
    }
    if (rule.rule_version == 0) return Unexpected(rule_message(path, " must have a positive version"));
    if (!is_valid_rule_id(id)) return Unexpected(rule_message(path, " has an invalid ID"));

    const std::string file_name = id + ".toml";
    const std::string_view platform = source_platform_text(rule.platform);
    const std::string_view category = source_category_text(rule.category);
    const auto pieces = split_at_slash(path);
    // Example: a rule with id "x.y" must sit at exactly three pieces: its platform text, its
    // category text, then "x.y.toml". Any other depth or spelling fails, and the message shows the
    // expected path.
    if (pieces.size() != 3 || pieces[0] != platform || pieces[1] != category || pieces[2] != file_name) {
        return Unexpected("declarative rules must use platform/category/ID.toml paths: " + std::string(path) + " -> " +
                          std::string(platform) + "/" + std::string(category) + "/" + file_name);
    }

    // A default-selected rule must be Safe and must keep the interactive recommendation on.
    if (rule.default_selected && rule.risk != SourceRisk::Safe) {
        return Unexpected(rule_message(id, " has an unsafe default risk"));
    }
    if (rule.default_selected && !rule.recommendation()) {
        return Unexpected(rule_message(id, " cannot disable the interactive recommendation for an automatic rule"));
    }
    // A Recoverable rule that is defaulted or recommended needs every root verified rebuildable; a
    // single unverified root fails it.
    if ((rule.default_selected || rule.recommendation()) && rule.risk == SourceRisk::Recoverable &&
        !std::all_of(rule.roots.begin(), rule.roots.end(),
                     [](const DeclarativeRootSource& root) { return root.verified_rebuildable; })) {
        return Unexpected(rule_message(id, " must verify every rebuildable root before recommending recoverable cleanup"));
    }
    const SourceLifecycle lifecycle = rule.verification.lifecycle;
    // Only Verified, Stable and Deprecated lifecycles pass.
    if (lifecycle != SourceLifecycle::Verified && lifecycle != SourceLifecycle::Stable &&
        lifecycle != SourceLifecycle::Deprecated) {
        return Unexpected(rule_message(id, " has a lifecycle that is not allowed in production"));
    }
    if (rule.verification.verified_platform != rule.platform) {
        return Unexpected(rule_message(id, " has a mismatched verification platform"));
    }
    if (auto evidence = check_verification_evidence(rule.verification.evidence); !evidence) return evidence;
    if (auto references = check_verification_references(id, rule.verification.references); !references) {
        return references;
    }
    if (!is_valid_verification_date(rule.verification.verified_at)) {
        return Unexpected(rule_message(id, " has an invalid verification date"));
    }
    // Counts are checked before the items, so the loops below run over bounded lists.
    if (rule.roots.empty() || rule.roots.size() > kMaxRuleRoots) {
        return Unexpected(rule_message(id, " must have 1-" + std::to_string(kMaxRuleRoots) + " roots"));
    }
    if (rule.applicability.empty() || rule.applicability.size() > kMaxApplicabilityProbes) {
        return Unexpected(rule_message(id, " must have 1-" + std::to_string(kMaxApplicabilityProbes) + " applicability probes"));
    }
    for (const auto& condition : rule.applicability) {
        // Each top-level probe starts at depth 0.
        if (auto probe = check_applicability_probe(id, rule.platform, condition, 0); !probe) return probe;
    }
    // Computed once and shared by every root's check.
    const bool broad = is_broad_matcher(rule.matcher);
    // Holds the lowercased templates of this rule's roots for the duplicate test.
    std::set<std::string> root_keys;
    for (const auto& root : rule.roots) {
        if (auto checked = check_root_entry(rule, root, root_keys, broad); !checked) return checked;
    }
    if (auto matcher = check_matcher_tree(id, rule.matcher, 0); !matcher) return matcher;
    if (auto whole = check_whole_root_deletion(rule); !whole) return whole;
    return check_required_stopped_processes(rule);
}

}  // namespace

bool is_valid_rule_id(std::string_view id) noexcept {
    // Accepts only lowercase ASCII letters, digits, '-', '.' and '_'. For example,
    // "my-app.cache_2" passes, while "My-App" and the empty id fail.
    if (id.empty() || id.size() > kMaxRuleIdBytes) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || is_digit(c) || c == '-' || c == '.' || c == '_';
    });
}

bool is_valid_verification_date(std::string_view text) noexcept {
    // Example: "2024-02-29" gives year 20*100+24 = 2024, a leap year, so February has 29 days and
    // it passes. "2100-02-29" fails because 2100 is divisible by 100 but not by 400. Years before
    // 2020 and months outside 1 to 12 are refused.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Every position except the two dashes must be a digit, which two_digits relies on.
        if (i != 4 && i != 7 && !is_digit(text[i])) return false;
    }
    const int year = two_digits(text, 0) * 100 + two_digits(text, 2);
    const int month = two_digits(text, 5);
    const int day = two_digits(text, 8);
    if (year < 2020 || month < 1 || month > 12 || day < 1) return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int length = month == 2 && leap ? 29 : kDays[month - 1];
    return day <= length;
}

RuleValueCheck check_verification_evidence(std::string_view evidence) {
    return check_bounded_text("verification evidence", evidence);
}

RuleValueCheck check_verification_references(std::string_view id, std::span<const std::string> references) {
    if (references.size() > kMaxVerificationReferences) {
        return Unexpected(rule_message(id, " exceeds the verification reference limit"));
    }
    std::set<std::string> seen;
    for (const std::string& reference : references) {
        // Short-circuiting puts the insert last, so only a reference passing every other test is
        // recorded. A case-insensitive repeat of an earlier one then fails.
        const bool valid = reference.size() >= kMinReferenceBytes && reference.size() <= kMaxReferenceBytes &&
                           reference.starts_with("https://") &&
                           !util::contains_white_space(reference) && !util::contains_control_character(reference) &&
                           seen.insert(util::ascii_lowercase(reference)).second;
        if (!valid) return Unexpected(rule_message(id, " contains an invalid verification reference"));
    }
    return {};
}

RuleValueCheck check_root_expansion_fields(std::string_view id, const DeclarativeRootSource& root) {
    // Static roots may carry no expansion fields.
    if (root.kind == DeclarativeRootKind::Static) {
        if (root.include_all_children || !root.child_names.empty() || !root.child_prefixes.empty() ||
            !root.suffixes.empty()) {
            return Unexpected(capital_prefixed(id, " gives expansion fields to a static root"));
        }
        return {};
    }
    // Any other kind is treated as a child-directory root, where all-children expansion excludes
    // explicit names and prefixes.
    if (root.include_all_children && (!root.child_names.empty() || !root.child_prefixes.empty())) {
        return Unexpected(capital_prefixed(id, " combines all-child expansion with redundant filters"));
    }
    // Suffixes are required, plus at least one way to select children.
    if (root.suffixes.empty() ||
        (!root.include_all_children && root.child_names.empty() && root.child_prefixes.empty())) {
        return Unexpected(capital_prefixed(id, " has an incomplete child-directory root"));
    }
    if (root.child_names.size() > kMaxRootExpansionEntries || root.child_prefixes.size() > kMaxRootExpansionEntries ||
        root.suffixes.size() > kMaxRootExpansionEntries) {
        return Unexpected(capital_prefixed(id, " exceeds root expansion limits"));
    }
    // Names allow neither trailing white space nor separators, prefixes allow trailing white
    // space, and suffixes allow inner separators.
    if (auto names = check_root_expansion_values(id, "child name", root.child_names, false, false); !names) return names;
    if (auto prefixes = check_root_expansion_values(id, "child prefix", root.child_prefixes, true, false); !prefixes) {
        return prefixes;
    }
    return check_root_expansion_values(id, "root suffix", root.suffixes, false, true);
}

RuleValueCheck check_root_expansion_values(std::string_view id, std::string_view label,
                                           std::span<const std::string> entries, bool allow_trailing_white_space,
                                           bool allow_separators) {
    std::set<std::string> seen;
    for (const std::string& entry : entries) {
        if (auto length = check_bounded_text(label, entry); !length) return length;
        auto invalid = [&]() {
            return Unexpected(capital_prefixed(id, " contains an invalid " + std::string(label) + ": " + entry));
        };
        // Leading white space is always refused; trailing white space is refused unless the caller
        // allows it.
        if (util::starts_with_white_space(entry) || (!allow_trailing_white_space && util::ends_with_white_space(entry))) {
            return invalid();
        }
        const auto is_separator = [](char c) { return c == '/' || c == '\\'; };
        // An entry may not begin or end with either separator.
        if (is_separator(entry.front()) || is_separator(entry.back())) return invalid();
        std::size_t start = 0;
        while (true) {
            // Splits on either separator. "cache/data" gives "cache" then "data", while
            // "cache//data" yields an empty piece and "a\..\b" a ".." piece, both invalid; a ':'
            // in any piece also fails.
            const std::size_t separator = entry.find_first_of("/\\", start);
            const std::string_view piece = std::string_view(entry).substr(start, separator - start);
            if (piece.empty() || piece == "." || piece == ".." || piece.find(':') != std::string_view::npos) {
                return invalid();
            }
            if (separator == std::string::npos) break;
            start = separator + 1;
        }
        // Entries that allow no separators are refused here even when every piece was valid.
        if (!allow_separators && entry.find_first_of("/\\") != std::string::npos) return invalid();
        // Repeats are compared after ASCII lowercasing, so "Cache" and "cache" are duplicates.
        if (!seen.insert(util::ascii_lowercase(entry)).second) {
            return Unexpected(capital_prefixed(id, " contains a duplicate " + std::string(label) + ": " + entry));
        }
    }
    return {};
}

RuleValueCheck check_matcher_tree(std::string_view id, const DeclarativeMatcherSource& matcher, std::size_t depth) {
    // Pre-order with an explicit stack: a node before its children, children in order.
    std::vector<std::pair<const DeclarativeMatcherSource*, std::size_t>> pending{{&matcher, depth}};
    while (!pending.empty()) {
        const auto [node, level] = pending.back();
        pending.pop_back();
        // Depth is checked on pop, so a node exactly at kMaxMatcherDepth passes. Starting from
        // depth 0, the tree may therefore have kMaxMatcherDepth + 1 levels.
        if (level > kMaxMatcherDepth) return Unexpected(rule_message(id, " has matchers nested too deeply"));
        switch (node->kind) {
            case MatcherKind::All:
                break;
            case MatcherKind::NameEquals:
            case MatcherKind::ExtensionIn:
            case MatcherKind::PathSegmentIn:
                if (auto values = check_matcher_values(id, node->values, false); !values) return values;
                break;
            case MatcherKind::NameGlob:
                // Glob values are checked with the glob flag set.
                if (auto values = check_matcher_values(id, node->values, true); !values) return values;
                break;
            case MatcherKind::OlderThan:
            case MatcherKind::LargerThan:
            case MatcherKind::SmallerThan:
            case MatcherKind::MaxDepth: {
                // Each numeric kind reads its own field: days, depth, or bytes for the two size
                // kinds. Zero is refused in every case.
                const std::uint64_t number = node->kind == MatcherKind::OlderThan  ? node->days
                                             : node->kind == MatcherKind::MaxDepth ? node->depth
                                                                                   : node->bytes;
                if (number == 0) return Unexpected(rule_message(id, " has invalid matcher parameters"));
                break;
            }
            case MatcherKind::AllOf:
            case MatcherKind::AnyOf:
                // AllOf and AnyOf need 1 to kMaxMatcherItems children.
                if (node->items.empty() || node->items.size() > kMaxMatcherItems) {
                    return Unexpected(rule_message(id, " has invalid matcher parameters"));
                }
                // Children are pushed in reverse so the first child is popped and checked first.
                for (auto it = node->items.rbegin(); it != node->items.rend(); ++it) pending.emplace_back(&*it, level + 1);
                break;
            case MatcherKind::Not:
                // A Not node without an item pushes nothing and passes.
                if (node->item) pending.emplace_back(node->item.get(), level + 1);
                break;
        }
    }
    return {};
}

RuleValueCheck check_whole_root_deletion(const DeclarativeRuleSource& rule) {
    // Rules of any other execution kind pass this check.
    if (rule.execution.kind != ExecutionKind::DeleteWholeRoot) return {};
    // Whole-root deletion needs a non-default rule, an All matcher, and only static,
    // verified-rebuildable roots.
    const bool eligible =
        !rule.default_selected && rule.matcher.kind == MatcherKind::All &&
        std::all_of(rule.roots.begin(), rule.roots.end(), [](const DeclarativeRootSource& root) {
            return root.kind == DeclarativeRootKind::Static && root.verified_rebuildable;
        });
    if (!eligible) {
        return Unexpected(rule_message(
            rule.id, " may delete whole roots only for non-default, rebuildable static roots with an all matcher"));
    }
    for (const auto& root : rule.roots) {
        // Each template is parsed again because this check can run on its own, and a parse error
        // is returned unchanged.
        auto checked = parse_root_template(root.template_text);
        if (!checked) return Unexpected(std::move(checked).error());
        // Every root must be an application-data location.
        if (!is_application_data_location(*checked)) {
            return Unexpected(rule_message(rule.id, " may not delete the whole root: " + root.template_text));
        }
    }
    return {};
}

Result<std::vector<DeclarativeRuleFile>, std::string> parse_declarative_rule_files(
    std::span<const DeclarativeRuleFileEntry> files) {
    std::vector<DeclarativeRuleFile> accepted;
    accepted.reserve(files.size());
    for (const DeclarativeRuleFileEntry& file : files) {
        // TOML parse errors and decode errors share one message form that names the file.
        auto invalid_toml = [&file](const util::TomlDecodeError& error) {
            return Unexpected(rule_message(file.path, " has invalid TOML: " + error.render()));
        };
        auto document = util::parse_toml_document(file.text);
        if (!document) return invalid_toml(document.error());
        auto source = decode_declarative_rule_source(document->root, file.text);
        if (!source) return invalid_toml(source.error());
        // Validation errors pass through unchanged.
        if (auto valid = validate_rule(*source, file.path); !valid) return Unexpected(std::move(valid).error());
        accepted.push_back(DeclarativeRuleFile{std::move(*source), std::string(file.path)});
    }
    // Keys pair platform and id, so an id may appear once per platform. The views point at paths
    // in accepted, which is not modified after this point. The first file in input order is kept
    // as the owner, and only files that all passed validation reach this check.
    std::map<std::pair<SourcePlatform, std::string>, std::string_view> owners;
    for (const DeclarativeRuleFile& file : accepted) {
        const auto [owner, inserted] = owners.emplace(std::make_pair(file.source.platform, file.source.id), file.path);
        if (!inserted) {
            return Unexpected("duplicate declarative rule ID on the same platform: " + file.source.id + " (" +
                              std::string(owner->second) + " / " + file.path + ")");
        }
    }
    return accepted;
}

}  // namespace sorrelbay::core::cleanup::rules
