/*
 * Splits a TOML value holding an internally tagged variant into the variant's number and its still
 * unconverted content, and decodes the execution block on top of that split. A table yields the
 * variant named by its kind entry plus pointers to every other entry; an array yields the variant
 * named by its first element plus pointers to the rest; any other value fails. The content only
 * borrows from the value, so the value must outlive it. The variant number is the tag's position
 * in the kind texts, and both the type-name arrays here and the enum casts rely on that.
 */
#include "core/cleanup/rules/tagged_block.hpp"

#include <array>
#include <string>
#include <utility>

namespace sorrelbay::core::cleanup::rules {
namespace {

// Same order as the matching kind texts, since a matched variant number indexes straight into
// these names when messages are built.
constexpr std::array<std::string_view, 2> kExecutionTypeNames{"DeleteMatchingContents", "DeleteWholeRoot"};
constexpr std::array<std::string_view, 12> kApplicabilityTypeNames{
    "AnyRootExists",      "PathExists",    "ApplicationInstalled", "ExecutableAvailable",
    "ApplicationVersion", "SystemVersion", "FileSystemIn",         "CapabilityAvailable",
    "ProcessRunning",     "AnyOf",         "AllOf",                "Not"};
constexpr std::array<std::string_view, 12> kMatcherTypeNames{
    "All",        "NameEquals",  "NameGlob", "ExtensionIn", "PathSegmentIn", "OlderThan",
    "LargerThan", "SmallerThan", "MaxDepth", "AllOf",       "AnyOf",         "Not"};

constexpr std::string_view kTagKey = "kind";

// Returns the tag's position in the variant texts. A non-string tag fails as an invalid type; an
// unknown word fails, located at the tag's own span.
util::TomlResult<std::size_t> identify_tag(const util::TomlValue& tag, const TaggedBlockType& type) {
    if (!tag.is_string()) return Unexpected(util::invalid_type_error(tag, "variant identifier"));
    auto variant = util::match_word(tag.text, util::TomlWordSet{type.type_name, type.variant_texts});
    if (!variant) variant.error().locate(tag.span);
    return variant;
}

}  // namespace

const TaggedBlockType kExecutionBlockType{"DeclarativeExecutionSource", kExecutionKindTexts, kExecutionTypeNames};
const TaggedBlockType kApplicabilityBlockType{"DeclarativeApplicabilitySource", kApplicabilityKindTexts,
                                              kApplicabilityTypeNames};
const TaggedBlockType kMatcherBlockType{"DeclarativeMatcherSource", kMatcherKindTexts, kMatcherTypeNames};

// Example: kExecutionBlockType, variant 1, unit false gives "struct variant
// DeclarativeExecutionSource::DeleteWholeRoot".
std::string tagged_variant_description(const TaggedBlockType& type, std::size_t variant, bool unit) {
    return std::string(unit ? "unit variant " : "struct variant ") + std::string(type.type_name) + "::" +
           std::string(type.variant_type_names[variant]);
}

util::TomlResult<TaggedBlockContent> split_tagged_block(const util::TomlValue& value, const TaggedBlockType& type,
                                                        bool from_content) {
    // Every fault leaves through here: buffered content loses its span, while a top-level block is
    // located at its own span.
    auto fail = [&](util::TomlDecodeError error) {
        if (from_content) {
            error.span.reset();
        } else {
            error.locate(value.span);
        }
        return Unexpected(std::move(error));
    };
    TaggedBlockContent content;
    if (value.is_table()) {
        bool tagged = false;
        for (const auto& entry : value.table) {
            if (entry.key != kTagKey) {
                // Other keys are kept as pointers, in table order, for the variant's decoder.
                content.entries.push_back(&entry);
                continue;
            }
            // A second kind entry fails even when it names the same variant.
            if (tagged) return fail(util::duplicate_field_error(kTagKey));
            auto variant = identify_tag(entry.value, type);
            if (!variant) {
                // Outside buffered content, a bad tag is reported under the kind key.
                if (!from_content) variant.error().prepend_key(std::string(kTagKey));
                return fail(std::move(variant).error());
            }
            content.variant = *variant;
            tagged = true;
        }
        if (!tagged) return fail(util::missing_field_error(kTagKey));
        return content;
    }
    if (value.is_array()) {
        // An empty array has no tag to read.
        if (value.array.empty()) return fail(util::missing_field_error(kTagKey));
        auto variant = identify_tag(value.array.front(), type);
        if (!variant) return fail(std::move(variant).error());
        content.variant = *variant;
        content.array_form = true;
        // Element 0 is the tag, so field values start at element 1.
        for (std::size_t i = 1; i < value.array.size(); ++i) content.elements.push_back(&value.array[i]);
        return content;
    }
    // A datetime can hold no `kind`.
    if (value.is_datetime()) return fail(util::missing_field_error(kTagKey));
    // Any other value fails as the wrong type.
    return fail(util::invalid_type_error(value, "internally tagged enum " + std::string(type.type_name)));
}

util::TomlResult<DeclarativeExecutionSource> deserialize_execution_source(const util::TomlValue& value) {
    auto split = split_tagged_block(value, kExecutionBlockType, false);
    if (!split) return Unexpected(std::move(split).error());
    DeclarativeExecutionSource execution;
    // The variant number is cast straight to ExecutionKind, so the enum must follow the order of
    // the kind texts.
    execution.kind = static_cast<ExecutionKind>(split->variant);
    constexpr std::string_view field = "requires_app_close";
    constexpr std::array<std::string_view, 1> fields{field};

    // Array form: exactly one element after the tag, the flag. The first element is decoded before
    // the count is checked, so a bad flag is reported ahead of surplus elements.
    if (split->array_form) {
        if (split->elements.empty()) {
            return Unexpected(util::invalid_length_error(
                0, tagged_variant_description(kExecutionBlockType, split->variant, false) + " with 1 element"));
        }
        auto flag = util::decode_bool_from_content(*split->elements.front());
        if (!flag) return Unexpected(std::move(flag).error());
        if (split->elements.size() > 1) {
            return Unexpected(util::invalid_length_error(split->elements.size(), "1 element in sequence"));
        }
        execution.requires_app_close = *flag;
        return execution;
    }
    // Table form: requires_app_close is the only key allowed, and it must appear once. An unknown
    // key fails before the duplicate check.
    bool seen = false;
    for (const util::TomlEntry* entry : split->entries) {
        if (entry->key != field) return Unexpected(util::unknown_field_error(entry->key, fields));
        if (seen) return Unexpected(util::duplicate_field_error(field));
        auto flag = util::decode_bool_from_content(entry->value);
        if (!flag) return Unexpected(std::move(flag).error());
        execution.requires_app_close = *flag;
        seen = true;
    }
    // Every execution variant needs the flag; there is no default.
    if (!seen) return Unexpected(util::missing_field_error(field));
    return execution;
}


}  // namespace sorrelbay::core::cleanup::rules
