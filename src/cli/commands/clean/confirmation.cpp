/*
 * Asks the apply question and reads the answer. confirm_apply first checks that stdin is a
 * terminal, so nothing is written when no one can answer. It then writes the text from
 * confirmation_prompt through write_prompt, reads one line, and judges it with
 * confirmation_accepts. I/O failures become CLI errors.
 */
#include "cli/commands/clean/confirmation.hpp"

#include "cli/output/human_quantities.hpp"
#include "base/text_rules.hpp"

namespace sorrelbay::cli {

std::string confirmation_prompt(CleanupSelection selection, std::size_t rule_count, std::uint64_t bytes) {
    // Any selection other than All gets the recommended wording.
    std::string prompt(selection == CleanupSelection::All
                           ? "Apply all selectable items, including items that require review"
                           : "Apply the recommended cleanup");
    prompt.append(" (").append(std::to_string(rule_count)).append(" item(s), ").append(format_byte_size(bytes));
    prompt.append(")? [y/N] ");
    return prompt;
}

bool confirmation_accepts(std::string_view answer) {
    // For example, "  YES " is trimmed to "YES" and folded to "yes", so it accepts; "ye" or ""
    // declines.
    const std::string folded = util::ascii_lowercase(util::trim_white_space(answer));
    return folded == "y" || folded == "yes";
}

Result<bool, CliError> confirm_apply(CleanupSelection selection, std::size_t rule_count, std::uint64_t bytes,
                                     const CleanCommandServices& services) {
    // Checked before the prompt, so nothing is printed in this case.
    if (!services.stdin_is_terminal()) {
        return Unexpected(CliError{std::string(kNonInteractiveApplyMessage), kExitConfirmationUnavailable});
    }
    if (auto shown = services.write_prompt(confirmation_prompt(selection, rule_count, bytes)); !shown) {
        return Unexpected(cli_error_from_io_error(shown.error()));
    }
    auto answer = services.read_stdin_line();
    // A failed read is an error, not a decline.
    if (!answer) return Unexpected(cli_error_from_io_error(answer.error()));
    return confirmation_accepts(*answer);
}

}  // namespace sorrelbay::cli
