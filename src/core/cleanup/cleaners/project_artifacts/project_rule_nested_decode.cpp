// The nested records of a project-artifact rule: `match`, each `artifacts` element and
// `verification`.

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "core/cleanup/cleaners/project_artifacts/project_rule_decode.hpp"
#include "core/cleanup/rules/record_fields.hpp"
#include "core/cleanup/rules/tagged_block.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {
namespace {

using util::TomlDecodeError;
using util::TomlEntry;
using util::TomlResult;
using util::TomlValue;


// Index-aligned with kProjectArtifactKindTexts and with ProjectArtifactKind's values 0 and 1. The
// variant index the split reports is cast straight to that enum when an artifact element is
// decoded.
constexpr std::array<std::string_view, 2> kArtifactVariantTypeNames{"RelativeDirectory", "DescendantDirectory"};
const rules::TaggedBlockType kArtifactBlockType{"ProjectArtifactSource", kProjectArtifactKindTexts,
                                                kArtifactVariantTypeNames};

using rules::record_key_index;
using rules::store_decoded;
using Match = ProjectMatchSource;
using Verification = ProjectVerificationSource;

// Index-aligned with kProjectMatchKeys. Both the table path and the positional array path index
// into it.
constexpr std::array<rules::RecordFieldDecoder<Match>, kProjectMatchKeys.size()> kMatchFields{
    rules::decode_field_into<Match, &Match::file_names_any, util::deserialize_toml_string_list>,
    rules::decode_field_into<Match, &Match::file_suffixes_any, util::deserialize_toml_string_list>,
    rules::decode_field_into<Match, &Match::relative_paths_all, util::deserialize_toml_string_list>,
    rules::decode_field_into<Match, &Match::relative_paths_any, util::deserialize_toml_string_list>,
};

// Index-aligned with kProjectVerificationKeys and shared by the table and array paths.
constexpr std::array<rules::RecordFieldDecoder<Verification>, kProjectVerificationKeys.size()> kVerificationFields{
    rules::decode_field_into<Verification, &Verification::lifecycle, util::deserialize_toml_string>,
    rules::decode_field_into<Verification, &Verification::evidence, util::deserialize_toml_string_list>,
    rules::decode_field_into<Verification, &Verification::verified_at, util::deserialize_toml_string>,
};

// What stands where a record is expected but is neither a table nor an array.
TomlDecodeError not_a_record_error(const TomlValue& value, std::string_view type_name,
                                   std::span<const std::string_view> keys) {
    // A date-time is reported as the unknown key "$datetime" with the record's keys listed,
    // located at the value. Any other kind gets a wrong-type error naming "struct " plus the type
    // name, for example "struct ProjectMatchSource".
    if (value.is_datetime()) {
        auto error = util::unknown_field_error(kDatetimeKey, keys);
        error.locate(value.span);
        return error;
    }
    return util::invalid_type_error(value, "struct " + std::string(type_name));
}

// ---- artifact variants, built from buffered content (faults carry no span) ----

TomlResult<ProjectArtifactSource> decode_relative_directory_artifact(const rules::TaggedBlockContent& content) {
    ProjectArtifactSource artifact;
    artifact.kind = ProjectArtifactKind::RelativeDirectory;
    // Array form holds exactly one element, the path. The first element is decoded before the
    // excess is checked, so a bad first element is reported ahead of a length fault. ["target",
    // "x"] stores "target" and then fails with length 2.
    if (content.array_form) {
        const auto& elements = content.elements;
        if (elements.empty()) {
            return Unexpected(util::invalid_length_error(
                0, "struct variant ProjectArtifactSource::RelativeDirectory with 1 element"));
        }
        if (auto stored = store_decoded(artifact.path, util::decode_string_from_content(*elements[0])); !stored) {
            return Unexpected(std::move(stored).error());
        }
        if (elements.size() > 1) {
            return Unexpected(util::invalid_length_error(elements.size(), "1 element in sequence"));
        }
        return artifact;
    }
    bool seen = false;
    // Keyed form: identify_relative_directory_field refuses any key but "path", a second "path" is
    // a duplicate, and an empty table reports "path" missing.
    for (const TomlEntry* entry : content.entries) {
        auto field = identify_relative_directory_field(entry->key);
        if (!field) return Unexpected(std::move(field).error());
        if (seen) return Unexpected(util::duplicate_field_error(entry->key));
        if (auto stored = store_decoded(artifact.path, util::decode_string_from_content(entry->value)); !stored) {
            return Unexpected(std::move(stored).error());
        }
        seen = true;
    }
    if (!seen) return Unexpected(util::missing_field_error("path"));
    return artifact;
}

TomlResult<std::uint64_t> decode_depth_limit_from_content(const TomlValue& value) {
    // "u64" is the expected-type text that a decoding error names.
    return util::decode_u64_from_content(value, "u64");
}

TomlResult<ProjectArtifactSource> decode_descendant_directory_artifact(const rules::TaggedBlockContent& content) {
    ProjectArtifactSource artifact;
    artifact.kind = ProjectArtifactKind::DescendantDirectory;
    // Array form is exactly [name, max_depth]; ["node_modules", 3] gives name node_modules and
    // max_depth 3. An empty array reports length 0, and one element reports length 1 once the name
    // decodes. Three or more report their count only after both values decode.
    if (content.array_form) {
        const auto& elements = content.elements;
        constexpr std::string_view expected = "struct variant ProjectArtifactSource::DescendantDirectory with 2 elements";
        if (elements.empty()) return Unexpected(util::invalid_length_error(0, expected));
        if (auto stored = store_decoded(artifact.name, util::decode_string_from_content(*elements[0])); !stored) {
            return Unexpected(std::move(stored).error());
        }
        if (elements.size() < 2) return Unexpected(util::invalid_length_error(1, expected));
        auto depth = store_decoded(artifact.max_depth, decode_depth_limit_from_content(*elements[1]));
        if (!depth) return Unexpected(std::move(depth).error());
        if (elements.size() > 2) {
            return Unexpected(util::invalid_length_error(elements.size(), "2 elements in sequence"));
        }
        return artifact;
    }
    // Indexed by the key's position in kDescendantDirectoryKeys (0 name, 1 max_depth), so a
    // repeated key is caught as a duplicate.
    bool seen[2] = {false, false};
    for (const TomlEntry* entry : content.entries) {
        const auto field = record_key_index(entry->key, kDescendantDirectoryKeys);
        if (!field) return Unexpected(util::unknown_field_error(entry->key, kDescendantDirectoryKeys));
        if (seen[*field]) return Unexpected(util::duplicate_field_error(entry->key));
        if (*field == 0) {
            if (auto stored = store_decoded(artifact.name, util::decode_string_from_content(entry->value)); !stored) {
                return Unexpected(std::move(stored).error());
            }
        } else {
            auto depth = store_decoded(artifact.max_depth, decode_depth_limit_from_content(entry->value));
            if (!depth) return Unexpected(std::move(depth).error());
        }
        seen[*field] = true;
    }
    // Missing keys are reported in key order, so an entry holding only max_depth reports "name"
    // missing.
    for (std::size_t field = 0; field < kDescendantDirectoryKeys.size(); ++field) {
        if (!seen[field]) return Unexpected(util::missing_field_error(kDescendantDirectoryKeys[field]));
    }
    return artifact;
}

}  // namespace

TomlResult<std::size_t> identify_relative_directory_field(std::string_view key) {
    // kRelativeDirectoryKeys holds only "path", so a success is index 0. Any other key fails with
    // the accepted keys listed.
    if (const auto field = record_key_index(key, kRelativeDirectoryKeys)) return *field;
    return Unexpected(util::unknown_field_error(key, kRelativeDirectoryKeys));
}

TomlResult<ProjectMatchSource> visit_project_match_source(const TomlValue& value) {
    if (value.is_table()) {
        // Passes 0 where the rule and verification tables pass leading_fields over their full key
        // counts; faults go to the key span.
        return rules::decode_keyed_record<Match>(value, kProjectMatchKeys, kMatchFields, 0, rules::RecordFaultSpan::Key);
    }
    if (!value.is_array()) return Unexpected(not_a_record_error(value, "ProjectMatchSource", kProjectMatchKeys));
    ProjectMatchSource match;
    // Missing elements leave their lists empty; elements after the fourth are ignored.
    for (std::size_t field = 0; field < kProjectMatchKeys.size() && field < value.array.size(); ++field) {
        // Each element goes to the decoder of its position. A fault is located at the whole array,
        // not the element: [["Cargo.toml"], 7] fails on file_suffixes_any with the array's span.
        auto decoded = kMatchFields[field](match, value.array[field]);
        if (!decoded) {
            decoded.error().locate(value.span);
            return Unexpected(std::move(decoded).error());
        }
    }
    return match;
}

TomlResult<ProjectVerificationSource> visit_project_verification_source(const TomlValue& value) {
    if (value.is_table()) {
        // Keyed decoding with the same leading_fields form as the rule table.
        return rules::decode_keyed_record<Verification>(value, kProjectVerificationKeys, kVerificationFields,
                                                        rules::leading_fields(kProjectVerificationKeys.size()),
                                                        rules::RecordFaultSpan::Key);
    }
    if (!value.is_array()) {
        return Unexpected(not_a_record_error(value, "ProjectVerificationSource", kProjectVerificationKeys));
    }
    ProjectVerificationSource verification;
    // All three elements are required. A 2-element array reaches field 2, finds it past the end,
    // and reports length 2 against "with 3 elements" at the array span. Elements after the third
    // are not read.
    for (std::size_t field = 0; field < kProjectVerificationKeys.size(); ++field) {
        if (field >= value.array.size()) {
            return Unexpected(TomlDecodeError::at(
                util::invalid_length_error(value.array.size(), "struct ProjectVerificationSource with 3 elements")
                    .message,
                value.span));
        }
        auto decoded = kVerificationFields[field](verification, value.array[field]);
        if (!decoded) {
            decoded.error().locate(value.span);
            return Unexpected(std::move(decoded).error());
        }
    }
    return verification;
}

TomlResult<ProjectArtifactSource> deserialize_project_artifact_element(const TomlValue& element) {
    // The tag and the buffering: faults at the element (a bad tag at the tag's value).
    auto split = rules::split_tagged_block(element, kArtifactBlockType, false);
    // A bad tag or buffering fault comes back as the split produced it.
    if (!split) return Unexpected(std::move(split).error());
    // Any variant other than RelativeDirectory goes to the DescendantDirectory decoder. Their
    // span-less faults are placed later at the enclosing list's value.
    if (static_cast<ProjectArtifactKind>(split->variant) == ProjectArtifactKind::RelativeDirectory) {
        return decode_relative_directory_artifact(*split);
    }
    return decode_descendant_directory_artifact(*split);
}

TomlResult<std::optional<ProjectArtifactSource>> deserialize_project_artifact_source(util::TomlArrayReader& cursor) {
    // Wraps the element decoder in the cursor step. The empty optional at the end of the cursor is
    // what stops collect_project_artifact_sources.
    return cursor.next_element([](const TomlValue& v) { return deserialize_project_artifact_element(v); });
}

TomlResult<std::vector<ProjectArtifactSource>> collect_project_artifact_sources(util::TomlArrayReader& cursor) {
    std::vector<ProjectArtifactSource> artifacts;
    // Reads until the cursor yields none. The first failure discards the artifacts already
    // collected, and an empty array gives an empty vector.
    while (true) {
        auto next = deserialize_project_artifact_source(cursor);
        if (!next) return Unexpected(std::move(next).error());
        if (!*next) return artifacts;
        artifacts.push_back(std::move(**next));
    }
}

TomlResult<std::vector<ProjectArtifactSource>> deserialize_project_artifact_source_list(const TomlValue& value) {
    // Any value that is not an array fails as "a sequence" before any artifact is read.
    if (!value.is_array()) return Unexpected(util::invalid_type_error(value, "a sequence"));
    util::TomlArrayReader cursor(value);
    auto artifacts = collect_project_artifact_sources(cursor);
    // A fault from any artifact inside is located at the whole list's value.
    if (!artifacts) artifacts.error().locate(value.span);
    return artifacts;
}

TomlResult<std::optional<ProjectMatchSource>> next_toml_element_as_project_match(util::TomlArrayReader& reader) {
    // Each of these positional steps advances the reader by one element through next_element. Each
    // applies the decoder the keyed path uses for the same key.
    return reader.next_element([](const TomlValue& v) { return visit_project_match_source(v); });
}

TomlResult<std::optional<std::vector<ProjectArtifactSource>>> next_toml_element_as_artifact_list(
    util::TomlArrayReader& reader) {
    return reader.next_element([](const TomlValue& v) { return deserialize_project_artifact_source_list(v); });
}

TomlResult<std::optional<ProjectVerificationSource>> next_toml_element_as_project_verification(
    util::TomlArrayReader& reader) {
    return reader.next_element([](const TomlValue& v) { return visit_project_verification_source(v); });
}

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
