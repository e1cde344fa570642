// The nested records of a project-artifact rule: `match`, each `artifacts` element and
// `verification`.

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "core/cleanup/cleaners/project_artifacts/project_rule_decode.hpp"
#include "core/cleanup/rules/tagged_block.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {
namespace {

using util::TomlDecodeError;
using util::TomlEntry;
using util::TomlResult;
using util::TomlValue;

// The reader shows a date-time where a record is expected as a one-key map under this name.
constexpr std::string_view kDatetimeKey = "$datetime";

constexpr std::array<std::string_view, 2> kArtifactVariantTypeNames{"RelativeDirectory", "DescendantDirectory"};
const rules::TaggedBlockType kArtifactBlockType{"ProjectArtifactSource", kProjectArtifactKindTexts,
                                                kArtifactVariantTypeNames};

std::optional<std::size_t> key_index(std::string_view key, std::span<const std::string_view> keys) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) return i;
    }
    return std::nullopt;
}

#define SORRELBAY_DECODE_INTO(target, expression)                      \
    do {                                                               \
        auto decoded_ = (expression);                                  \
        if (!decoded_) return Unexpected(std::move(decoded_).error()); \
        (target) = std::move(*decoded_);                               \
    } while (false)

TomlResult<void> decode_match_field(ProjectMatchSource& match, std::size_t field, const TomlValue& value) {
    std::vector<std::string>* lists[] = {&match.file_names_any, &match.file_suffixes_any, &match.relative_paths_all,
                                         &match.relative_paths_any};
    SORRELBAY_DECODE_INTO(*lists[field], util::deserialize_toml_string_list(value));
    return {};
}

TomlResult<void> decode_verification_field(ProjectVerificationSource& verification, std::size_t field,
                                           const TomlValue& value) {
    switch (field) {
        case 0:
            SORRELBAY_DECODE_INTO(verification.lifecycle, util::deserialize_toml_string(value));
            break;
        case 1:
            SORRELBAY_DECODE_INTO(verification.evidence, util::deserialize_toml_string_list(value));
            break;
        default:
            SORRELBAY_DECODE_INTO(verification.verified_at, util::deserialize_toml_string(value));
            break;
    }
    return {};
}

// A keyed table walked in key order: unknown keys at their own span, bad values at theirs with
// the key in front of the path, absent required fields at the table's span.
template <typename Record, typename DecodeField>
TomlResult<Record> walk_keyed_table(const TomlValue& table, std::span<const std::string_view> keys,
                                    std::size_t required, DecodeField decode_field) {
    Record record;
    std::uint32_t seen = 0;
    for (const TomlEntry& entry : table.table) {
        const auto field = key_index(entry.key, keys);
        if (!field) {
            auto error = util::unknown_field_error(entry.key, keys);
            error.locate(entry.key_span);
            return Unexpected(std::move(error));
        }
        const auto bit = std::uint32_t{1} << *field;
        if ((seen & bit) != 0) return Unexpected(TomlDecodeError::at(
                                   util::duplicate_field_error(entry.key).message, table.span));
        seen |= bit;
        auto decoded =
            util::next_toml_value_as(entry, [&](const TomlValue& v) { return decode_field(record, *field, v); });
        if (!decoded) return Unexpected(std::move(decoded).error());
    }
    for (std::size_t field = 0; field < required; ++field) {
        if ((seen & (std::uint32_t{1} << field)) == 0) {
            return Unexpected(TomlDecodeError::at(util::missing_field_error(keys[field]).message, table.span));
        }
    }
    return record;
}

// What stands where a record is expected but is neither a table nor an array.
TomlDecodeError not_a_record_error(const TomlValue& value, std::string_view type_name,
                                   std::span<const std::string_view> keys) {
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
    if (content.array_form) {
        const auto& elements = content.elements;
        if (elements.empty()) {
            return Unexpected(util::invalid_length_error(
                0, "struct variant ProjectArtifactSource::RelativeDirectory with 1 element"));
        }
        SORRELBAY_DECODE_INTO(artifact.path, util::decode_string_from_content(*elements[0]));
        if (elements.size() > 1) {
            return Unexpected(util::invalid_length_error(elements.size(), "1 element in sequence"));
        }
        return artifact;
    }
    bool seen = false;
    for (const TomlEntry* entry : content.entries) {
        auto field = identify_relative_directory_field(entry->key);
        if (!field) return Unexpected(std::move(field).error());
        if (seen) return Unexpected(util::duplicate_field_error(entry->key));
        SORRELBAY_DECODE_INTO(artifact.path, util::decode_string_from_content(entry->value));
        seen = true;
    }
    if (!seen) return Unexpected(util::missing_field_error("path"));
    return artifact;
}

TomlResult<std::uint64_t> decode_depth_limit_from_content(const TomlValue& value) {
    return util::decode_u64_from_content(value, "u64");
}

TomlResult<ProjectArtifactSource> decode_descendant_directory_artifact(const rules::TaggedBlockContent& content) {
    ProjectArtifactSource artifact;
    artifact.kind = ProjectArtifactKind::DescendantDirectory;
    if (content.array_form) {
        const auto& elements = content.elements;
        constexpr std::string_view expected = "struct variant ProjectArtifactSource::DescendantDirectory with 2 elements";
        if (elements.empty()) return Unexpected(util::invalid_length_error(0, expected));
        SORRELBAY_DECODE_INTO(artifact.name, util::decode_string_from_content(*elements[0]));
        if (elements.size() < 2) return Unexpected(util::invalid_length_error(1, expected));
        SORRELBAY_DECODE_INTO(artifact.max_depth, decode_depth_limit_from_content(*elements[1]));
        if (elements.size() > 2) {
            return Unexpected(util::invalid_length_error(elements.size(), "2 elements in sequence"));
        }
        return artifact;
    }
    bool seen[2] = {false, false};
    for (const TomlEntry* entry : content.entries) {
        const auto field = key_index(entry->key, kDescendantDirectoryKeys);
        if (!field) return Unexpected(util::unknown_field_error(entry->key, kDescendantDirectoryKeys));
        if (seen[*field]) return Unexpected(util::duplicate_field_error(entry->key));
        if (*field == 0) {
            SORRELBAY_DECODE_INTO(artifact.name, util::decode_string_from_content(entry->value));
        } else {
            SORRELBAY_DECODE_INTO(artifact.max_depth, decode_depth_limit_from_content(entry->value));
        }
        seen[*field] = true;
    }
    for (std::size_t field = 0; field < kDescendantDirectoryKeys.size(); ++field) {
        if (!seen[field]) return Unexpected(util::missing_field_error(kDescendantDirectoryKeys[field]));
    }
    return artifact;
}

}  // namespace

TomlResult<std::size_t> identify_project_verification_field(std::string_view key) {
    if (const auto field = key_index(key, kProjectVerificationKeys)) return *field;
    return Unexpected(util::unknown_field_error(key, kProjectVerificationKeys));
}

TomlResult<std::size_t> identify_relative_directory_field(std::string_view key) {
    if (const auto field = key_index(key, kRelativeDirectoryKeys)) return *field;
    return Unexpected(util::unknown_field_error(key, kRelativeDirectoryKeys));
}

TomlResult<ProjectMatchSource> visit_project_match_source(const TomlValue& value) {
    if (value.is_table()) {
        return walk_keyed_table<ProjectMatchSource>(value, kProjectMatchKeys, 0, decode_match_field);
    }
    if (!value.is_array()) return Unexpected(not_a_record_error(value, "ProjectMatchSource", kProjectMatchKeys));
    ProjectMatchSource match;
    // Missing elements leave their lists empty; elements after the fourth are ignored.
    for (std::size_t field = 0; field < kProjectMatchKeys.size() && field < value.array.size(); ++field) {
        auto decoded = decode_match_field(match, field, value.array[field]);
        if (!decoded) {
            decoded.error().locate(value.span);
            return Unexpected(std::move(decoded).error());
        }
    }
    return match;
}

TomlResult<ProjectVerificationSource> visit_project_verification_source(const TomlValue& value) {
    if (value.is_table()) {
        return walk_keyed_table<ProjectVerificationSource>(value, kProjectVerificationKeys,
                                                           kProjectVerificationKeys.size(), decode_verification_field);
    }
    if (!value.is_array()) {
        return Unexpected(not_a_record_error(value, "ProjectVerificationSource", kProjectVerificationKeys));
    }
    ProjectVerificationSource verification;
    for (std::size_t field = 0; field < kProjectVerificationKeys.size(); ++field) {
        if (field >= value.array.size()) {
            return Unexpected(TomlDecodeError::at(
                util::invalid_length_error(value.array.size(), "struct ProjectVerificationSource with 3 elements")
                    .message,
                value.span));
        }
        auto decoded = decode_verification_field(verification, field, value.array[field]);
        if (!decoded) {
            decoded.error().locate(value.span);
            return Unexpected(std::move(decoded).error());
        }
    }
    return verification;
}

TomlResult<ProjectArtifactKind> deserialize_project_artifact_source_kind(const TomlValue& tag) {
    if (!tag.is_string()) return Unexpected(util::invalid_type_error(tag, "variant identifier"));
    auto variant = util::match_word(tag.text, util::TomlWordSet{"ProjectArtifactSource", kProjectArtifactKindTexts});
    if (!variant) {
        variant.error().locate(tag.span);
        return Unexpected(std::move(variant).error());
    }
    return static_cast<ProjectArtifactKind>(*variant);
}

TomlResult<ProjectArtifactSource> deserialize_project_artifact_element(const TomlValue& element) {
    // The tag and the buffering: faults at the element (a bad tag at the tag's value).
    auto split = rules::split_tagged_block(element, kArtifactBlockType, false);
    if (!split) return Unexpected(std::move(split).error());
    if (static_cast<ProjectArtifactKind>(split->variant) == ProjectArtifactKind::RelativeDirectory) {
        return decode_relative_directory_artifact(*split);
    }
    return decode_descendant_directory_artifact(*split);
}

TomlResult<std::optional<ProjectArtifactSource>> deserialize_project_artifact_source(util::TomlArrayReader& cursor) {
    return cursor.next_element([](const TomlValue& v) { return deserialize_project_artifact_element(v); });
}

TomlResult<std::vector<ProjectArtifactSource>> collect_project_artifact_sources(util::TomlArrayReader& cursor) {
    std::vector<ProjectArtifactSource> artifacts;
    while (true) {
        auto next = deserialize_project_artifact_source(cursor);
        if (!next) return Unexpected(std::move(next).error());
        if (!*next) return artifacts;
        artifacts.push_back(std::move(**next));
    }
}

TomlResult<std::vector<ProjectArtifactSource>> deserialize_project_artifact_source_list(const TomlValue& value) {
    if (!value.is_array()) return Unexpected(util::invalid_type_error(value, "a sequence"));
    util::TomlArrayReader cursor(value);
    auto artifacts = collect_project_artifact_sources(cursor);
    if (!artifacts) artifacts.error().locate(value.span);
    return artifacts;
}

TomlResult<std::optional<ProjectMatchSource>> next_toml_element_as_project_match(util::TomlArrayReader& reader) {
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

#undef SORRELBAY_DECODE_INTO

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
