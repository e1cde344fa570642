/*
 * Reads Docker's disk-usage JSON and works out how much build cache could be reclaimed.
 * parse_docker_system_disk_usage decodes the document with decode_usage, which reads the
 * "BuildCache" list through decode_record and keeps every field as text.
 * read_docker_disk_usage_report then turns each record's flags and size text into values. It reads
 * each size through parse_docker_size_text, which uses find_unit and 128-bit arithmetic so that
 * overflow is caught before the value is narrowed to 64 bits.
 */
#include "core/cleanup/cleaners/docker_disk_usage.hpp"

#include <array>
#include <limits>

#include "base/json/json_document.hpp"
#include "base/json/json_lists.hpp"
#include "base/json/json_record.hpp"
#include "base/saturating.hpp"

namespace sorrelbay::core::cleanup {

namespace {

using namespace util::json;
using util::json::JsonResult;
// A 128-bit unsigned type: a size is computed in this width and only then checked against the
// 64-bit range.
__extension__ typedef unsigned __int128 Wide;

constexpr std::array<std::string_view, 1> kUsageFields{"BuildCache"};
constexpr std::array<bool, 1> kUsageRequired{true};
constexpr std::array<std::string_view, 3> kRecordFields{"InUse", "Shared", "Size"};
constexpr std::array<bool, 3> kRecordRequired{true, true, true};

JsonResult<DockerBuildCacheRecord> decode_record(JsonReader& reader) {
    return visit_json_object(reader, "struct DockerBuildCacheRecord",
                             [&](JsonObjectAccess& access) -> JsonResult<DockerBuildCacheRecord> {
                                 DockerBuildCacheRecord record;
                                 // Ordered like kRecordFields, so the member index passed to the
                                 // callback selects the string to fill.
                                 std::string* texts[] = {&record.in_use, &record.shared, &record.size};
                                 JsonRecordFields fields(kRecordFields);
                                 auto members = read_json_object_members(
                                     access, fields, JsonUnknownMembers::Skip, [&](std::size_t index) {
                                         return store_json_field(decode_report_json_string(reader), *texts[index]);
                                     });
                                 if (!members) return Unexpected(std::move(members).error());
                                 if (auto ok = fields.check_required(reader, kRecordRequired); !ok) {
                                     return Unexpected(std::move(ok).error());
                                 }
                                 return record;
                             });
}

JsonResult<DockerSystemDiskUsage> decode_usage(JsonReader& reader) {
    return visit_json_object(reader, "struct DockerSystemDiskUsage",
                             [&](JsonObjectAccess& access) -> JsonResult<DockerSystemDiskUsage> {
                                 DockerSystemDiskUsage usage;
                                 JsonRecordFields fields(kUsageFields);
                                 auto members = read_json_object_members(
                                     access, fields, JsonUnknownMembers::Skip, [&](std::size_t) {
                                         // Every element of the list goes through decode_record,
                                         // so each one needs the three string members.
                                         return store_json_field(read_json_list(reader, decode_record), usage.build_cache);
                                     });
                                 if (!members) return Unexpected(std::move(members).error());
                                 if (auto ok = fields.check_required(reader, kUsageRequired); !ok) {
                                     return Unexpected(std::move(ok).error());
                                 }
                                 return usage;
                             });
}

struct SizeUnit {
    std::string_view text;
    std::uint64_t multiplier;
};

constexpr std::uint64_t kKibi = 1024;
constexpr std::array<SizeUnit, 4> kThreeByteUnits{{{"TiB", kKibi * kKibi * kKibi * kKibi},
                                                   {"GiB", kKibi * kKibi * kKibi},
                                                   {"MiB", kKibi * kKibi},
                                                   {"KiB", kKibi}}};
constexpr std::array<SizeUnit, 4> kTwoByteUnits{
    {{"TB", 1000000000000ULL}, {"GB", 1000000000ULL}, {"MB", 1000000ULL}, {"kB", 1000ULL}}};

// The three-letter binary units are tried first because each also ends in "B". The plain-byte
// fallback would otherwise take them and leave text such as "1.5Gi", which fails the digit check.
// Only a lower-case "kB" is recognised.
std::optional<SizeUnit> find_unit(std::string_view text) {
    if (text.size() >= 3) {
        for (const auto& unit : kThreeByteUnits) {
            if (text.ends_with(unit.text)) return unit;
        }
    }
    if (text.size() >= 2) {
        for (const auto& unit : kTwoByteUnits) {
            if (text.ends_with(unit.text)) return unit;
        }
    }
    // Any text ending in "B" without a longer unit, such as "512B", is read as bytes; a text such
    // as "5XB" also lands here and then fails the digit check.
    if (text.ends_with("B")) return SizeUnit{"B", 1};
    return std::nullopt;
}

// True for an empty text, which lets a missing fraction pass; the caller rejects an empty integer
// part on its own.
bool all_digits(std::string_view text) {
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Digits into a 128-bit value; none when it would overflow.
std::optional<Wide> wide_of_digits(std::string_view digits) {
    constexpr Wide kMax = ~Wide{0};
    Wide value = 0;
    for (const char c : digits) {
        const auto digit = static_cast<unsigned>(c - '0');
        // value * 10 + digit stays within kMax exactly when value is at most (kMax - digit) / 10.
        if (value > (kMax - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

util::json::JsonResult<DockerSystemDiskUsage> parse_docker_system_disk_usage(std::string_view output) {
    return util::json::parse_json_document(output, util::json::JsonInputMode::Bytes, decode_usage);
}

std::optional<std::uint64_t> parse_docker_size_text(std::string_view text) {
    const auto unit = find_unit(text);
    if (!unit) return std::nullopt;
    // The unit's text is cut off the end, and the rest is split at the first "." into integer and
    // fraction.
    const std::string_view number = text.substr(0, text.size() - unit->text.size());
    const auto dot = number.find('.');
    const std::string_view integer = number.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : number.substr(dot + 1);
    // A second "." stays in the fraction and fails the digit check; the nine-digit cap keeps the
    // fraction scale at most 10^9.
    if (integer.empty() || !all_digits(integer) || !all_digits(fraction) || fraction.size() > 9) return std::nullopt;

    constexpr Wide kMax = ~Wide{0};
    const auto whole = wide_of_digits(integer);
    // Rejects a whole part whose product with the multiplier would exceed 128 bits.
    if (!whole || (*whole != 0 && *whole > kMax / unit->multiplier)) return std::nullopt;
    Wide value = *whole * unit->multiplier;
    if (!fraction.empty()) {
        // At most nine digits and a multiplier below 2^41: the product fits easily.
        const Wide fraction_value = *wide_of_digits(fraction) * unit->multiplier;
        Wide scale = 1;
        for (std::size_t i = 0; i < fraction.size(); ++i) scale *= 10;
        // The fraction is multiplied first, then divided, and the division truncates: "2.5MiB"
        // gives 2*1048576 + 5*1048576/10 = 2621440, "1.5GB" gives 1500000000, and "0.0001kB"
        // truncates to 0.
        const Wide part = fraction_value / scale;
        if (value > kMax - part) return std::nullopt;
        value += part;
    }
    if (value > std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    return static_cast<std::uint64_t>(value);
}

Result<CommandCleanerCounts, CommandCleanerError> read_docker_disk_usage_report(std::string_view output) {
    auto usage = parse_docker_system_disk_usage(output);
    if (!usage) return Unexpected(CommandCleanerError::InvalidOutput);
    CommandCleanerCounts counts;
    // A flag must be exactly "true" or "false"; any other text makes the record malformed.
    const auto flag = [](std::string_view text) -> std::optional<bool> {
        if (text == "true") return true;
        if (text == "false") return false;
        return std::nullopt;
    };
    for (const auto& record : usage->build_cache) {
        const auto in_use = flag(record.in_use);
        const auto shared = flag(record.shared);
        const auto size = parse_docker_size_text(record.size);
        // A malformed record fails the whole report, even a record that would not have been
        // counted.
        if (!in_use || !shared || !size) return Unexpected(CommandCleanerError::InvalidOutput);
        // Records that are in use, shared or of size 0 are well formed but not reclaimable, so
        // they add nothing.
        if (*in_use || *shared || *size == 0) continue;
        if (!util::checked_accumulate(counts.bytes, *size) || !util::checked_accumulate(counts.items, 1)) {
            return Unexpected(CommandCleanerError::InvalidOutput);
        }
    }
    return counts;
}

}  // namespace sorrelbay::core::cleanup
