#pragma once

// The few Windows PowerShell command shapes a current-user registration may use to run an
// uninstall script from the user's profile: a "-File" form and a "& '<script>'" command form,
// with a short list of switches and plain script arguments. Recognition declines every other
// shape; the classification then refuses the command by its general rules.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/native_uninstall/uninstall_probes.hpp"

namespace sorrelbay::platform::native_uninstall {

struct UserPowerShellScript {
    // The canonical path, links resolved, as the system reports it.
    std::string script;
    // Each non-empty and made of safe characters only.
    std::vector<std::string> arguments;

    friend bool operator==(const UserPowerShellScript&, const UserPowerShellScript&) = default;
};

std::optional<UserPowerShellScript> recognize_user_powershell_script(std::string_view command,
                                                                     const UninstallProbes& probes);

// Arguments split at white space outside quotes; a single or double quote opens a section that
// only the same quote closes; quotes are dropped, nothing escapes, empty arguments are dropped.
// None when a quoted section is left open.
std::optional<std::vector<std::string>> split_powershell_arguments(std::string_view text);

// Every argument is non-empty and made of ASCII letters, digits and - . / : = \ _ only.
bool are_safe_arguments(std::span<const std::string> arguments) noexcept;

}  // namespace sorrelbay::platform::native_uninstall
