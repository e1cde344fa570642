#pragma once

// The pin of a registered uninstaller: its kind and a digest of exactly what it would run, so a
// later step can tell whether a registration still names the same thing.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/native_uninstall/uninstaller_classification.hpp"

namespace sorrelbay::platform::native_uninstall {

struct RegisteredUninstallerPin {
    std::uint8_t kind = 0;  // the RegisteredUninstallerKind index
    std::string digest;     // 64 lower-case hexadecimal digits

    friend bool operator==(const RegisteredUninstallerPin&, const RegisteredUninstallerPin&) = default;
};

using RegisteredUninstallerPinResult = Result<RegisteredUninstallerPin, UninstallRejection>;

// Classifies the command; a rejection passes through unchanged.
RegisteredUninstallerPinResult pin_registered_uninstaller(std::string_view command, std::string_view key_name,
                                                          bool machine_scope, const UninstallProbes& probes);

// BLAKE3 over the domain text, the kind name and the kind's fields. Paths enter as their
// comparison keys, so letter case, separators, short names and verbatim prefixes of a path do not
// change the digest; the letter case of an argument does. A 0x00 byte ends the executable's key,
// so no path and argument split can collide with another.
std::string registered_uninstaller_digest(const RegisteredUninstaller& uninstaller,
                                          const core::windows_paths::FinalPathResolver& resolver = {});

// The inventory record's `uninstaller_classification`: the rejection reason's value, or the value
// for no rejection.
std::uint8_t uninstaller_classification_value(const RegisteredUninstallerPinResult& pin) noexcept;

}  // namespace sorrelbay::platform::native_uninstall
