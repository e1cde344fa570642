/*
 * Keeps the bookkeeping for a record's declared members: a linear name lookup, a 64-bit seen mask
 * that refuses a repeated member, a required check run at the closing brace, and the
 * unknown-member error that lists the declared names. Members past the 64th can still be matched,
 * but mark_seen never tracks them, so a repeat of one is not refused.
 */
#include "base/json/json_record.hpp"

namespace sorrelbay::util::json {

// Searches linearly in declaration order, and the first equal name wins. A key that matches
// nothing returns names_.size(), the same value unknown() gives.
std::size_t JsonRecordFields::match(std::string_view key) const noexcept {
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == key) return i;
    }
    return names_.size();
}

JsonResult<void> JsonRecordFields::mark_seen(const JsonReader& reader, std::size_t index) {
    if (index >= names_.size() || index >= 64) return {};
    if (seen(index)) return Unexpected(reader.data_error_here(json_duplicate_field_message(names_[index])));
    seen_ |= std::uint64_t{1} << index;
    return {};
}

JsonResult<void> JsonRecordFields::check_required(const JsonReader& reader, std::span<const bool> required) const {
    for (std::size_t i = 0; i < names_.size() && i < required.size(); ++i) {
        // Placed at the closing brace the reader stands before.
        if (required[i] && !seen(i)) {
            return Unexpected(
                reader.error_at(reader.position(), JsonErrorCategory::Data, json_missing_field_message(names_[i])));
        }
    }
    return {};
}

JsonParseError JsonRecordFields::unknown_field_error(const JsonReader& reader, std::string_view key) const {
    return reader.data_error_here(json_unknown_field_message(key, names_.data(), names_.size()));
}

}  // namespace sorrelbay::util::json
