#include "base/bounded_text.hpp"

#include "base/path_text.hpp"
#include "base/utf.hpp"

namespace sorrelbay::util {

std::string truncate_characters_with_marker(std::string_view text, std::size_t max_characters) {
    // Cutting before decoding is safe: the prefix ends on a boundary between decoded units, so
    // it decodes to exactly the first units of the whole text.
    const std::size_t kept_bytes = utf8_prefix_bytes(text, max_characters);
    std::string out = utf8_lossy(text.substr(0, kept_bytes));
    if (kept_bytes < text.size()) out.append(kTruncatedMarker);
    return out;
}

std::string bounded_text_of_str(std::string_view text) {
    return truncate_characters_with_marker(text, kBoundedTextMaxCharacters);
}

std::string bounded_text_of_string(const std::string& text) { return bounded_text_of_str(text); }

std::string bounded_text_of_str_ref(const std::string_view& text) { return bounded_text_of_str(text); }

std::string bounded_text_of_lossy_output(std::string_view output_bytes) { return bounded_text_of_str(output_bytes); }

std::string bounded_text_of_io_error(const platform::IoError& error) { return bounded_text_of_str(error.display()); }

std::string bounded_text_of_path(const std::filesystem::path& path) { return bounded_text_of_str(path_text_lossy(path)); }

}  // namespace sorrelbay::util
