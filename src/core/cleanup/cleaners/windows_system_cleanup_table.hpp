#pragma once

// The seven Windows system cleanups as the registry and the Windows system cleaner both read them:
// each rule identifier with its kind index and whether its placeholder row is recommended.

#include <array>
#include <cstdint>
#include <string_view>

namespace sorrelbay::core::cleanup {

struct WindowsSystemCleanupEntry {
    std::uint8_t kind;
    std::string_view rule_id;
    bool recommended_selected;
};

inline constexpr std::array<WindowsSystemCleanupEntry, 7> kWindowsSystemCleanups{{
    {0, "special.windows-recycle-bin", false},
    {1, "special.windows-system-logs", true},
    {2, "special.windows-internet-cache", true},
    {3, "special.windows-delivery-optimization", true},
    {4, "special.windows-defender-cache", true},
    {5, "special.windows-update-cleanup", false},
    {6, "special.windows-previous-installations", false},
}};

// The entry of a rule identifier (exact, case-sensitive), or none.
constexpr const WindowsSystemCleanupEntry* find_windows_system_cleanup(std::string_view rule_id) noexcept {
    for (const auto& entry : kWindowsSystemCleanups) {
        if (entry.rule_id == rule_id) return &entry;
    }
    return nullptr;
}

constexpr bool is_windows_system_cleanup_rule_id(std::string_view rule_id) noexcept {
    return find_windows_system_cleanup(rule_id) != nullptr;
}

// The recycle bin deletes; the other six run a command.
constexpr bool rule_id_is_not_recycle_bin(std::string_view rule_id) noexcept {
    return rule_id != "special.windows-recycle-bin";
}

}  // namespace sorrelbay::core::cleanup
