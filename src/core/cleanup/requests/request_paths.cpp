/*
 * Tests request path text for absoluteness under Windows and POSIX rules, with the build target
 * choosing which one applies, and turns request text into a path.
 */
#include "core/cleanup/requests/request_paths.hpp"

#include "base/windows_path_identity.hpp"
#include "base/utf.hpp"
#include "base/path_text.hpp"
#include "platform/build_target.hpp"

namespace sorrelbay::core::cleanup {

bool is_windows_absolute_path_text(std::string_view text) {
    // The components start with the prefix, then the root "\" when there is one.
    const auto components = windows_paths::path_components(text);
    return components.size() >= 2 && components[0] != "\\" && components[1] == "\\";
}

bool is_posix_absolute_path_text(std::string_view text) noexcept { return !text.empty() && text.front() == '/'; }

bool is_absolute_request_path(std::string_view text) {
    return platform::kWindowsTarget ? is_windows_absolute_path_text(text) : is_posix_absolute_path_text(text);
}

std::filesystem::path path_from_request_text(std::string_view text) {
    return util::path_from_utf8(text);
}

}  // namespace sorrelbay::core::cleanup
