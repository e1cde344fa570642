/*
 * Turns a classified uninstaller into a pin: its kind index plus a hex digest, computed under a
 * fixed domain text, over the kind's name and its payload fields. pin_registered_uninstaller
 * classifies first, digests only a success, and passes probes.final_path to the path keys.
 * uninstaller_classification_value folds either outcome into one inventory byte.
 */
#include "platform/native_uninstall/uninstaller_pin.hpp"

#include "base/domain_digest.hpp"
#include "base/text_rules.hpp"
#include "base/utf.hpp"
#include "platform/contracts/applications.hpp"

namespace sorrelbay::platform::native_uninstall {

namespace {

constexpr std::string_view kPinDomain = "sorrelbay-windows-registered-uninstaller-v2";

std::string key_of(std::string_view path, const core::windows_paths::FinalPathResolver& resolver) {
    // The UTF-8 path is converted lossily to UTF-16 and reduced to its comparison key, with the
    // resolver used for short names.
    return core::windows_paths::path_comparison_key(util::utf8_to_utf16_lossy(path), resolver);
}

}  // namespace

std::string registered_uninstaller_digest(const RegisteredUninstaller& uninstaller,
                                          const core::windows_paths::FinalPathResolver& resolver) {
    util::DomainDigest digest(kPinDomain);
    // The kind's name goes in first, so identical fields under different kinds still feed
    // different bytes.
    digest.bytes(registered_uninstaller_kind_name(uninstaller.kind));
    if (const auto* program = std::get_if<ExecutableUninstaller>(&uninstaller.payload)) {
        digest.bytes(key_of(program->executable, resolver));
        digest.bytes(std::string_view("\0", 1));
        digest.bytes(program->arguments);
    } else if (const auto* rundll32 = std::get_if<Rundll32Uninstaller>(&uninstaller.payload)) {
        // The host key never holds a double quote and the command starts with one.
        digest.bytes(key_of(rundll32->host, resolver));
        digest.bytes(rundll32->command);
    } else if (const auto* script = std::get_if<UserPowerShellScript>(&uninstaller.payload)) {
        digest.bytes(key_of(script->script, resolver));
        // Each argument is preceded by a NUL byte, so ["a b"] and ["a","b"] hash differently. A
        // script with no arguments hashes only its path key.
        for (const std::string& argument : script->arguments) {
            digest.bytes(std::string_view("\0", 1));
            digest.bytes(argument);
        }
    } else if (const auto* winget = std::get_if<WingetProductUninstaller>(&uninstaller.payload)) {
        // The product code is lowercased, so codes that differ only in ASCII case give the same
        // digest.
        digest.bytes(util::ascii_lowercase(winget->product_code));
    }
    return digest.finish_hex();
}

RegisteredUninstallerPinResult pin_registered_uninstaller(std::string_view command, std::string_view key_name,
                                                          bool machine_scope, const UninstallProbes& probes) {
    auto classification = classify_registered_uninstaller(command, key_name, machine_scope, probes);
    if (!classification) return Unexpected(classification.error());
    return RegisteredUninstallerPin{static_cast<std::uint8_t>(classification->kind),
                                    registered_uninstaller_digest(*classification, probes.final_path)};
}

std::uint8_t uninstaller_classification_value(const RegisteredUninstallerPinResult& pin) noexcept {
    if (pin) return kUninstallerNotRefused;
    // A refusal yields the reason's enum value, from 0 to 10.
    return static_cast<std::uint8_t>(pin.error().reason);
}

}  // namespace sorrelbay::platform::native_uninstall
