/*
 * Turns parsed TOML values into rule, root and verification records by pairing each key of a
 * schema key list with the field decoder at the same index. Root and verification entries may be
 * written as a table, decoded by key through decode_keyed_record, or as an array read by position,
 * where only a leading number of fields must appear and the rest keep the record's defaults. The
 * rule itself is accepted only as a table. Lists of roots or applicability conditions are decoded
 * element by element and stop at the first failure. A rule failure carries the root table's span
 * and the file's text.
 */
#include "core/cleanup/rules/rule_record_decode.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/cleanup/rules/record_fields.hpp"
#include "core/cleanup/rules/tagged_block.hpp"

namespace sorrelbay::core::cleanup::rules {
namespace {

using util::TomlDecodeError;
using util::TomlEntry;
using util::TomlResult;
using util::TomlValue;

using Root = DeclarativeRootSource;
using Verification = DeclarativeVerificationSource;
using Rule = DeclarativeRuleSource;

// Fields of a root entry, shared by the table and the positional form.
constexpr std::array<RecordFieldDecoder<Root>, kDeclarativeRootKeys.size()> kRootFields{
    decode_field_into<Root, &Root::template_text, util::deserialize_toml_string>,
    decode_word_into<Root, &Root::kind, kDeclarativeRootKindWords>,
    decode_field_into<Root, &Root::child_names, util::deserialize_toml_string_list>,
    decode_field_into<Root, &Root::child_prefixes, util::deserialize_toml_string_list>,
    decode_field_into<Root, &Root::include_all_children, util::deserialize_toml_bool>,
    decode_field_into<Root, &Root::suffixes, util::deserialize_toml_string_list>,
    decode_field_into<Root, &Root::verified_rebuildable, util::deserialize_toml_bool>,
};

// Entry i decodes key i of kDeclarativeVerificationKeys, so this order must follow that list; in
// the positional form the first four entries, lifecycle through verified_platform, must be present
// and references may be left out.
constexpr std::array<RecordFieldDecoder<Verification>, kDeclarativeVerificationKeys.size()> kVerificationFields{
    decode_word_into<Verification, &Verification::lifecycle, kSourceLifecycleWords>,
    decode_field_into<Verification, &Verification::evidence, util::deserialize_toml_string>,
    decode_field_into<Verification, &Verification::verified_at, util::deserialize_toml_string>,
    decode_word_into<Verification, &Verification::verified_platform, kSourcePlatformWords>,
    decode_field_into<Verification, &Verification::references, util::deserialize_toml_string_list>,
};

// A plain record: a table walked in key order, or an array read positionally. `required` is the
// number of leading fields that must be present (the later ones have defaults).
template <typename Record>
TomlResult<Record> decode_plain_record(const TomlValue& value, std::string_view type_name,
                                       std::span<const std::string_view> keys, std::size_t required,
                                       std::span<const RecordFieldDecoder<Record>> fields) {
    // Used as the expected type in both type and length errors, for example "struct
    // DeclarativeRootSource".
    const std::string expected = "struct " + std::string(type_name);
    // Every failure of this record goes through here, so its error is located at the span of the
    // record's own value.
    auto fail = [&value](TomlDecodeError error) {
        error.locate(value.span);
        return Unexpected(std::move(error));
    };
    Record record;
    // Positional form: array element i is decoded by fields[i], so the array order must match the
    // key order.
    if (value.is_array()) {
        for (std::size_t field = 0; field < keys.size(); ++field) {
            if (field >= value.array.size()) {
                // For verification, where required is 4, a 3-element array fails here at field 3
                // with invalid_length_error(3, "struct DeclarativeVerificationSource with 5
                // elements").
                if (field < required) {
                    return fail(util::invalid_length_error(
                        value.array.size(), expected + " with " + std::to_string(keys.size()) + " elements"));
                }
                // A short array is accepted once the required fields are read; for a root,
                // ["<template>"] sets template_text and leaves the other six fields at their
                // defaults.
                break;
            }
            auto decoded = fields[field](record, value.array[field]);
            if (!decoded) return fail(std::move(decoded).error());
        }
        return record;
    }
    // Anything that is neither an array nor a table is refused.
    if (!value.is_table()) return fail(util::invalid_type_error(value, expected));
    // leading_fields(required) is passed as the mask of keys that must appear in the table form.
    return decode_keyed_record<Record>(value, keys, fields, leading_fields(required), RecordFaultSpan::Record);
}

// The applicability list of the rule: an array of tagged blocks.
TomlResult<std::vector<DeclarativeApplicabilitySource>> deserialize_applicability_list(const TomlValue& value) {
    // Same shape as the roots list: an array is required, and the first element that fails ends
    // the decode with that element's error.
    if (!value.is_array()) return Unexpected(util::invalid_type_error(value, "a sequence"));
    std::vector<DeclarativeApplicabilitySource> conditions;
    conditions.reserve(value.array.size());
    for (const TomlValue& element : value.array) {
        auto condition = deserialize_applicability_source(element);
        if (!condition) return Unexpected(std::move(condition).error());
        conditions.push_back(std::move(*condition));
    }
    return conditions;
}

// Index i decodes key i of kDeclarativeRuleKeys; index 7 is recommended_selected and index 8 is
// required_stopped_processes, the two bits cleared in kRequiredRuleFields below, so moving an
// entry means updating that mask too.
constexpr std::array<RecordFieldDecoder<Rule>, kDeclarativeRuleKeys.size()> kRuleFields{
    decode_field_into<Rule, &Rule::id, util::deserialize_toml_string>,
    decode_field_into<Rule, &Rule::schema_version, util::deserialize_toml_u32>,
    decode_field_into<Rule, &Rule::rule_version, util::deserialize_toml_u32>,
    decode_word_into<Rule, &Rule::platform, kSourcePlatformWords>,
    decode_word_into<Rule, &Rule::category, kSourceCategoryWords>,
    decode_word_into<Rule, &Rule::risk, kSourceRiskWords>,
    decode_field_into<Rule, &Rule::default_selected, util::deserialize_toml_bool>,
    decode_field_into<Rule, &Rule::recommended_selected, util::deserialize_toml_bool>,
    decode_field_into<Rule, &Rule::required_stopped_processes, util::deserialize_toml_string_list>,
    decode_field_into<Rule, &Rule::applicability, deserialize_applicability_list>,
    decode_field_into<Rule, &Rule::roots, deserialize_root_sources>,
    decode_field_into<Rule, &Rule::matcher, deserialize_matcher_source>,
    decode_field_into<Rule, &Rule::execution, deserialize_execution_source>,
    decode_field_into<Rule, &Rule::verification, deserialize_verification_source>,
};

// Every field but `recommended_selected` and `required_stopped_processes`.
constexpr std::uint32_t kRequiredRuleFields = leading_fields(kDeclarativeRuleKeys.size()) & ~((1u << 7) | (1u << 8));

}  // namespace

TomlResult<DeclarativeRootSource> deserialize_root_source(const TomlValue& value) {
    // Only template_text is required, so the shortest positional root is a one-element array.
    return decode_plain_record<DeclarativeRootSource>(value, "DeclarativeRootSource", kDeclarativeRootKeys, 1,
                                                      kRootFields);
}

// Each element may be a table or a positional array; a failure in any element fails the whole
// list.
TomlResult<std::vector<DeclarativeRootSource>> deserialize_root_sources(const TomlValue& value) {
    if (!value.is_array()) return Unexpected(util::invalid_type_error(value, "a sequence"));
    std::vector<DeclarativeRootSource> roots;
    roots.reserve(value.array.size());
    for (const TomlValue& element : value.array) {
        auto root = deserialize_root_source(element);
        if (!root) return Unexpected(std::move(root).error());
        roots.push_back(std::move(*root));
    }
    return roots;
}

TomlResult<DeclarativeVerificationSource> deserialize_verification_source(const TomlValue& value) {
    // The first four fields are required in both forms, and references is optional.
    return decode_plain_record<DeclarativeVerificationSource>(value, "DeclarativeVerificationSource",
                                                              kDeclarativeVerificationKeys, 4,
                                                              kVerificationFields);
}

TomlResult<DeclarativeRuleSource> decode_declarative_rule_source(const TomlValue& root, std::string_view text) {
    // The span of the root table is attached and the whole file text is copied into the error.
    auto fail = [&](TomlDecodeError error) {
        error.locate(root.span);
        error.text = std::string(text);
        return Unexpected(std::move(error));
    };
    // A rule has no positional form; an array or scalar at the top level is refused.
    if (!root.is_table()) return fail(util::invalid_type_error(root, "struct DeclarativeRuleSource"));
    auto rule = decode_keyed_record<DeclarativeRuleSource>(root, kDeclarativeRuleKeys, kRuleFields,
                                                           kRequiredRuleFields, RecordFaultSpan::Record);
    // Decoding errors also pass through fail, so they carry the text as well.
    if (!rule) return fail(std::move(rule).error());
    return rule;
}

}  // namespace sorrelbay::core::cleanup::rules
