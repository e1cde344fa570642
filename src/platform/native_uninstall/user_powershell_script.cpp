/*
 * Recognises a user-scope command that runs a script from the user's profile through the system's
 * Windows PowerShell. The command is screened for shell characters and its host is matched. The
 * rest is split with PowerShell-like quoting and accepted in a -File form or a -Command "&
 * '<path>'" form, each allowing a few switches once. The script path is then checked against the
 * profile twice: on its text before any probe, and on canonical paths after links are followed.
 * Any failed step gives none.
 */
#include "platform/native_uninstall/user_powershell_script.hpp"

#include "base/windows_path_identity.hpp"
#include "base/windows_path_shape.hpp"
#include "base/text_rules.hpp"
#include "base/utf.hpp"

namespace sorrelbay::platform::native_uninstall {

namespace {

namespace wp = core::windows_paths;
using Arguments = std::vector<std::string>;

bool is_safe_character(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '/' || c == ':' || c == '=' || c == '\\' || c == '_';
}

struct SwitchesSeen {
    bool nologo = false;
    bool noprofile = false;
    bool noninteractive = false;
    bool execution_policy = false;
};

// The texts are allowed switches, each at most once over every call with the same `seen`, and
// "-executionpolicy" is directly followed by "bypass" within the same texts.
bool are_allowed_switches(std::span<const std::string> texts, SwitchesSeen& seen) {
    // Each word must be one of four switches, and -ExecutionPolicy consumes the next word, which
    // must be Bypass. For example, ["-NoProfile","-ExecutionPolicy","Bypass"] passes,
    // ["-NoProfile","-noprofile"] fails as a repeat, and ["-ExecutionPolicy","RemoteSigned"]
    // fails. An unknown word leaves flag null.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string word = util::ascii_lowercase(texts[i]);
        bool* flag = nullptr;
        if (word == "-nologo") flag = &seen.nologo;
        if (word == "-noprofile") flag = &seen.noprofile;
        if (word == "-noninteractive") flag = &seen.noninteractive;
        if (word == "-executionpolicy") {
            if (i + 1 >= texts.size() || !util::ascii_equals_ignore_case(texts[i + 1], "bypass")) return false;
            flag = &seen.execution_policy;
            ++i;
        }
        if (!flag || *flag) return false;
        *flag = true;
    }
    return true;
}

struct ScriptForm {
    std::string script;
    Arguments arguments;
};

std::optional<std::size_t> first_matching(const Arguments& arguments, std::string_view a, std::string_view b) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (util::ascii_equals_ignore_case(arguments[i], a) || util::ascii_equals_ignore_case(arguments[i], b)) return i;
    }
    return std::nullopt;
}

std::optional<ScriptForm> file_form(const Arguments& arguments) {
    const auto at = first_matching(arguments, "-file", "-file");
    // -File needs a path after it, and every word before it must be an allowed switch.
    if (!at || *at + 1 >= arguments.size()) return std::nullopt;
    SwitchesSeen seen;
    if (!are_allowed_switches(std::span(arguments).first(*at), seen)) return std::nullopt;
    // Everything after the path is passed to the script and must be safe; the path itself is
    // checked later as a path.
    Arguments rest(arguments.begin() + static_cast<std::ptrdiff_t>(*at + 2), arguments.end());
    if (!are_safe_arguments(rest)) return std::nullopt;
    return ScriptForm{arguments[*at + 1], std::move(rest)};
}

std::optional<ScriptForm> command_form(const Arguments& arguments) {
    const auto at = first_matching(arguments, "-command", "-c");
    if (!at || *at + 1 >= arguments.size()) return std::nullopt;
    SwitchesSeen seen;
    if (!are_allowed_switches(std::span(arguments).first(*at), seen)) return std::nullopt;
    // The same seen flags cover switches before and after the command text, so a switch given on
    // both sides counts as a repeat.
    if (!are_allowed_switches(std::span(arguments).subspan(*at + 2), seen)) return std::nullopt;
    const std::string_view text = util::trim_white_space(arguments[*at + 1]);
    if (text.empty() || text.front() != '&') return std::nullopt;
    const std::string_view quoted = util::trim_white_space(text.substr(1));
    // Only a single-quoted path is literal to PowerShell: a double-quoted one expands $(...) when
    // the command runs.
    if (quoted.empty() || quoted.front() != '\'') return std::nullopt;
    // The path ends at the next single quote, so it cannot contain one. The text after it is split
    // again and must consist of safe arguments.
    const std::size_t close = quoted.find('\'', 1);
    if (close == std::string_view::npos) return std::nullopt;
    auto rest = split_powershell_arguments(util::trim_white_space(quoted.substr(close + 1)));
    if (!rest || !are_safe_arguments(*rest)) return std::nullopt;
    return ScriptForm{std::string(quoted.substr(1, close - 1)), std::move(*rest)};
}

// A bare name, or the system's own Windows PowerShell by path key. Any other powershell.exe is
// just a program with that name.
bool is_windows_powershell_host(std::string_view host, const UninstallProbes& probes) {
    const std::string lower = util::ascii_lowercase(host);
    // A bare name passes without a probe. A path must expand to a file named powershell.exe whose
    // key equals the probed system copy; without a probed copy the result is false.
    if (lower == "powershell.exe" || lower == "powershell") return true;
    const std::string expanded = expand_percent_variables(host, probes.environment);
    const auto name = wp::path_file_name(expanded);
    if (!name || !util::ascii_equals_ignore_case(*name, "powershell.exe")) return false;
    const std::optional<std::string> trusted = probes.windows_powershell();
    // Keys without short-name expansion: the host text never reaches the file system.
    return trusted && wp::path_keys_equal(util::utf8_to_utf16_lossy(expanded), util::utf8_to_utf16_lossy(*trusted));
}

}  // namespace

std::optional<std::vector<std::string>> split_powershell_arguments(std::string_view text) {
    Arguments out;
    std::string current;
    char quote = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        // Inside quotes every character is kept until the same quote character returns; the other
        // quote character is literal there.
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            } else {
                current.push_back(c);
            }
            ++pos;
            continue;
        }
        // Quote characters are dropped and their contents join the surrounding word: a"b c"d gives
        // the single argument "ab cd".
        if (c == '"' || c == '\'') {
            quote = c;
            ++pos;
            continue;
        }
        if (const std::size_t space = util::white_space_length_at(text, pos); space > 0) {
            // Only a non-empty word is pushed, so an empty quoted pair such as "" yields no
            // argument.
            if (!current.empty()) out.push_back(std::move(current));
            current.clear();
            pos += space;
            continue;
        }
        current.push_back(c);
        ++pos;
    }
    if (quote != 0) return std::nullopt;
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

bool are_safe_arguments(std::span<const std::string> arguments) noexcept {
    for (const std::string& argument : arguments) {
        if (argument.empty()) return false;
        for (const char c : argument) {
            if (!is_safe_character(c)) return false;
        }
    }
    return true;
}

std::optional<UserPowerShellScript> recognize_user_powershell_script(std::string_view command,
                                                                     const UninstallProbes& probes) {
    const std::string_view text = util::trim_white_space(command);
    // These characters refuse the command wherever they appear, even inside quotes, before the
    // host is parsed.
    if (text.find_first_of("<>;`|\n\r") != std::string_view::npos) return std::nullopt;

    std::string_view host;
    std::string_view rest;
    if (!text.empty() && text.front() == '"') {
        const std::size_t close = text.find('"', 1);
        if (close == std::string_view::npos) return std::nullopt;
        // A quoted host is the text up to the next double quote; an unquoted host runs to the
        // first white space.
        host = util::trim_white_space(text.substr(1, close - 1));
        rest = util::trim_white_space(text.substr(close + 1));
    } else {
        std::size_t end = 0;
        while (end < text.size() && util::white_space_length_at(text, end) == 0) ++end;
        host = text.substr(0, end);
        rest = util::trim_white_space(text.substr(end));
    }
    if (host.empty() || !is_windows_powershell_host(host, probes)) return std::nullopt;

    const auto arguments = split_powershell_arguments(rest);
    if (!arguments) return std::nullopt;
    std::optional<ScriptForm> form = file_form(*arguments);
    // The -File form is tried first, and the -Command form only when it fails.
    if (!form) form = command_form(*arguments);
    if (!form) return std::nullopt;

    const std::string script = expand_percent_variables(form->script, probes.environment);
    const std::optional<std::string> profile = probes.profile_folder();
    if (!profile) return std::nullopt;
    // Checked on the text first, so a network or device path, or one outside the profile, is never
    // opened.
    if (!wp::is_local_drive_path(script) ||
        !wp::path_key_is_within(util::utf8_to_utf16_lossy(script), util::utf8_to_utf16_lossy(*profile))) {
        return std::nullopt;
    }
    const auto canonical_script = probes.canonicalize(script);
    if (!canonical_script) return std::nullopt;
    const auto canonical_profile = probes.canonicalize(*profile);
    if (!canonical_profile) return std::nullopt;
    const auto metadata = probes.entry_metadata(*canonical_script);
    if (!metadata || !is_file_after_links(*metadata)) return std::nullopt;
    const auto extension = wp::path_extension(*canonical_script);
    // The .ps1 extension is checked on the canonical path, so a link named .ps1 that leads to
    // another file type is refused.
    if (!extension || !util::ascii_equals_ignore_case(*extension, "ps1")) return std::nullopt;
    // Unlike the text check, this one expands short names through the final_path resolver.
    if (!wp::path_key_is_within(util::utf8_to_utf16_lossy(*canonical_script),
                                util::utf8_to_utf16_lossy(*canonical_profile), probes.final_path)) {
        return std::nullopt;
    }
    // The pinned script is the canonical path, unlike an ExecutableUninstaller's expanded one.
    return UserPowerShellScript{*canonical_script, std::move(form->arguments)};
}

}  // namespace sorrelbay::platform::native_uninstall
