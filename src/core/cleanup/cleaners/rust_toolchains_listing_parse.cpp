#include <string>
#include <vector>

#include "core/cleanup/cleaners/rust_toolchains.hpp"
#include "base/text_rules.hpp"

namespace sorrelbay::core::cleanup::cleaners::rust_toolchains {

namespace {

// One scalar value of valid UTF-8 at `pos`, with its length.
char32_t decode_scalar(std::string_view text, std::size_t pos, std::size_t& length) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    std::size_t count = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (pos + count > text.size()) count = 1;
    char32_t cp = count == 4 ? lead & 0x07u : count == 3 ? lead & 0x0Fu : count == 2 ? lead & 0x1Fu : lead;
    for (std::size_t i = 1; i < count; ++i) cp = (cp << 6) | (byte(pos + i) & 0x3Fu);
    length = count;
    return cp;
}

// The offset and length of the first white-space character, or none.
bool find_white_space(std::string_view text, std::size_t& at, std::size_t& length) noexcept {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t n = 1;
        if (util::is_unicode_white_space(decode_scalar(text, pos, n))) {
            at = pos;
            length = n;
            return true;
        }
        pos += n;
    }
    return false;
}

// Lines split at line feeds, without a final carriage return, trimmed, empty ones left out.
std::vector<std::string_view> listing_lines(std::string_view output) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < output.size()) {
        const auto end = output.find('\n', start);
        std::string_view line =
            output.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = util::trim_white_space(line);
        if (!line.empty()) lines.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

}  // namespace

void insert_toolchain_flags_into_set(std::string_view flag_list, std::set<std::string>& flags) {
    std::size_t start = 0;
    for (;;) {
        const auto comma = flag_list.find(',', start);
        const auto piece = flag_list.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                                  : comma - start);
        flags.emplace(util::trim_white_space(piece));
        if (comma == std::string_view::npos) return;
        start = comma + 1;
    }
}

Result<std::vector<InstalledRustToolchain>, RustToolchainListingFailure> parse_installed_rust_toolchains(
    std::string_view output) {
    std::vector<InstalledRustToolchain> toolchains;
    for (const std::string_view line : listing_lines(output)) {
        // rustup's message for an empty store would otherwise read as a toolchain "no" with the
        // relative path "installed toolchains".
        if (line == kNoInstalledToolchainsLine) continue;
        std::size_t space = 0;
        std::size_t space_length = 0;
        if (!find_white_space(line, space, space_length)) return Unexpected(RustToolchainListingFailure::invalidOutput);
        InstalledRustToolchain toolchain;
        toolchain.name = std::string(line.substr(0, space));
        // The name goes back to rustup as an argument of the uninstall; one that reads as an
        // option would change what that command does.
        if (toolchain.name.front() == '-') return Unexpected(RustToolchainListingFailure::invalidOutput);
        std::string_view rest = util::trim_white_space(line.substr(space + space_length));
        std::set<std::string> flags;
        if (!rest.empty() && rest.front() == '(') {
            const auto close = rest.find(')');
            if (close == std::string_view::npos) return Unexpected(RustToolchainListingFailure::invalidOutput);
            insert_toolchain_flags_into_set(rest.substr(1, close - 1), flags);
            rest = util::trim_white_space(rest.substr(close + 1));
        }
        if (rest.empty()) return Unexpected(RustToolchainListingFailure::invalidOutput);
        toolchain.path = std::filesystem::path(std::u8string(rest.begin(), rest.end()));
        // A toolchain directory is always printed in full; anything else would be measured
        // against the current directory, so the listing is not trusted.
        if (!toolchain.path.is_absolute()) return Unexpected(RustToolchainListingFailure::invalidOutput);
        toolchain.is_default = flags.contains("default");
        toolchain.is_active = flags.contains("active");
        toolchains.push_back(std::move(toolchain));
    }
    return toolchains;
}

void collect_override_toolchain_names(std::string_view output, std::set<std::string>& names) {
    for (std::string_view line : listing_lines(output)) {
        if (line.find("no overrides") != std::string_view::npos) continue;
        // The line is trimmed, so its last word runs from after the last white space to the end.
        std::string_view last = line;
        std::size_t at = 0;
        std::size_t length = 0;
        while (find_white_space(last, at, length)) {
            last = util::trim_white_space(last.substr(at + length));
        }
        if (!last.empty()) names.emplace(last);
    }
}

}  // namespace sorrelbay::core::cleanup::cleaners::rust_toolchains
