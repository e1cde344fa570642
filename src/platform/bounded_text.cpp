/*
 * Cuts diagnostic text to a fixed count of Unicode scalar values and appends the truncation
 * marker. Every other helper first turns its input into UTF-8 text and then goes through
 * bounded_text_of_str.
 */
#include "platform/bounded_text.hpp"

#include "core/util/utf.hpp"

namespace sorrelbay::platform {

std::string bounded_text_of_str(std::string_view text) {
    const std::size_t keep = util::utf8_prefix_bytes(text, kBoundedTextMaxChars);
    // Text that fits is returned unchanged with no marker. The marker comes after the cut, so a
    // marked result is longer than the limit.
    if (keep >= text.size()) return std::string(text);
    std::string out(text.substr(0, keep));
    out.append(kTruncationMarker);
    return out;
}

std::string bounded_text_of_string(const std::string& text) { return bounded_text_of_str(text); }

std::string bounded_text_of_io_error(const IoError& error) { return bounded_text_of_str(error.display()); }

std::string bounded_text_of_lossy_output(std::string_view bytes) { return bounded_text_of_str(util::utf8_lossy(bytes)); }

std::string bounded_text_of_path(const std::filesystem::path& path) {
#if defined(_WIN32)
    // On windows the native path is wide characters, read as UTF-16 and converted lossily before
    // the cut.
    const auto& native = path.native();
    return bounded_text_of_str(
        util::utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size())));
#else
    return bounded_text_of_str(util::utf8_lossy(path.native()));
#endif
}

}  // namespace sorrelbay::platform
