#pragma once

// The words shown to people for a rule identifier: the report's rows and the apply's progress
// labels use the same text.

#include <string>
#include <string_view>

namespace sorrelbay::core::cleanup {

// "dev.npm-cache" gives "npm Cache", "dev.xcode-auxiliary-cache" "Xcode Auxiliary Cache". The
// text after the last "." is split at "-" and "_"; each word is lower-cased in ASCII, a few words
// keep a fixed spelling, every other one gets its first character upper-cased.
std::string rule_id_to_words(std::string_view rule_id);

}  // namespace sorrelbay::core::cleanup
