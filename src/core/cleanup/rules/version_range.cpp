// Version texts as digit runs, compared position by position.

#include <algorithm>
#include <limits>

#include "core/cleanup/rules/applicability.hpp"
#include "base/text_rules.hpp"

namespace sorrelbay::core::cleanup::rules {

// Each maximal run of ASCII digits becomes one component and every other character only separates
// runs, so "v1.10-rc2" gives [1, 10, 2] and text with no digits gives an empty list.
std::vector<std::uint64_t> collect_version_components(std::string_view text) {
    std::vector<std::uint64_t> components;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        std::uint64_t value = 0;
        bool overflow = false;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            const auto digit = static_cast<std::uint64_t>(text[i] - '0');
            // value * 10 + digit fits in 64 bits exactly when value <= (max - digit) / 10, so the
            // check runs before the multiply; once it trips, the rest of the run is still consumed
            // so its digits cannot start a new component.
            if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
            if (!overflow) value = value * 10 + digit;
            ++i;
        }
        // A run too large for 64 bits adds no component, so the runs after it move one position
        // earlier.
        if (!overflow) components.push_back(value);
    }
    return components;
}

// Missing positions count as 0, so "1.2" equals "1.2.0"; components compare as numbers, so "1.10"
// against "1.9" stops at 10 > 9 and gives Greater.
VersionOrder compare_dotted_versions(std::string_view a, std::string_view b) {
    const auto left = collect_version_components(a);
    const auto right = collect_version_components(b);
    const std::size_t length = std::max(left.size(), right.size());
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint64_t x = i < left.size() ? left[i] : 0;
        const std::uint64_t y = i < right.size() ? right[i] : 0;
        if (x != y) return x < y ? VersionOrder::Less : VersionOrder::Greater;
    }
    return VersionOrder::Equal;
}

// The minimum is inclusive and the maximum exclusive: with minimum "2" and maximum "3", version
// "2.0" compares Equal to the minimum and Holds, while "3" compares Equal to the maximum and
// Fails.
ApplicabilityOutcome version_in_range(std::string_view version, const std::optional<std::string>& minimum,
                                      const std::optional<std::string>& maximum_exclusive) {
    if (util::trim_white_space(version).empty()) return ApplicabilityOutcome::Undecided;
    if (version.size() == 7 && util::ascii_equals_ignore_case(version, "unknown")) return ApplicabilityOutcome::Undecided;
    // Text such as "beta" has no digit runs to compare, so it stays undecided rather than reading
    // as 0.
    if (collect_version_components(version).empty()) return ApplicabilityOutcome::Undecided;
    if (minimum && compare_dotted_versions(version, *minimum) == VersionOrder::Less) return ApplicabilityOutcome::Fails;
    if (!maximum_exclusive) return ApplicabilityOutcome::Holds;
    return compare_dotted_versions(version, *maximum_exclusive) == VersionOrder::Less ? ApplicabilityOutcome::Holds
                                                                                     : ApplicabilityOutcome::Fails;
}

}  // namespace sorrelbay::core::cleanup::rules
