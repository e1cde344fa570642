#pragma once

// Tagged blocks: a table whose `kind` key names the variant and whose other keys are its fields,
// or an array of the variant text followed by the field values. The other entries stay buffered
// (unconverted) until the variant is known; faults found in that buffered content carry no span.

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "core/cleanup/rules/declarative_schema.hpp"
#include "base/toml_decode.hpp"

namespace sorrelbay::core::cleanup::rules {

struct TaggedBlockType {
    std::string_view type_name;                          // "DeclarativeMatcherSource"
    std::span<const std::string_view> variant_texts;     // "all", "nameEquals", ...
    std::span<const std::string_view> variant_type_names;  // "All", "NameEquals", ...
};

// The variant and the block's remaining content: the buffered entries of a table (in key order)
// or the elements after the tag in the array form.
struct TaggedBlockContent {
    std::size_t variant = 0;
    bool array_form = false;
    std::vector<const util::TomlEntry*> entries;
    std::vector<const util::TomlValue*> elements;
};

// `from_content` marks a block that is itself buffered content: its faults get no span.
// Otherwise faults carry the block's span, and a bad tag carries the span of the `kind` value.
util::TomlResult<TaggedBlockContent> split_tagged_block(const util::TomlValue& value, const TaggedBlockType& type,
                                                        bool from_content);

// "struct variant X::Y", "unit variant X::Y".
std::string tagged_variant_description(const TaggedBlockType& type, std::size_t variant, bool unit);

extern const TaggedBlockType kExecutionBlockType;
extern const TaggedBlockType kApplicabilityBlockType;
extern const TaggedBlockType kMatcherBlockType;

util::TomlResult<DeclarativeExecutionSource> deserialize_execution_source(const util::TomlValue& value);

util::TomlResult<DeclarativeApplicabilitySource> deserialize_applicability_source(const util::TomlValue& value);

util::TomlResult<DeclarativeMatcherSource> deserialize_matcher_source(const util::TomlValue& value);

}  // namespace sorrelbay::core::cleanup::rules
