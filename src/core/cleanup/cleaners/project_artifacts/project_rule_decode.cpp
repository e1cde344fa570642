// The rule table of a project-artifact rule document.

#include "core/cleanup/cleaners/project_artifacts/project_rule_decode.hpp"

#include <cstdint>
#include <string>
#include <utility>

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {
namespace {

using util::TomlDecodeError;
using util::TomlEntry;
using util::TomlResult;
using util::TomlValue;

constexpr std::string_view kRuleTypeName = "struct ProjectArtifactRuleSource";
// The reader shows a date-time where a record is expected as a one-key map under this name.
constexpr std::string_view kDatetimeKey = "$datetime";

#define SORRELBAY_DECODE_INTO(target, expression)                      \
    do {                                                               \
        auto decoded_ = (expression);                                  \
        if (!decoded_) return Unexpected(std::move(decoded_).error()); \
        (target) = std::move(*decoded_);                               \
    } while (false)

TomlResult<void> decode_rule_field(ProjectArtifactRuleSource& rule, std::size_t field, const TomlValue& value) {
    switch (field) {
        case 0:
            SORRELBAY_DECODE_INTO(rule.id, util::deserialize_toml_string(value));
            break;
        case 1:
            SORRELBAY_DECODE_INTO(rule.schema_version, util::deserialize_toml_u32(value));
            break;
        case 2:
            SORRELBAY_DECODE_INTO(rule.rule_version, util::deserialize_toml_u32(value));
            break;
        case 3:
            SORRELBAY_DECODE_INTO(rule.platforms, util::deserialize_toml_string_list(value));
            break;
        case 4:
            SORRELBAY_DECODE_INTO(rule.category, util::deserialize_toml_string(value));
            break;
        case 5:
            SORRELBAY_DECODE_INTO(rule.risk, util::deserialize_toml_string(value));
            break;
        case 6:
            SORRELBAY_DECODE_INTO(rule.default_selected, util::deserialize_toml_bool(value));
            break;
        case 7:
            SORRELBAY_DECODE_INTO(rule.match, visit_project_match_source(value));
            break;
        case 8:
            SORRELBAY_DECODE_INTO(rule.artifacts, deserialize_project_artifact_source_list(value));
            break;
        default:
            SORRELBAY_DECODE_INTO(rule.verification, visit_project_verification_source(value));
            break;
    }
    return {};
}

#undef SORRELBAY_DECODE_INTO

TomlResult<ProjectArtifactRuleSource> decode_rule_table(const TomlValue& table) {
    ProjectArtifactRuleSource rule;
    std::uint32_t seen = 0;
    for (const TomlEntry& entry : table.table) {
        auto field = identify_project_artifact_rule_field(entry.key);
        if (!field) {
            field.error().locate(entry.key_span);
            return Unexpected(std::move(field).error());
        }
        const auto bit = std::uint32_t{1} << *field;
        if ((seen & bit) != 0) {
            return Unexpected(TomlDecodeError::at(util::duplicate_field_error(entry.key).message, table.span));
        }
        seen |= bit;
        auto decoded =
            util::next_toml_value_as(entry, [&](const TomlValue& v) { return decode_rule_field(rule, *field, v); });
        if (!decoded) return Unexpected(std::move(decoded).error());
    }
    for (std::size_t field = 0; field < kProjectArtifactRuleKeys.size(); ++field) {
        if ((seen & (std::uint32_t{1} << field)) == 0) {
            return Unexpected(
                TomlDecodeError::at(util::missing_field_error(kProjectArtifactRuleKeys[field]).message, table.span));
        }
    }
    return rule;
}

TomlResult<ProjectArtifactRuleSource> decode_rule_array(const TomlValue& array) {
    ProjectArtifactRuleSource rule;
    util::TomlArrayReader reader(array);
    auto too_short = [&](std::size_t index) {
        return Unexpected(TomlDecodeError::at(
            util::invalid_length_error(index, std::string(kRuleTypeName) + " with 10 elements").message, array.span));
    };
    for (std::size_t field = 0; field < kProjectArtifactRuleKeys.size(); ++field) {
        const std::size_t before = reader.consumed();
        if (before >= array.array.size()) return too_short(field);
        const TomlValue& element = array.array[before];
        TomlResult<void> decoded;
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
            auto plain = reader.next_element([&](const TomlValue& v) -> TomlResult<bool> {
                auto ok = decode_rule_field(rule, field, v);
                if (!ok) return Unexpected(std::move(ok).error());
                return true;
            });
            if (!plain) decoded = Unexpected(std::move(plain).error());
        }
        if (!decoded) {
            decoded.error().locate(element.span);
            return Unexpected(std::move(decoded).error());
        }
    }
    // Elements after the tenth are ignored.
    return rule;
}

}  // namespace

TomlResult<std::size_t> identify_project_artifact_rule_field(std::string_view key) {
    for (std::size_t i = 0; i < kProjectArtifactRuleKeys.size(); ++i) {
        if (kProjectArtifactRuleKeys[i] == key) return i;
    }
    return Unexpected(util::unknown_field_error(key, kProjectArtifactRuleKeys));
}

TomlResult<ProjectArtifactRuleSource> visit_project_artifact_rule_source(const TomlValue& value) {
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
    auto rule = visit_project_artifact_rule_source(root);
    if (!rule) rule.error().text = std::string(text);
    return rule;
}

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
