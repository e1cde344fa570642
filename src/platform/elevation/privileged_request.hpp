#pragma once

// The operation a launch line asks the elevated helper to run, and its JSON form. Only the
// disk-cleanup capability is ever sent by this program; the others keep their exact written form
// because the helper's message format has them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.hpp"

namespace sorrelbay::platform::elevation {

struct MaintenanceRequest {
    std::uint16_t port = 0;
    std::string token;
};

struct SettingsRequest {
    std::filesystem::path request;
    std::filesystem::path response;
    std::string digest;
};

struct StartupRequest {
    std::filesystem::path request;
    std::filesystem::path response;
};

struct DiskCleanupRequest {
    bool execute = false;
    std::uint16_t port = 0;
    std::string token;
    std::uint32_t parent_pid = 0;
};

struct RegistrationRemovalRequest {
    std::string id;
    std::string digest;
};

struct MsiUninstall {
    std::string product_code;
};

struct RegisteredUninstall {
    std::string key_name;
    bool registry32 = false;
    std::string digest;
};

struct ChocolateyUninstall {
    std::string package_name;
    std::filesystem::path install_root;
    std::string marker_digest;
    std::string executable_digest;
};

struct UninstallRequest {
    std::variant<MsiUninstall, RegisteredUninstall, ChocolateyUninstall> kind;
};

// In declaration order; the index is the capability.
using PrivilegedRequest = std::variant<MaintenanceRequest, SettingsRequest, StartupRequest, DiskCleanupRequest,
                                       RegistrationRemovalRequest, UninstallRequest>;

inline constexpr std::string_view kInvalidRequestPathMessage = "path contains invalid UTF-8 characters";

// The value of the "capability" member ("diskCleanup", ...).
std::string_view privileged_capability_word(const PrivilegedRequest& request) noexcept;
// The capability's name in log events ("disk_cleanup", "system_settings", ...).
std::string_view privileged_capability_log_name(const PrivilegedRequest& request) noexcept;

// Appends the request's compact JSON object to `out`. A path that is not valid Unicode fails with
// kInvalidRequestPathMessage; what was appended is then to be discarded with the line.
Result<void, std::string> serialize_privileged_request(std::string& out, const PrivilegedRequest& request);

// A path as request text: its UTF-8 form, none when it holds an unpaired surrogate (windows) or
// bytes that are not UTF-8 (linux).
std::optional<std::string> request_path_text(const std::filesystem::path& path);

}  // namespace sorrelbay::platform::elevation
