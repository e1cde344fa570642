#pragma once

// Decoders of a project-artifact rule document: the rule table and its `match`, `artifacts` and
// `verification` values. Keys are visited in ascending byte order; unknown keys are refused; the
// first fault met ends decoding with one error carrying a span and the key path.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "core/cleanup/cleaners/project_artifacts/project_rule_schema.hpp"
#include "base/toml_decode.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

// The reader shows a date-time where a record is expected as a one-key map under this name.
inline constexpr std::string_view kDatetimeKey = "$datetime";

// The top-level table of a parsed rule document and the document's text. Every failure carries
// the text.
util::TomlResult<ProjectArtifactRuleSource> deserialize_project_artifact_rule_source(const util::TomlValue& root,
                                                                                      std::string_view text);

// A table by keys, an array positionally; any other value fails.
util::TomlResult<ProjectArtifactRuleSource> visit_project_artifact_rule_source(const util::TomlValue& value);

// The value of `artifacts`. Faults inside an artifact's fields get the span of this value.
util::TomlResult<std::vector<ProjectArtifactSource>> deserialize_project_artifact_source_list(
    const util::TomlValue& value);

util::TomlResult<ProjectMatchSource> visit_project_match_source(const util::TomlValue& value);
util::TomlResult<ProjectVerificationSource> visit_project_verification_source(const util::TomlValue& value);

// Every remaining element of the cursor as one artifact.
util::TomlResult<std::vector<ProjectArtifactSource>> collect_project_artifact_sources(util::TomlArrayReader& cursor);
// The next element as one artifact; none when the cursor is used up.
util::TomlResult<std::optional<ProjectArtifactSource>> deserialize_project_artifact_source(
    util::TomlArrayReader& cursor);
util::TomlResult<ProjectArtifactSource> deserialize_project_artifact_element(const util::TomlValue& element);

util::TomlResult<std::size_t> identify_relative_directory_field(std::string_view key);

// The array steps of a rule written positionally.
util::TomlResult<std::optional<ProjectMatchSource>> next_toml_element_as_project_match(util::TomlArrayReader& reader);
util::TomlResult<std::optional<std::vector<ProjectArtifactSource>>> next_toml_element_as_artifact_list(
    util::TomlArrayReader& reader);
util::TomlResult<std::optional<ProjectVerificationSource>> next_toml_element_as_project_verification(
    util::TomlArrayReader& reader);

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
