/*
 * Splits a registered uninstall command into an executable and arguments without a shell, and
 * expands %NAME% references. A quoted command ends its executable at the closing quote. An
 * unquoted one ends it at the earliest .exe, .bat or .cmd followed by white space or the end of
 * the text, so spaces inside the path are kept. Expansion is a separate step that the caller runs
 * on the split executable.
 */
#include "platform/native_uninstall/uninstall_command.hpp"

#include <array>

#include "base/text_rules.hpp"

namespace sorrelbay::platform::native_uninstall {

namespace {

// The smallest end of an accepted ".exe", ".bat" or ".cmd" occurrence, whichever suffix it is.
std::optional<std::size_t> smallest_accepted_suffix_end(std::string_view text) {
    // The search runs on an ASCII-lowercased copy, so ".EXE" matches too. The white-space test
    // then reads the original text at the same byte position.
    const std::string lower = util::ascii_lowercase(text);
    static constexpr std::array<std::string_view, 3> kSuffixes = {".exe", ".bat", ".cmd"};
    std::optional<std::size_t> best;
    for (const std::string_view suffix : kSuffixes) {
        // Every occurrence of each suffix is tried, not just the first. In "C:\a.exe.old\b.exe x"
        // the first ".exe" is followed by "." and is not accepted; the second one ends the
        // executable.
        for (std::size_t at = lower.find(suffix); at != std::string::npos; at = lower.find(suffix, at + suffix.size())) {
            const SuffixOccurrence occurrence = is_whitespace_after_suffix(text, at);
            if (occurrence.accepted && (!best || occurrence.end < *best)) best = occurrence.end;
        }
    }
    return best;
}

}  // namespace

SuffixOccurrence is_whitespace_after_suffix(std::string_view text, std::size_t start) noexcept {
    const std::size_t end = start + 4;
    if (end > text.size()) return {false, end};
    return {end == text.size() || util::white_space_length_at(text, end) > 0, end};
}

Result<UninstallCommandLine, std::string_view> split_uninstall_command(std::string_view command) {
    const std::string_view text = util::trim_white_space(command);
    if (text.empty()) return Unexpected(std::string_view("empty_command"));
    if (text.size() > kUninstallCommandLimit) return Unexpected(std::string_view("command_too_long"));
    if (text.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos) {
        return Unexpected(std::string_view("control_character"));
    }
    if (text.front() == '"') {
        const std::size_t close = text.find('"', 1);
        if (close == std::string_view::npos) return Unexpected(std::string_view("unclosed_quote"));
        if (close == 1) return Unexpected(std::string_view("empty_executable"));
        if (close + 1 < text.size() && util::white_space_length_at(text, close + 1) == 0) {
            return Unexpected(std::string_view("invalid_argument_boundary"));
        }
        return UninstallCommandLine{std::string(text.substr(1, close - 1)),
                                    std::string(util::trim_white_space(text.substr(close + 1)))};
    }
    const std::optional<std::size_t> end = smallest_accepted_suffix_end(text);
    if (!end) return Unexpected(std::string_view("missing_executable_suffix"));
    if (text.substr(0, *end).find('"') != std::string_view::npos) return Unexpected(std::string_view("unexpected_quote"));
    return UninstallCommandLine{std::string(text.substr(0, *end)),
                                std::string(util::trim_white_space(text.substr(*end)))};
}

std::string expand_percent_variables(std::string_view text, const EnvironmentLookup& environment) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t open = text.find('%', pos);
        if (open == std::string_view::npos) break;
        out.append(text.substr(pos, open - pos));
        const std::size_t close = text.find('%', open + 1);
        // A percent sign without a partner ends the scan, and the final append copies it and the
        // rest as written.
        if (close == std::string_view::npos) {
            pos = open;
            break;
        }
        const std::string_view name = text.substr(open + 1, close - open - 1);
        std::optional<std::string> value;
        if (!name.empty() && environment) value = environment(name);
        if (value) {
            out.append(*value);
        } else {
            // An unset or empty name is copied with both of its percent signs. Scanning resumes
            // after the closing sign, so that sign never opens a new reference: with X unset and Y
            // set, "%X%Y%" stays "%X%Y%".
            out.append(text.substr(open, close - open + 1));
        }
        pos = close + 1;
    }
    if (pos < text.size()) out.append(text.substr(pos));
    return out;
}

}  // namespace sorrelbay::platform::native_uninstall
