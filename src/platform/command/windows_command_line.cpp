#include "platform/command/child_process.hpp"

namespace sorrelbay::platform {

std::string_view command_environment_policy_word(CommandEnvironmentPolicy policy) noexcept {
    return policy == CommandEnvironmentPolicy::inherit ? "inherit" : "isolated";
}

void append_windows_quoted_argument(std::u16string& out, std::u16string_view argument) {
    const bool needs_quotes =
        argument.empty() || argument.find_first_of(u" \t\n\v\"") != std::u16string_view::npos;
    if (!needs_quotes) {
        out.append(argument);
        return;
    }
    out.push_back(u'"');
    std::size_t backslashes = 0;
    for (const char16_t c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            // Backslashes before a quote are doubled, and the quote itself escaped.
            out.append(backslashes * 2 + 1, u'\\');
        } else {
            out.append(backslashes, u'\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    // Backslashes before the closing quote are doubled so it stays a closing quote.
    out.append(backslashes * 2, u'\\');
    out.push_back(u'"');
}

std::u16string windows_command_line(std::u16string_view program, const std::vector<std::u16string>& arguments) {
    std::u16string line;
    // The program name is parsed by different rules: quotes only, no escapes; paths hold no quote.
    line.push_back(u'"');
    line.append(program);
    line.push_back(u'"');
    for (const auto& argument : arguments) {
        line.push_back(u' ');
        append_windows_quoted_argument(line, argument);
    }
    return line;
}

}  // namespace sorrelbay::platform
