/*
 * Checks a catalog rule's root in a fixed order before the rule deletes below it, and returns the
 * resolved link-free path or the first failure text. The platform's root protection may refuse the
 * root. That refusal is lifted only when partial_downloads_allowance finds the root is the user's
 * Downloads folder and matcher_takes_only_old_partial_downloads accepts the rule's matcher. The
 * home policy check runs after the allowance, so it can still refuse a root the allowance let
 * through.
 */
#include "core/cleanup/apply/rule_root_check.hpp"

#include <algorithm>
#include <array>

#include "core/cleanup/rules/root_validation.hpp"
#include "core/shared/path_guard.hpp"
#include "base/text_rules.hpp"
#include "platform/deletion_fs.hpp"
#include "platform/facade_paths.hpp"
#include "platform/path_metadata.hpp"

namespace sorrelbay::core::cleanup {

namespace {

constexpr std::uint64_t kPartialDownloadMinimumDays = 7;
constexpr std::array<std::string_view, 4> kPartialDownloadExtensions{"crdownload", "download", "partial", "part"};

// Leading dots are dropped and case is ignored, so ".PART", "..part" and "part" all match.
bool is_partial_download_extension(std::string_view extension) {
    while (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
    return std::any_of(kPartialDownloadExtensions.begin(), kPartialDownloadExtensions.end(),
                       [&](std::string_view known) { return util::ascii_equals_ignore_case(extension, known); });
}

// The refusal stands unless the root is the user's Downloads folder and the rule only takes old
// partial downloads; the error when the user's folders cannot be read.
Result<void, std::string> partial_downloads_allowance(const std::filesystem::path& resolved,
                                                      const rules::CompiledMatcher& matcher,
                                                      const std::string& refusal) {
    auto home = rules::cleanup_policy_home();
    if (!home) return Unexpected(home.error());
    // A Downloads folder that cannot be canonicalized counts as a mismatch and keeps the refusal;
    // a canonicalized one must equal the resolved root exactly.
    auto downloads = platform::canonicalize_path(*home / "Downloads");
    if (!downloads || *downloads != resolved || !matcher_takes_only_old_partial_downloads(matcher)) {
        return Unexpected(refusal);
    }
    return {};
}

}  // namespace

// Other children of the all-of are not examined; being all-of, they can only narrow what the rule
// takes. Example: all-of[older than 14 days, extension in {"crdownload", ".part"}] qualifies,
// while 3 days, a list that adds "zip", or an empty list does not.
bool matcher_takes_only_old_partial_downloads(const rules::CompiledMatcher& matcher) {
    if (matcher.kind != rules::CompiledMatcherKind::AllOf) return false;
    const auto& items = matcher.items;
    const bool old_enough = std::any_of(items.begin(), items.end(), [](const rules::CompiledMatcher& item) {
        return item.kind == rules::CompiledMatcherKind::OlderThanDays && item.number >= kPartialDownloadMinimumDays;
    });
    const bool partial_only = std::any_of(items.begin(), items.end(), [](const rules::CompiledMatcher& item) {
        return item.kind == rules::CompiledMatcherKind::ExtensionIn && !item.values.empty() &&
               std::all_of(item.values.begin(), item.values.end(),
                           [](const std::string& value) { return is_partial_download_extension(value); });
    });
    return old_enough && partial_only;
}

Result<std::filesystem::path, std::string> validate_catalog_rule_root(const std::filesystem::path& root,
                                                                      const rules::CompiledMatcher& matcher) {
    // Links are refused before the stat, so the directory check below is made on the path itself
    // and not through a link.
    if (auto clean = ensure_root_has_no_links(root); !clean) return Unexpected(clean.error().text());
    auto facts = platform::system_deletion_file_system().stat_path(root);
    if (!facts) return Unexpected(facts.error().display());
    if (facts->type != platform::EntryType::Directory) return Unexpected(std::string(kRuleRootNotDirectory));
    auto resolved = resolve_link_free_root(root);
    if (!resolved) return Unexpected(resolved.error().text());
    if (auto protection = platform::check_cleanup_root_protection(*resolved); !protection) {
        if (auto allowed = partial_downloads_allowance(*resolved, matcher, protection.error().text()); !allowed) {
            return Unexpected(allowed.error());
        }
    }
    if (auto home_policy = rules::check_automatic_cleanup_root_of_user(*resolved); !home_policy) {
        return Unexpected(home_policy.error());
    }
    return *resolved;
}

}  // namespace sorrelbay::core::cleanup
