#pragma once

// Decoders of the plain records of a rule file: the rule itself, its root entries and its
// verification block. Keys are visited in ascending byte order; unknown keys are refused.

#include <string_view>
#include <vector>

#include "core/cleanup/rules/declarative_schema.hpp"
#include "base/toml_decode.hpp"

namespace sorrelbay::core::cleanup::rules {

// The value of `roots`: an array of tables or of positional arrays.
util::TomlResult<std::vector<DeclarativeRootSource>> deserialize_root_sources(const util::TomlValue& value);
util::TomlResult<DeclarativeRootSource> deserialize_root_source(const util::TomlValue& value);

util::TomlResult<DeclarativeVerificationSource> deserialize_verification_source(const util::TomlValue& value);

// The root table of a parsed rule file and its text. A failure always carries a position (the
// root table's when nothing closer is known) and the attached text.
util::TomlResult<DeclarativeRuleSource> decode_declarative_rule_source(const util::TomlValue& root,
                                                                       std::string_view text);

}  // namespace sorrelbay::core::cleanup::rules
