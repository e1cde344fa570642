#pragma once

// The one rundll32 form an uninstall registration may use: the genuine rundll32 of the system
// directory (or its 32-bit sibling), an existing DLL named by an absolute drive path, and an
// export name of a conservative character set. Reads file metadata only.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/native_uninstall/uninstall_probes.hpp"
#include "platform/native_uninstall/uninstall_rejection.hpp"

namespace sorrelbay::platform::native_uninstall {

struct Rundll32Uninstaller {
    std::string host;
    // A double quote, the expanded DLL path, a double quote and a comma, then the entry part as
    // written (the export name and whatever follows it).
    std::string command;

    friend bool operator==(const Rundll32Uninstaller&, const Rundll32Uninstaller&) = default;
};

// `host` is the expanded executable of the split command, already absolute and named
// rundll32.exe; `arguments` are the split command's arguments.
Result<Rundll32Uninstaller, UninstallRejection> check_rundll32_uninstaller(std::string_view host,
                                                                           std::string_view arguments,
                                                                           const UninstallProbes& probes);

// None when the path itself (links not followed) is a regular file.
std::optional<UninstallRejection> probe_regular_file(std::string_view path, std::string_view detail,
                                                     std::string_view kind, const UninstallProbes& probes);

}  // namespace sorrelbay::platform::native_uninstall
