#pragma once

// Close-name suggestions for mistyped values, options and subcommands.

#include <optional>
#include <string_view>
#include <vector>

namespace sorrelbay::cli {

// Jaro similarity over characters (Unicode scalar values; invalid UTF-8 counts as U+FFFD).
// 1.0 for two empty texts, 0.0 when only one is empty.
double jaro_similarity(std::string_view a, std::string_view b);

// The candidate most similar to `given` among those above 0.7; among equally similar candidates
// the one declared later. None when no candidate passes.
std::optional<std::string_view> suggest_similar(std::string_view given,
                                                const std::vector<std::string_view>& candidates);

}  // namespace sorrelbay::cli
