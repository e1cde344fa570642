#pragma once

// Text forms of paths for output, logs and sort keys.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sorrelbay::util {

// A path from UTF-8 text, and back. On linux the bytes pass unchanged both ways (a path's bytes
// need not be UTF-8); on windows invalid sequences, and unpaired surrogates on the way back,
// become U+FFFD.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

// The path as UTF-16 units: on windows its own units; on linux its bytes decoded as UTF-8, invalid
// sequences U+FFFD. And back: on linux unpaired surrogates become U+FFFD.
std::u16string path_utf16_units(const std::filesystem::path& path);
std::filesystem::path path_from_utf16_units(std::u16string_view units);

// The path as UTF-8 text for people: on windows an unpaired surrogate becomes U+FFFD, on linux
// every invalid byte sequence does. Nothing else changes (a verbatim prefix stays).
std::string path_text_lossy(const std::filesystem::path& path);

// The path as UTF-8 text, or none when it is not valid Unicode (an unpaired surrogate on windows,
// an invalid byte sequence on linux).
std::optional<std::string> path_text_strict(const std::filesystem::path& path);

// The cut applied to a path's display text wherever it is written: its first 8192 characters,
// then "…[truncated]" when anything was cut. Takes the display form already as text.
std::string cut_display_path_text(std::string_view display_text);

// The path as text (lossy, as above) with every backslash replaced by "/". Case is kept, so
// orders built on it are case-sensitive.
std::string path_text_with_forward_slashes(const std::filesystem::path& path);

}  // namespace sorrelbay::util
