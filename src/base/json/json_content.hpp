#pragma once

// A JSON value held in full: the buffered payload of a history details object read before its
// type, and the generic value of whole documents. Its depth is bounded by the reader's nesting
// budget, so the recursive destructor stays shallow.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sorrelbay::util::json {

enum class JsonContentKind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

struct JsonContent {
    JsonContentKind kind = JsonContentKind::Null;
    bool boolean = false;
    std::uint64_t unsigned_value = 0;
    std::int64_t signed_value = 0;  // negative integers only
    double float_value = 0.0;       // fractions, exponents, "-0", integers beyond 64 bits
    std::string text;
    std::vector<JsonContent> elements;
    // Members in document order, duplicate keys kept (the buffered form). A generic document value
    // holds them ordered by key bytes, each key once.
    std::vector<std::pair<std::string, JsonContent>> members;

    static JsonContent null() { return {}; }
    static JsonContent of_bool(bool v) {
        JsonContent c;
        c.kind = JsonContentKind::Bool;
        c.boolean = v;
        return c;
    }
    static JsonContent of_unsigned(std::uint64_t v) {
        JsonContent c;
        c.kind = JsonContentKind::Unsigned;
        c.unsigned_value = v;
        return c;
    }
    static JsonContent of_signed(std::int64_t v) {
        JsonContent c;
        c.kind = JsonContentKind::Signed;
        c.signed_value = v;
        return c;
    }
    static JsonContent of_float(double v) {
        JsonContent c;
        c.kind = JsonContentKind::Float;
        c.float_value = v;
        return c;
    }
    static JsonContent of_string(std::string v) {
        JsonContent c;
        c.kind = JsonContentKind::String;
        c.text = std::move(v);
        return c;
    }
    static JsonContent array() {
        JsonContent c;
        c.kind = JsonContentKind::Array;
        return c;
    }
    static JsonContent object() {
        JsonContent c;
        c.kind = JsonContentKind::Object;
        return c;
    }

    bool operator==(const JsonContent&) const = default;
};

// The <found> description of a buffered value ("null", "integer `5`", "sequence", "map", ...).
std::string json_found_of_content(const JsonContent& content);

}  // namespace sorrelbay::util::json
