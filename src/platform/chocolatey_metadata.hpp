#pragma once

// What Chocolatey's package layout tells the inventory: every package lives in a directory named
// by its identifier below the root's "lib", holding its specification ("<id>.nuspec") and often
// its archive ("<id>.nupkg"). From it come the dependencies a package declares, the package that
// owns an install location, and the uninstall target of a package.
//
// Package names come from outside (a registry value, choco's own output): one becomes a path
// component only when it is a plain package identifier.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/contracts/applications.hpp"
#include "platform/package_source_facts.hpp"

namespace sorrelbay::platform {

inline constexpr std::size_t kChocolateyNameLimit = 128;

// ASCII letters, digits, '.', '-' and '_'.
bool is_package_identifier_character(char c) noexcept;

// 1 to 128 identifier characters, and not "." or "..", which would step out of "lib".
bool is_chocolatey_package_name(std::string_view name) noexcept;

// The id attributes of the specification's dependency tags, in document order, ASCII-lower-cased.
std::vector<std::string> extract_nuspec_dependencies(std::string_view specification);

// Adds the dependencies that each Chocolatey fact's specification (at most 2 MiB, UTF-8) declares.
void read_chocolatey_nuspec_dependencies(const std::vector<PackageSourceFact>& facts, const std::filesystem::path& root,
                                         std::set<std::string>& dependencies);

// The package below whose directory under root\lib an uninstall registration's InstallSource
// lies, in lower case, when that directory holds "<name>.nuspec" or else "<name>.nupkg".
std::optional<std::string> chocolatey_package_from_install_source(std::string_view install_source,
                                                                  const std::optional<std::filesystem::path>& root);

// The source that removes the package through choco: a valid name other than "chocolatey" itself,
// with the marker of its specification file.
std::optional<ChocolateyApplicationSource> build_chocolatey_uninstall_target(std::string_view name,
                                                                             const std::filesystem::path& root,
                                                                             const PinnedExecutable& executable,
                                                                             std::uint64_t estimated_size_bytes);

// The same with the root and choco.exe given, the latter pinned here; none when either is missing.
std::optional<ChocolateyApplicationSource> chocolatey_uninstall_target(
    std::string_view name, std::uint64_t estimated_size_bytes, const std::optional<std::filesystem::path>& root,
    const std::optional<std::filesystem::path>& executable);

}  // namespace sorrelbay::platform
