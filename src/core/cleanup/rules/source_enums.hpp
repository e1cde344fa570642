/*
 * Keeps a text array for each schema enum, plus a word set built on that array. The out-of-line
 * functions index the arrays by enum number, and the word sets hand the arrays to the TOML word
 * matcher under a type name. An enum and its array must change together: adding a value needs a
 * text at the same position and a larger array size.
 */
#pragma once

// The closed word sets of the rule schemas: platform, category, risk, lifecycle and root kind.
// Each value's number is its position; the texts are matched byte for byte.

#include <array>
#include <cstdint>
#include <string_view>

#include "base/toml_decode.hpp"

namespace sorrelbay::core::cleanup::rules {

// Numbers start at 0 and run without gaps, matching the positions in the text arrays below.
enum class SourcePlatform : std::uint8_t { Macos = 0, Windows = 1, Linux = 2 };
enum class SourceCategory : std::uint8_t { System = 0, Browser = 1, Application = 2, Development = 3, Ai = 4, Container = 5 };
enum class SourceRisk : std::uint8_t { Safe = 0, Recoverable = 1, HighImpact = 2 };
enum class SourceLifecycle : std::uint8_t { Candidate = 0, Verified = 1, Stable = 2, Deprecated = 3, Disabled = 4 };
enum class DeclarativeRootKind : std::uint8_t { Static = 0, ChildDirectories = 1 };

// Order here is the enum order: swapping two texts would silently swap the values they decode to
// and print as.
inline constexpr std::array<std::string_view, 3> kSourcePlatformTexts{"macos", "windows", "linux"};
inline constexpr std::array<std::string_view, 6> kSourceCategoryTexts{"system", "browser", "application",
                                                                      "development", "ai", "container"};
// Texts are matched byte for byte, so the mixed case of "highImpact" must appear exactly so in
// rule files.
inline constexpr std::array<std::string_view, 3> kSourceRiskTexts{"safe", "recoverable", "highImpact"};
inline constexpr std::array<std::string_view, 5> kSourceLifecycleTexts{"candidate", "verified", "stable",
                                                                       "deprecated", "disabled"};
inline constexpr std::array<std::string_view, 2> kDeclarativeRootKindTexts{"static", "childDirectories"};

// Each set pairs a type name with the words of one enum, for the TOML word matcher.
inline constexpr util::TomlWordSet kSourcePlatformWords{"SourcePlatform", kSourcePlatformTexts};
inline constexpr util::TomlWordSet kSourceCategoryWords{"SourceCategory", kSourceCategoryTexts};
inline constexpr util::TomlWordSet kSourceRiskWords{"SourceRisk", kSourceRiskTexts};
inline constexpr util::TomlWordSet kSourceLifecycleWords{"SourceLifecycle", kSourceLifecycleTexts};
inline constexpr util::TomlWordSet kDeclarativeRootKindWords{"DeclarativeRootKind", kDeclarativeRootKindTexts};

// Text lookups exist only for these three enums; risk and root kind have word sets but no lookup
// here.
std::string_view source_platform_text(SourcePlatform platform) noexcept;
std::string_view source_category_text(SourceCategory category) noexcept;
std::string_view source_lifecycle_text(SourceLifecycle lifecycle) noexcept;

}  // namespace sorrelbay::core::cleanup::rules
