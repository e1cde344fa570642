// The rule table of a project-artifact rule document.

#include "core/cleanup/cleaners/project_artifacts/project_rule_decode.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "core/cleanup/rules/record_fields.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {
namespace {

using util::TomlDecodeError;
using util::TomlEntry;
using util::TomlResult;
using util::TomlValue;

// Type name used in both the wrong-type error and the short-array error, so a short array reads as
// "struct ProjectArtifactRuleSource with 10 elements".
constexpr std::string_view kRuleTypeName = "struct ProjectArtifactRuleSource";

using Rule = ProjectArtifactRuleSource;

// One decoder per key, at the same index as in kProjectArtifactRuleKeys. The keyed path picks a
// decoder by the key's index and the array path by the element's position, so reordering one array
// without the other would assign values to the wrong fields.
constexpr std::array<rules::RecordFieldDecoder<Rule>, kProjectArtifactRuleKeys.size()> kRuleFields{
    rules::decode_field_into<Rule, &Rule::id, util::deserialize_toml_string>,
    rules::decode_field_into<Rule, &Rule::schema_version, util::deserialize_toml_u32>,
    rules::decode_field_into<Rule, &Rule::rule_version, util::deserialize_toml_u32>,
    rules::decode_field_into<Rule, &Rule::platforms, util::deserialize_toml_string_list>,
    rules::decode_field_into<Rule, &Rule::category, util::deserialize_toml_string>,
    rules::decode_field_into<Rule, &Rule::risk, util::deserialize_toml_string>,
    rules::decode_field_into<Rule, &Rule::default_selected, util::deserialize_toml_bool>,
    rules::decode_field_into<Rule, &Rule::match, visit_project_match_source>,
    rules::decode_field_into<Rule, &Rule::artifacts, deserialize_project_artifact_source_list>,
    rules::decode_field_into<Rule, &Rule::verification, visit_project_verification_source>,
};

TomlResult<ProjectArtifactRuleSource> decode_rule_table(const TomlValue& table) {
    // Decodes by key against all ten rule keys and places faults at the offending key's span. The
    // match record passes 0 here, where this passes leading_fields over the full key count.
    return rules::decode_keyed_record<Rule>(table, kProjectArtifactRuleKeys, kRuleFields,
                                            rules::leading_fields(kProjectArtifactRuleKeys.size()),
                                            rules::RecordFaultSpan::Key);
}

// Positional form: element i fills the i-th key of kProjectArtifactRuleKeys. Each step reads one
// element through the reader, so the consumed count before a step is the index that step reads.
TomlResult<ProjectArtifactRuleSource> decode_rule_array(const TomlValue& array) {
    ProjectArtifactRuleSource rule;
    util::TomlArrayReader reader(array);
    auto too_short = [&](std::size_t index) {
        return Unexpected(TomlDecodeError::at(
            util::invalid_length_error(index, std::string(kRuleTypeName) + " with 10 elements").message, array.span));
    };
    for (std::size_t field = 0; field < kProjectArtifactRuleKeys.size(); ++field) {
        const std::size_t before = reader.consumed();
        // An array with fewer than ten elements fails at the first missing field, located at the
        // whole array. With 7 elements, field 7 finds before == 7 and reports index 7 against the
        // expected 10.
        if (before >= array.array.size()) return too_short(field);
        // Kept so that a fault from any branch below can be pinned to this element's span.
        const TomlValue& element = array.array[before];
        TomlResult<void> decoded;
        // Fields 6 to 9 (default_selected, match, artifacts, verification) go through the reader's
        // dedicated next-element steps and store the unwrapped value. The other six go through
        // kRuleFields.
        if (field == 6) {
            auto flag = util::next_toml_element_as_bool(reader);
            if (flag) {
                rule.default_selected = **flag;
            } else {
                decoded = Unexpected(std::move(flag).error());
            }
        } else if (field == 7) {
            auto match = next_toml_element_as_project_match(reader);
            if (match) {
                rule.match = std::move(**match);
            } else {
                decoded = Unexpected(std::move(match).error());
            }
        } else if (field == 8) {
            auto artifacts = next_toml_element_as_artifact_list(reader);
            if (artifacts) {
                rule.artifacts = std::move(**artifacts);
            } else {
                decoded = Unexpected(std::move(artifacts).error());
            }
        } else if (field == 9) {
            auto verification = next_toml_element_as_project_verification(reader);
            if (verification) {
                rule.verification = std::move(**verification);
            } else {
                decoded = Unexpected(std::move(verification).error());
            }
        } else {
            // The table's decoder writes straight into rule. The lambda only turns its void result
            // into the bool value next_element expects, so the reader still moves past the
            // element.
            auto plain = reader.next_element([&](const TomlValue& v) -> TomlResult<bool> {
                auto ok = kRuleFields[field](rule, v);
                if (!ok) return Unexpected(std::move(ok).error());
                return true;
            });
            if (!plain) decoded = Unexpected(std::move(plain).error());
        }
        // decoded starts out successful and is set only by a failing branch. The first failure
        // ends decoding, carrying the failing element's span.
        if (!decoded) {
            decoded.error().locate(element.span);
            return Unexpected(std::move(decoded).error());
        }
    }
    // Elements after the tenth are ignored.
    return rule;
}

}  // namespace

TomlResult<ProjectArtifactRuleSource> visit_project_artifact_rule_source(const TomlValue& value) {
    // Tables decode by key and arrays by position. A date-time is reported as the unknown key
    // "$datetime" with the accepted rule keys, and any other kind as a wrong type. Any failure is
    // then located at the value's span.
    TomlResult<ProjectArtifactRuleSource> rule = [&]() -> TomlResult<ProjectArtifactRuleSource> {
        if (value.is_table()) return decode_rule_table(value);
        if (value.is_array()) return decode_rule_array(value);
        if (value.is_datetime()) return Unexpected(util::unknown_field_error(kDatetimeKey, kProjectArtifactRuleKeys));
        return Unexpected(util::invalid_type_error(value, kRuleTypeName));
    }();
    if (!rule) rule.error().locate(value.span);
    return rule;
}

TomlResult<ProjectArtifactRuleSource> deserialize_project_artifact_rule_source(const TomlValue& root,
                                                                               std::string_view text) {
    // Same dispatch as visit_project_artifact_rule_source; only a failure gets the whole document
    // text attached.
    auto rule = visit_project_artifact_rule_source(root);
    if (!rule) rule.error().text = std::string(text);
    return rule;
}

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
