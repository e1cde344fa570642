/*
 * Formats byte counts and durations. scale_bytes divides by 1024 until the value is below 1024 or
 * reaches TB, fixed_text rounds with to_chars, and sized picks the number of decimals.
 */
#include "cli/output/human_quantities.hpp"

#include <array>
#include <charconv>
#include <string_view>

namespace sorrelbay::cli {

namespace {

struct ScaledSize {
    double value;
    std::string_view unit;
};

ScaledSize scale_bytes(std::uint64_t bytes) {
    static constexpr std::array<std::string_view, 4> kUnits{"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // The loop stops at TB, so larger values stay in TB: 2^52 bytes gives 4096.0 TB.
    while (value >= 1024.0 && unit + 1 < kUnits.size()) {
        value /= 1024.0;
        ++unit;
    }
    return {value, kUnits[unit]};
}

// Round to nearest, ties to even: to_chars works on the exact binary value.
std::string fixed_text(double value, int decimals) {
    // This buffer is large enough for any double in fixed format at one or two decimals.
    std::array<char, 400> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
    return std::string(buffer.data(), result.ptr);
}

std::string sized(std::uint64_t bytes, bool report_precision) {
    // Counts below 1024 are shown exactly, with no decimals, as in "1023 B".
    if (bytes < 1024) return std::to_string(bytes) + " B";
    const ScaledSize size = scale_bytes(bytes);
    // Decimals are chosen on the unrounded value. 10238 bytes is 9.998 KB, which gets two decimals
    // and prints as "10.00 KB".
    const int decimals = report_precision && size.value < 10.0 ? 2 : 1;
    std::string out = fixed_text(size.value, decimals);
    out.push_back(' ');
    out.append(size.unit);
    return out;
}

}  // namespace

std::string format_byte_size(std::uint64_t bytes) { return sized(bytes, true); }

std::string format_progress_byte_size(std::uint64_t bytes) { return sized(bytes, false); }

std::string format_elapsed_ms(std::uint64_t elapsed_ms) {
    if (elapsed_ms < 1000) return std::to_string(elapsed_ms) + " ms";
    return fixed_text(static_cast<double>(elapsed_ms) / 1000.0, 1) + " s";
}

}  // namespace sorrelbay::cli
