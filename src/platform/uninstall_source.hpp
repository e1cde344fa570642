#pragma once

// How uninstall registrations that reach one inventory key through several registry views agree
// or conflict, and which scope a registration's source gives its key.

#include <cstdint>

#include "platform/contracts/applications.hpp"

namespace sorrelbay::platform {

// The record's classification when a registration was refused for disagreeing with another one.
inline constexpr std::uint8_t kRegistrationConflict = 10;

// The scope of the inventory key: the view's for no source, the product's for a Windows Installer
// product, the registration's own for a registered command, the machine for Chocolatey.
RegistryScope source_scope(const ApplicationSource& source, RegistryScope view_scope) noexcept;

// Size, both file times (absent equals only absent), volume serial number and file index; the
// canonical path is compared apart from this.
bool executable_identities_equal(const PinnedExecutable& a, const PinnedExecutable& b) noexcept;

// Same variant and the same facts: a Windows Installer product by code, scope and size; a
// registered command by key name (byte-exact), scope, view, kind, digest and size; Chocolatey by
// every field, paths component by component.
bool application_sources_equal(const ApplicationSource& a, const ApplicationSource& b);

enum class SourceMerge : std::uint8_t {
    Keep,      // the existing source stands
    Take,      // the existing record had none and takes the new one
    Conflict,  // the two disagree: neither stands
};

// Both registered with key names equal but for ASCII case, one scope, kind and digest agree, even
// across views and sizes; any other pair of two present, unequal sources conflicts.
SourceMerge merge_application_sources(const ApplicationSource& existing, const ApplicationSource& incoming);

}  // namespace sorrelbay::platform
