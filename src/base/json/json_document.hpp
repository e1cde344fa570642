#pragma once

// Whole-document decoding: leading whitespace, one value, trailing whitespace, nothing else
// ("trailing characters"). The entry points of the platform decoders sit on this.

#include <string_view>

#include "base/json/json_content.hpp"
#include "base/json/json_reader.hpp"

namespace sorrelbay::util::json {

// Runs `decode` (taking the reader before the value, returning a JsonResult) over the whole input.
template <typename Decode>
auto parse_json_document(std::string_view input, JsonInputMode mode, Decode&& decode)
    -> decltype(decode(std::declval<JsonReader&>())) {
    using R = decltype(decode(std::declval<JsonReader&>()));
    JsonReader reader(input, mode);
    R result = decode(reader);
    if (!result) {
        reader.locate(result.error());
        return result;
    }
    if (auto rest = reader.finish(); !rest) return R(Unexpected(std::move(rest).error()));
    return result;
}

// A generic value of a whole document read as bytes (strings must be UTF-8). Object members are
// ordered by the bytes of their names; a name given twice keeps the later value. Arrays and
// objects may nest 127 levels.
JsonResult<JsonContent> parse_json_value(std::string_view bytes);

}  // namespace sorrelbay::util::json
