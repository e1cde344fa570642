#pragma once

// The validation of a catalog rule's root just before its rule deletes below it: no link on the
// way, a real directory, resolved link free, refused by the platform's root protection and the
// home policy. The one exception: a rule that only takes old partial downloads may work in the
// user's Downloads folder.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/cleanup/rules/compiled_matcher.hpp"
#include "base/result.hpp"

namespace sorrelbay::core::cleanup {

inline constexpr std::string_view kRuleRootNotDirectory = "the cleanup rule root must be a directory";

// All-of, with an older-than-days child of at least 7 days and an extension-in child that lists
// only partial-download extensions.
bool matcher_takes_only_old_partial_downloads(const rules::CompiledMatcher& matcher);

// The resolved, link-free root, or the failure text.
Result<std::filesystem::path, std::string> validate_catalog_rule_root(const std::filesystem::path& root,
                                                                      const rules::CompiledMatcher& matcher);

}  // namespace sorrelbay::core::cleanup
