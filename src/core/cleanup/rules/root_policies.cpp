/*
 * Checks the roots and matcher of a declarative cleanup rule against safety policies. A root may
 * not own repository metadata or protected user or Library content, and a Home/Downloads root must
 * belong to the reserved rule with a fixed matcher shape. Other helpers classify roots as
 * application data or explicit cache locations, and matchers as broad. Every name test goes
 * through one case-folded table lookup, and the protected_path_names tests are reused for Home and
 * Library roots. The checks return rule_message texts prefixed with the rule id; the boolean
 * classifiers are left for callers to combine.
 */
#include "core/cleanup/rules/root_policies.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "core/cleanup/rules/protected_path_names.hpp"
#include "core/cleanup/rules/rule_value_checks.hpp"
#include "base/text_rules.hpp"

namespace sorrelbay::core::cleanup::rules {
namespace {

// Under Home, a first segment from this list marks user content. Downloads is the exception that
// check_root_protected_content lets through.
constexpr std::array<std::string_view, 8> kUserFolderNames{"music",    "movies",    "public",   "videos",
                                                           "desktop",  "pictures",  "documents", "downloads"};

// A segment from this list at any depth stops a root from counting as application data or, past
// the early cases, as an explicit cache root.
constexpr std::array<std::string_view, 22> kProtectedSegmentNames{
    "keys",      "mail",      "notes",       "models",      "photos",      "safari",       "wallet",    "cookies",
    "wallets",   "accounts",  "datasets",    "messages",    "projects",    "sessions",     "calendars", "keychains",
    "reminders", "checkpoints", "addressbook", "credentials", "cloudstorage", "mobile documents"};

// Whole-word cache signals, compared after leading dots and underscores are stripped. Segments
// containing "cache" are caught separately.
constexpr std::array<std::string_view, 8> kCacheLikeWords{"log",     "tmp",        "logs",        "temp",
                                                          "reports", "crashdumps", "reportqueue", "reportarchive"};

constexpr std::array<std::string_view, 4> kPartialDownloadExtensions{"crdownload", "download", "partial", "part"};

constexpr std::array<std::string_view, 3> kWerStores{"temp", "reportqueue", "reportarchive"};

template <std::size_t N>
bool in_table(std::string_view name, const std::array<std::string_view, N>& table) noexcept {
    return std::any_of(table.begin(), table.end(),
                       [name](std::string_view entry) { return util::ascii_equals_ignore_case(name, entry); });
}

// Needs more than three segments: microsoft, windows and wer, then a store name at index 3.
// Microsoft/Windows/WER/ReportQueue matches, while Microsoft/Windows/WER alone does not.
bool is_windows_error_reporting_store(std::span<const std::string> segments) noexcept {
    return segments.size() > 3 && util::ascii_equals_ignore_case(segments[0], "microsoft") &&
           util::ascii_equals_ignore_case(segments[1], "windows") &&
           util::ascii_equals_ignore_case(segments[2], "wer") && in_table(segments[3], kWerStores);
}

// Only the direct items of the rule's matcher are inspected, and each flag is set by any one
// qualifying item. Example: OlderThan 14, MaxDepth 2 and ExtensionIn {.part, crdownload} pass. An
// ExtensionIn that is empty or contains zip leaves its flag unset.
bool meets_downloads_shape(const DeclarativeRuleSource& rule) {
    if (rule.id != kDownloadsRuleId || rule.risk != SourceRisk::Recoverable || rule.default_selected) return false;
    bool old_enough = false;
    bool shallow = false;
    bool partial_extensions = false;
    for (const DeclarativeMatcherSource& item : rule.matcher.items) {
        if (item.kind == MatcherKind::OlderThan && item.days >= 7) old_enough = true;
        if (item.kind == MatcherKind::MaxDepth && item.depth <= 3) shallow = true;
        if (item.kind == MatcherKind::ExtensionIn && !item.values.empty() &&
            std::all_of(item.values.begin(), item.values.end(),
                        [](const std::string& v) { return is_partial_download_extension(v); })) {
            partial_extensions = true;
        }
    }
    return old_enough && shallow && partial_extensions;
}

}  // namespace

bool is_user_content_folder_name(std::string_view segment) noexcept { return in_table(segment, kUserFolderNames); }

bool is_downloads_folder_name(std::string_view segment) noexcept {
    return util::ascii_equals_ignore_case(segment, "downloads");
}

bool is_protected_segment_name(std::string_view segment) noexcept { return in_table(segment, kProtectedSegmentNames); }

bool has_protected_segment_name(std::span<const std::string> segments) noexcept {
    return std::any_of(segments.begin(), segments.end(),
                       [](const std::string& s) { return is_protected_segment_name(s); });
}

bool is_cache_like_segment(std::string_view segment) noexcept {
    // Any segment containing cache counts, such as Caches, .cache or webcache. Otherwise the
    // segment must equal a table word once leading dots and underscores are stripped: __tmp and
    // .logs match, tmpfiles does not.
    if (util::ascii_contains_ignore_case(segment, "cache")) return true;
    const std::size_t start = segment.find_first_not_of("._");
    // A segment made only of dots and underscores is not cache-like.
    if (start == std::string_view::npos) return false;
    return in_table(segment.substr(start), kCacheLikeWords);
}

bool has_cache_like_segment(std::span<const std::string> segments) noexcept {
    return std::any_of(segments.begin(), segments.end(), [](const std::string& s) { return is_cache_like_segment(s); });
}

bool is_partial_download_extension(std::string_view extension) noexcept {
    // Leading dots are stripped, so .part and part both match. An extension made only of dots
    // gives false.
    const std::size_t start = extension.find_first_not_of('.');
    if (start == std::string_view::npos) return false;
    return in_table(extension.substr(start), kPartialDownloadExtensions);
}

// Repository metadata is refused at any depth, whatever the variable. Under Home, the home itself,
// a protected content path, or a user-folder first segment other than Downloads are refused:
// Home/Documents/x fails, while Home/Downloads passes here. Under UserLibrary only the first
// segment is checked against the protected Library names. Every other variable passes.
RuleCheck check_root_protected_content(std::string_view id, const CheckedRootTemplate& root) {
    const auto& segments = root.segments;
    if (std::any_of(segments.begin(), segments.end(),
                    [](const std::string& s) { return is_repository_metadata_name(s); })) {
        return Unexpected(rule_message(id, " cannot own repository metadata"));
    }
    switch (root.variable) {
        case ControlledVariable::Home:
            if (segments.empty()) return Unexpected(rule_message(id, " cannot own the user home directory"));
            if (is_protected_content_path(segments) ||
                (is_user_content_folder_name(segments[0]) && !is_downloads_folder_name(segments[0]))) {
                return Unexpected(rule_message(id, " cannot own protected user content"));
            }
            return {};
        case ControlledVariable::UserLibrary:
            if (!segments.empty() && is_protected_library_name(segments[0])) {
                return Unexpected(rule_message(id, " cannot own protected Library content"));
            }
            return {};
        default:
            return {};
    }
}

RuleCheck check_downloads_root_policy(const DeclarativeRuleSource& rule, const CheckedRootTemplate& root) {
    // Applies only to a Home root whose one segment equals Downloads byte for byte, with plain ==
    // rather than the folded tests. Deeper roots such as Home/Downloads/sub skip this policy.
    if (root.variable != ControlledVariable::Home || root.segments.size() != 1 || root.segments[0] != "Downloads") {
        return {};
    }
    // The shape test reads only the direct items of an AllOf, so any other top-level matcher kind
    // is refused before it runs.
    if (rule.matcher.kind != MatcherKind::AllOf) {
        return Unexpected(rule_message(rule.id, " cannot use Downloads as a general cleanup root"));
    }
    if (!meets_downloads_shape(rule)) return Unexpected(rule_message(rule.id, " does not meet the Downloads safety policy"));
    return {};
}

// Walks matcher groups with an explicit stack instead of recursion. A leaf is broad if it is All
// or Not, or a NameGlob with a non-empty pattern made only of * and ?. An AllOf frame starts true
// and ANDs in its children, and an AnyOf starts false and ORs them, so an empty AllOf is broad and
// an empty AnyOf is not. Example: AllOf{NameGlob *, OlderThan} gives false, and AnyOf{Not,
// ExtensionIn} gives true.
bool is_broad_matcher(const DeclarativeMatcherSource& matcher) {
    struct Frame {
        const DeclarativeMatcherSource* node;
        std::size_t next;
        bool broad;
    };
    auto leaf_broad = [](const DeclarativeMatcherSource& node) {
        switch (node.kind) {
            case MatcherKind::All:
            case MatcherKind::Not:
                return true;
            case MatcherKind::NameGlob:
                return std::any_of(node.values.begin(), node.values.end(), [](const std::string& pattern) {
                    return !pattern.empty() && pattern.find_first_not_of("*?") == std::string::npos;
                });
            default:
                return false;
        }
    };
    auto is_group = [](const DeclarativeMatcherSource& node) {
        return node.kind == MatcherKind::AllOf || node.kind == MatcherKind::AnyOf;
    };
    auto open = [](const DeclarativeMatcherSource& node) {
        return Frame{&node, 0, node.kind == MatcherKind::AllOf};
    };
    if (!is_group(matcher)) return leaf_broad(matcher);
    std::vector<Frame> stack{open(matcher)};
    bool result = false;
    // Each pass either consumes the top frame's next child or, once that frame is exhausted, pops
    // it and folds its value into the parent. The final pop leaves the root's value in result.
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next < frame.node->items.size()) {
            const DeclarativeMatcherSource& child = frame.node->items[frame.next++];
            if (is_group(child)) {
                stack.push_back(open(child));
                // Continuing at once matters: push_back may move the frames, so the reference
                // taken at the top of the loop must not be used after it.
                continue;
            }
            const bool broad = leaf_broad(child);
            frame.broad = frame.node->kind == MatcherKind::AllOf ? (frame.broad && broad) : (frame.broad || broad);
            continue;
        }
        result = frame.broad;
        stack.pop_back();
        if (!stack.empty()) {
            Frame& parent = stack.back();
            parent.broad = parent.node->kind == MatcherKind::AllOf ? (parent.broad && result) : (parent.broad || result);
        }
    }
    return result;
}

// Counts a root that has segments and no protected segment, under the four app-data variables, or
// under Home when its first segment is not a user folder. Home/.npm/_logs gives true and
// Home/Pictures/x gives false. A bare LocalAppData gives false.
bool is_application_data_location(const CheckedRootTemplate& shape) noexcept {
    if (shape.segments.empty() || has_protected_segment_name(shape.segments)) return false;
    switch (shape.variable) {
        case ControlledVariable::LocalAppData:
        case ControlledVariable::RoamingAppData:
        case ControlledVariable::UserLibrary:
        case ControlledVariable::ApplicationSupport:
            return true;
        case ControlledVariable::Home:
            return !is_user_content_folder_name(shape.segments[0]);
        default:
            return false;
    }
}

// An empty span gives true.
bool all_application_data_locations(std::span<const CheckedRootTemplate> shapes) noexcept {
    return std::all_of(shapes.begin(), shapes.end(), [](const auto& s) { return is_application_data_location(s); });
}

bool is_explicit_cache_root(const CheckedRootTemplate& shape) noexcept {
    const auto& segments = shape.segments;
    // These early cases return before the protected-name test. A WER store, or a LocalAppData root
    // whose first segment is crashdumps or contains cache, counts even if a later segment is a
    // protected name.
    if (shape.variable == ControlledVariable::ProgramData && is_windows_error_reporting_store(segments)) return true;
    if (shape.variable == ControlledVariable::LocalAppData) {
        if (segments.empty()) return false;
        if (util::ascii_equals_ignore_case(segments[0], "crashdumps") ||
            util::ascii_contains_ignore_case(segments[0], "cache")) {
            return true;
        }
    }
    // Past the early cases, LocalAppData/App/Logs counts through logs, while
    // LocalAppData/App/Keys/cache fails on keys. DarwinUserCache counts for any non-empty,
    // unprotected segments, but not for its bare base.
    if (segments.empty() || has_protected_segment_name(segments)) return false;
    switch (shape.variable) {
        case ControlledVariable::Home:
            return !is_user_content_folder_name(segments[0]) && has_cache_like_segment(segments);
        case ControlledVariable::LocalAppData:
        case ControlledVariable::RoamingAppData:
        case ControlledVariable::UserLibrary:
        case ControlledVariable::ApplicationSupport:
            return has_cache_like_segment(segments);
        case ControlledVariable::DarwinUserCache:
            return true;
        default:
            return false;
    }
}

bool has_root_outside_explicit_cache(std::span<const CheckedRootTemplate> shapes) noexcept {
    // An empty span gives false.
    return std::any_of(shapes.begin(), shapes.end(), [](const auto& s) { return !is_explicit_cache_root(s); });
}

}  // namespace sorrelbay::core::cleanup::rules
