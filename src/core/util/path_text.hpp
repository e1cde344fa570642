#pragma once

// Text forms of paths for output, logs and sort keys.

#include <filesystem>
#include <string>
#include <string_view>

namespace sorrelbay::util {

// A path from UTF-8 text; on windows invalid sequences become U+FFFD.
std::filesystem::path path_from_utf8(std::string_view text);

// The path as UTF-8 text for people: on windows an unpaired surrogate becomes U+FFFD, on linux
// every invalid byte sequence does. Nothing else changes (a verbatim prefix stays).
std::string path_text_lossy(const std::filesystem::path& path);

// The cut applied to a path's display text wherever it is written: its first 8192 characters,
// then "…[truncated]" when anything was cut. Takes the display form already as text.
std::string cut_display_path_text(std::string_view display_text);

// The path as text (lossy, as above) with every backslash replaced by "/". Case is kept, so
// orders built on it are case-sensitive.
std::string path_text_with_forward_slashes(const std::filesystem::path& path);

}  // namespace sorrelbay::util
