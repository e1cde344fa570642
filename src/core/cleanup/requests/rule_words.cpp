#include "core/cleanup/requests/rule_words.hpp"

#include <array>
#include <utility>
#include <vector>

#include "base/text_rules.hpp"
#include "base/unicode_upper.hpp"
#include "base/utf.hpp"

namespace sorrelbay::core::cleanup {

namespace {

// Brand and product spellings that a capital first letter would get wrong.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kFixedWords{{
    {"ai", "AI"},
    {"ios", "iOS"},
    {"macos", "macOS"},
    {"xcode", "Xcode"},
    {"npm", "npm"},
    {"pip", "pip"},
    {"pnpm", "pnpm"},
}};

// The first scalar value of valid UTF-8 text and its length in bytes.
std::pair<char32_t, std::size_t> first_scalar(std::string_view text) {
    const auto b0 = static_cast<unsigned char>(text[0]);
    if (b0 < 0x80) return {b0, 1};
    const std::size_t length = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
    char32_t cp = b0 & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (std::size_t i = 1; i < length && i < text.size(); ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return {cp, length};
}

std::string word_form(const std::string& piece) {
    for (const auto& [lower, fixed] : kFixedWords)
        if (piece == lower) return std::string(fixed);
    const auto [cp, length] = first_scalar(piece);
    std::string out;
    util::append_unicode_full_uppercase(out, cp);
    out.append(piece, length, std::string::npos);
    return out;
}

}  // namespace

std::string rule_id_to_words(std::string_view rule_id) {
    // Identifiers come from rule files; anything that is not UTF-8 is shown with U+FFFD.
    const std::string valid = util::utf8_lossy(rule_id);
    std::string_view tail(valid);
    if (const auto dot = tail.rfind('.'); dot != std::string_view::npos) tail.remove_prefix(dot + 1);

    std::string out;
    while (!tail.empty()) {
        const auto cut = tail.find_first_of("-_");
        const std::string_view piece = tail.substr(0, cut);
        if (!piece.empty()) {
            if (!out.empty()) out.push_back(' ');
            out.append(word_form(util::ascii_lowercase(piece)));
        }
        if (cut == std::string_view::npos) break;
        tail.remove_prefix(cut + 1);
    }
    return out;
}

}  // namespace sorrelbay::core::cleanup
