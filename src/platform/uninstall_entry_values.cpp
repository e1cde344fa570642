/*
 * Turns the texts of one uninstall registration into record fields, with no registry or
 * file-system access. An eight-digit install date becomes epoch milliseconds through a small
 * Gregorian calendar. Location and icon values lose quotes, surrounding blanks and an icon index.
 * Identifiers are combined, sorted and deduplicated. Subkey names are recognized as Steam
 * applications or as braced product codes.
 */
#include "platform/uninstall_entry_values.hpp"

#include <algorithm>
#include <limits>

#include "base/windows_path_shape.hpp"
#include "base/ascii_order.hpp"
#include "base/text_rules.hpp"
#include "platform/inventory_ordering.hpp"

namespace sorrelbay::platform {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_leap_year(std::uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::uint32_t days_in_month(std::uint32_t year, std::uint32_t month) {
    // The table is indexed by month - 1, so month must be 1 to 12. parse_install_date checks that
    // before calling.
    static constexpr std::uint32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar (year >= 1970).
std::uint64_t days_since_epoch(std::uint32_t year, std::uint32_t month, std::uint32_t day) {
    std::uint64_t days = 0;
    // Whole years are counted one at a time from 1970, so the loop grows with the year. The
    // four-digit year of parse_install_date bounds it at 9999.
    for (std::uint32_t y = 1970; y < year; ++y) days += is_leap_year(y) ? 366 : 365;
    for (std::uint32_t m = 1; m < month; ++m) days += days_in_month(year, m);
    // Day 1 adds nothing. For example, year 1971, month 3, day 1 gives 365 + 31 + 28 + 0 = 424.
    return days + day - 1;
}

// An optional sign and one or more ASCII digits that fit a signed 32-bit number.
bool is_int32(std::string_view text) {
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), is_digit)) return false;
    // A negative number may reach one past the positive limit, so "-2147483648" passes and
    // "2147483648" does not.
    const std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + (negative ? 1 : 0);
    std::int64_t value = 0;
    for (const char c : text) {
        value = value * 10 + (c - '0');
        // The check runs after every digit, so value never gets beyond about ten times the limit
        // and stays well inside int64.
        if (value > limit) return false;
    }
    return true;
}

}  // namespace

std::optional<std::uint64_t> parse_install_date(std::string_view text) {
    text = util::trim_white_space(text);
    // Exactly eight digits are required after trimming. Any separator, sign or extra digit gives
    // none.
    if (text.size() != 8 || !std::all_of(text.begin(), text.end(), is_digit)) return std::nullopt;
    auto number = [&](std::size_t from, std::size_t length) {
        std::uint32_t value = 0;
        for (std::size_t i = from; i < from + length; ++i) value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
        return value;
    };
    const std::uint32_t year = number(0, 4);
    const std::uint32_t month = number(4, 2);
    const std::uint32_t day = number(6, 2);
    // The day is checked against the real month length, so day 29 of month 2 passes only in a leap
    // year. Years before 1970 are refused because the day count starts there.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
    // This multiplies by the milliseconds in one day. Year 1970, month 1, day 2 is 1 day, giving
    // 86400000.
    return days_since_epoch(year, month, day) * 86400000ULL;
}

std::optional<std::string> install_location_text(std::string_view value) {
    std::string_view text = util::trim_white_space(value);
    if (text.starts_with('"')) {
        // A lone quote, or an opening quote without one at the very end, gives none rather than
        // being kept as literal text.
        if (text.size() < 2 || !text.ends_with('"')) return std::nullopt;
        text = util::trim_white_space(text.substr(1, text.size() - 2));
    }
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

std::optional<std::string> display_icon_text(std::string_view value) {
    std::string_view text = util::trim_white_space(value);
    if (text.empty()) return std::nullopt;
    if (text.starts_with('"')) {
        // Only the text up to the first closing quote is kept. Anything after it, such as an icon
        // index, is ignored.
        const std::size_t close = text.find('"', 1);
        if (close == std::string_view::npos) return std::nullopt;
        text = text.substr(1, close - 1);
    } else if (const std::size_t comma = text.rfind(','); comma != std::string_view::npos) {
        // "file,index": an icon resource index after the last comma.
        if (is_int32(util::trim_white_space(text.substr(comma + 1)))) text = text.substr(0, comma);
    }
    text = util::trim_white_space(text);
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

bool has_exe_extension(std::string_view path) {
    const auto extension = core::windows_paths::path_extension(path);
    // A path with no extension gives none here, so it does not count as an exe.
    return extension && util::ascii_equals_ignore_case(*extension, "exe");
}

std::vector<std::string> registration_identifiers(std::string_view subkey_name, std::string_view display_name,
                                                  std::string_view source_scope,
                                                  const std::optional<std::string>& publisher) {
    // Three identifiers are always produced, plus a fourth when there is a publisher. Subkey Foo,
    // name Bar and scope S give Foo, Bar and windows-registry/S/Foo.
    std::vector<std::string> identifiers{std::string(subkey_name), std::string(display_name),
                                         "windows-registry/" + std::string(source_scope) + "/" + std::string(subkey_name)};
    if (publisher) identifiers.push_back(*publisher + "/" + std::string(display_name));
    sort_strings_ascii_case_insensitive(identifiers);
    // Only neighbours are compared, so this relies on the case-insensitive sort putting case
    // variants side by side. A display name equal to the subkey collapses into one entry.
    core::dedup_adjacent_strings(identifiers);
    return identifiers;
}

std::optional<std::string> steam_application_of_subkey(std::string_view subkey_name) {
    constexpr std::string_view kPrefix = "Steam App ";
    if (!subkey_name.starts_with(kPrefix)) return std::nullopt;
    const std::string_view digits = subkey_name.substr(kPrefix.size());
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit)) return std::nullopt;
    return std::string(digits);
}

bool is_product_code_subkey(std::string_view subkey_name) {
    if (subkey_name.size() != 38 || subkey_name.front() != '{' || subkey_name.back() != '}') return false;
    for (std::size_t i = 1; i + 1 < subkey_name.size(); ++i) {
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        // Indexes count from the opening brace, so the dashes come after groups of 8, 4, 4, 4 hex
        // digits, and 12 hex digits follow the last one.
        if (dash ? subkey_name[i] != '-' : !is_hex_digit(subkey_name[i])) return false;
    }
    return true;
}

}  // namespace sorrelbay::platform
