#pragma once

// Whether a package-source fact and an installed-application record describe one application: by
// name and version, or (for winget) by the significant parts of a dotted package identifier found
// in the record's names.

#include <string>
#include <string_view>
#include <vector>

#include "platform/contracts/applications.hpp"
#include "platform/package_source_facts.hpp"

namespace sorrelbay::platform {

// The pieces of `text` cut at every '.', the first `skip` pieces left out, each reduced to its
// lower-cased letters and digits; only those of at least 4 characters are kept.
// "Microsoft.VisualStudioCode.User" with one skipped gives "visualstudiocode", "user".
std::vector<std::string> collect_dot_separated_parts(std::string_view text, std::size_t skip);

// Whether one of the parts, in order, occurs in the text reduced to its lower-cased letters and
// digits. An empty part occurs in every text; an empty list never matches.
bool normalized_text_contains_any(std::string_view text, const std::vector<std::string>& parts);

// Both versions present and equal after trimming, ASCII case ignored.
bool versions_match(const std::optional<std::string>& a, const std::optional<std::string>& b);

// The record lists no other package of the fact's source than the fact's identifier (ASCII case
// ignored), has the fact's name (ASCII case ignored), and the versions match.
bool application_records_describe_same_application(const PackageSourceFact& fact, const InstalledApplication& record);

// The versions match and a significant part of the fact's identifier (first piece skipped) occurs
// in the record's name or, failing that, in one of its identifiers.
bool match_application_record_candidate(const PackageSourceFact& fact, const InstalledApplication& record);

}  // namespace sorrelbay::platform
