#pragma once

// How the catalog compares paths: a comparison key per path and the containment test on keys.
// The build target's rules come from the platform layer; the Windows rules are pure text, so tests
// on linux can check Windows-style roots too.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace sorrelbay::core::cleanup::rules {

// Which path grammar the keys follow: "\\" separators with drive and share prefixes, or "/".
enum class PathKeyStyle : std::uint8_t { Windows, Posix };

struct PathKeyRules {
    std::function<std::string(const std::filesystem::path&)> key;
    // The path's key equals the base's key or continues it after a separator.
    std::function<bool(std::string_view path_key, std::string_view base_key)> key_is_within;
    std::function<bool(const std::filesystem::path&)> is_absolute;
    PathKeyStyle style = PathKeyStyle::Posix;
};

// The build target's path identity.
PathKeyRules platform_path_key_rules();

// Windows keys (separators unified, Unicode lower case), short names left as written.
PathKeyRules windows_path_key_rules();

// POSIX keys: lexically normalised, byte-exact.
PathKeyRules posix_path_key_rules();

}  // namespace sorrelbay::core::cleanup::rules
