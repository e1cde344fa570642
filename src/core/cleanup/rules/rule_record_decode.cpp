#include "core/cleanup/rules/rule_record_decode.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/cleanup/rules/tagged_block.hpp"

namespace sorrelbay::core::cleanup::rules {
namespace {

using util::TomlDecodeError;
using util::TomlEntry;
using util::TomlResult;
using util::TomlValue;

std::optional<std::size_t> key_index(std::string_view key, std::span<const std::string_view> keys) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) return i;
    }
    return std::nullopt;
}

// Stores a decoded field or passes its error on.
#define SORRELBAY_DECODE_INTO(target, expression)                    \
    do {                                                             \
        auto decoded_ = (expression);                                \
        if (!decoded_) return Unexpected(std::move(decoded_).error()); \
        (target) = std::move(*decoded_);                             \
    } while (false)

// Fields of a root entry, shared by the table and the positional form.
TomlResult<void> decode_root_field(DeclarativeRootSource& root, std::size_t field, const TomlValue& value) {
    switch (field) {
        case 0:
            SORRELBAY_DECODE_INTO(root.template_text, util::deserialize_toml_string(value));
            break;
        case 1: {
            std::size_t kind = 0;
            SORRELBAY_DECODE_INTO(kind, util::deserialize_toml_word(value, kDeclarativeRootKindWords));
            root.kind = static_cast<DeclarativeRootKind>(kind);
            break;
        }
        case 2:
            SORRELBAY_DECODE_INTO(root.child_names, util::deserialize_toml_string_list(value));
            break;
        case 3:
            SORRELBAY_DECODE_INTO(root.child_prefixes, util::deserialize_toml_string_list(value));
            break;
        case 4:
            SORRELBAY_DECODE_INTO(root.include_all_children, util::deserialize_toml_bool(value));
            break;
        case 5:
            SORRELBAY_DECODE_INTO(root.suffixes, util::deserialize_toml_string_list(value));
            break;
        default:
            SORRELBAY_DECODE_INTO(root.verified_rebuildable, util::deserialize_toml_bool(value));
            break;
    }
    return {};
}

TomlResult<void> decode_verification_field(DeclarativeVerificationSource& verification, std::size_t field,
                                           const TomlValue& value) {
    switch (field) {
        case 0: {
            std::size_t lifecycle = 0;
            SORRELBAY_DECODE_INTO(lifecycle, util::deserialize_toml_word(value, kSourceLifecycleWords));
            verification.lifecycle = static_cast<SourceLifecycle>(lifecycle);
            break;
        }
        case 1:
            SORRELBAY_DECODE_INTO(verification.evidence, util::deserialize_toml_string(value));
            break;
        case 2:
            SORRELBAY_DECODE_INTO(verification.verified_at, util::deserialize_toml_string(value));
            break;
        case 3: {
            std::size_t platform = 0;
            SORRELBAY_DECODE_INTO(platform, util::deserialize_toml_word(value, kSourcePlatformWords));
            verification.verified_platform = static_cast<SourcePlatform>(platform);
            break;
        }
        default:
            SORRELBAY_DECODE_INTO(verification.references, util::deserialize_toml_string_list(value));
            break;
    }
    return {};
}

// A plain record: a table walked in key order, or an array read positionally. `required` is the
// number of leading fields that must be present (the later ones have defaults).
template <typename Record, typename DecodeField>
TomlResult<Record> decode_plain_record(const TomlValue& value, std::string_view type_name,
                                       std::span<const std::string_view> keys, std::size_t required,
                                       DecodeField decode_field) {
    const std::string expected = "struct " + std::string(type_name);
    auto fail = [&value](TomlDecodeError error) {
        error.locate(value.span);
        return Unexpected(std::move(error));
    };
    Record record;
    if (value.is_array()) {
        for (std::size_t field = 0; field < keys.size(); ++field) {
            if (field >= value.array.size()) {
                if (field < required) {
                    return fail(util::invalid_length_error(
                        value.array.size(), expected + " with " + std::to_string(keys.size()) + " elements"));
                }
                break;
            }
            auto decoded = decode_field(record, field, value.array[field]);
            if (!decoded) return fail(std::move(decoded).error());
        }
        return record;
    }
    if (!value.is_table()) return fail(util::invalid_type_error(value, expected));
    std::uint32_t seen = 0;
    for (const TomlEntry& entry : value.table) {
        const auto field = key_index(entry.key, keys);
        if (!field) return fail(util::unknown_field_error(entry.key, keys));
        const auto bit = std::uint32_t{1} << *field;
        if ((seen & bit) != 0) return fail(util::duplicate_field_error(entry.key));
        seen |= bit;
        auto decoded = util::next_toml_value_as(
            entry, [&](const TomlValue& v) { return decode_field(record, *field, v); });
        if (!decoded) return fail(std::move(decoded).error());
    }
    for (std::size_t field = 0; field < required; ++field) {
        if ((seen & (std::uint32_t{1} << field)) == 0) return fail(util::missing_field_error(keys[field]));
    }
    return record;
}

// The applicability list of the rule: an array of tagged blocks.
TomlResult<std::vector<DeclarativeApplicabilitySource>> deserialize_applicability_list(const TomlValue& value) {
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

TomlResult<void> decode_rule_field(DeclarativeRuleSource& rule, std::size_t field, const TomlValue& value) {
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
        case 3: {
            std::size_t word = 0;
            SORRELBAY_DECODE_INTO(word, util::deserialize_toml_word(value, kSourcePlatformWords));
            rule.platform = static_cast<SourcePlatform>(word);
            break;
        }
        case 4: {
            std::size_t word = 0;
            SORRELBAY_DECODE_INTO(word, util::deserialize_toml_word(value, kSourceCategoryWords));
            rule.category = static_cast<SourceCategory>(word);
            break;
        }
        case 5: {
            std::size_t word = 0;
            SORRELBAY_DECODE_INTO(word, util::deserialize_toml_word(value, kSourceRiskWords));
            rule.risk = static_cast<SourceRisk>(word);
            break;
        }
        case 6:
            SORRELBAY_DECODE_INTO(rule.default_selected, util::deserialize_toml_bool(value));
            break;
        case 7:
            SORRELBAY_DECODE_INTO(rule.recommended_selected, util::deserialize_toml_bool(value));
            break;
        case 8:
            SORRELBAY_DECODE_INTO(rule.required_stopped_processes, util::deserialize_toml_string_list(value));
            break;
        case 9:
            SORRELBAY_DECODE_INTO(rule.applicability, deserialize_applicability_list(value));
            break;
        case 10:
            SORRELBAY_DECODE_INTO(rule.roots, deserialize_root_sources(value));
            break;
        case 11:
            SORRELBAY_DECODE_INTO(rule.matcher, deserialize_matcher_source(value));
            break;
        case 12:
            SORRELBAY_DECODE_INTO(rule.execution, deserialize_execution_source(value));
            break;
        default:
            SORRELBAY_DECODE_INTO(rule.verification, deserialize_verification_source(value));
            break;
    }
    return {};
}

}  // namespace

#undef SORRELBAY_DECODE_INTO

TomlResult<DeclarativeRootSource> deserialize_root_source(const TomlValue& value) {
    return decode_plain_record<DeclarativeRootSource>(value, "DeclarativeRootSource", kDeclarativeRootKeys, 1,
                                                      decode_root_field);
}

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
    return decode_plain_record<DeclarativeVerificationSource>(value, "DeclarativeVerificationSource",
                                                              kDeclarativeVerificationKeys, 4,
                                                              decode_verification_field);
}

TomlResult<DeclarativeRuleSource> decode_declarative_rule_source(const TomlValue& root, std::string_view text) {
    auto fail = [&](TomlDecodeError error) {
        error.locate(root.span);
        error.text = std::string(text);
        return Unexpected(std::move(error));
    };
    if (!root.is_table()) return fail(util::invalid_type_error(root, "struct DeclarativeRuleSource"));
    DeclarativeRuleSource rule;
    std::uint32_t seen = 0;
    for (const TomlEntry& entry : root.table) {
        const auto field = key_index(entry.key, kDeclarativeRuleKeys);
        if (!field) return fail(util::unknown_field_error(entry.key, kDeclarativeRuleKeys));
        const auto bit = std::uint32_t{1} << *field;
        if ((seen & bit) != 0) return fail(util::duplicate_field_error(entry.key));
        seen |= bit;
        auto decoded =
            util::next_toml_value_as(entry, [&](const TomlValue& v) { return decode_rule_field(rule, *field, v); });
        if (!decoded) return fail(std::move(decoded).error());
    }
    for (std::size_t field = 0; field < kDeclarativeRuleKeys.size(); ++field) {
        const bool optional = field == 7 || field == 8;
        if (!optional && (seen & (std::uint32_t{1} << field)) == 0) {
            return fail(util::missing_field_error(kDeclarativeRuleKeys[field]));
        }
    }
    return rule;
}

}  // namespace sorrelbay::core::cleanup::rules
