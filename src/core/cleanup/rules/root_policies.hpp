#pragma once

// Safety policies on the roots of a rule: no root may own repository metadata or protected user
// or Library content; the Downloads folder belongs to one rule of a fixed shape; a broad matcher
// may clean only explicit cache roots, unless the root is verified-rebuildable application data.

#include <span>
#include <string>
#include <string_view>

#include "core/cleanup/rules/declarative_schema.hpp"
#include "core/cleanup/rules/root_template.hpp"
#include "base/result.hpp"

namespace sorrelbay::core::cleanup::rules {

using RuleCheck = Result<void, std::string>;

inline constexpr std::string_view kDownloadsRuleId = "system.stale-partial-downloads";

bool is_user_content_folder_name(std::string_view segment) noexcept;
bool is_downloads_folder_name(std::string_view segment) noexcept;
bool is_protected_segment_name(std::string_view segment) noexcept;
bool has_protected_segment_name(std::span<const std::string> segments) noexcept;
bool is_cache_like_segment(std::string_view segment) noexcept;
bool has_cache_like_segment(std::span<const std::string> segments) noexcept;
bool is_partial_download_extension(std::string_view extension) noexcept;

RuleCheck check_root_protected_content(std::string_view id, const CheckedRootTemplate& root);
RuleCheck check_downloads_root_policy(const DeclarativeRuleSource& rule, const CheckedRootTemplate& root);

bool is_broad_matcher(const DeclarativeMatcherSource& matcher);

bool is_application_data_location(const CheckedRootTemplate& shape) noexcept;
bool all_application_data_locations(std::span<const CheckedRootTemplate> shapes) noexcept;
bool is_explicit_cache_root(const CheckedRootTemplate& shape) noexcept;
bool has_root_outside_explicit_cache(std::span<const CheckedRootTemplate> shapes) noexcept;

}  // namespace sorrelbay::core::cleanup::rules
