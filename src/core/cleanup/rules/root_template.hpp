#pragma once

// Root templates: one controlled variable, then plain segments separated by "/".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cleanup/rules/source_enums.hpp"
#include "base/result.hpp"

namespace sorrelbay::core::cleanup::rules {

enum class ControlledVariable : std::uint8_t {
    Home = 0,
    Temp = 1,
    LocalAppData = 2,
    RoamingAppData = 3,
    SystemRoot = 4,
    ProgramFiles = 5,
    ProgramData = 6,
    UserLibrary = 7,
    ApplicationSupport = 8,
    DarwinUserCache = 9,
};

inline constexpr std::array<std::string_view, 10> kControlledVariableNames{
    "home",         "temp",         "local_app_data", "roaming_app_data",    "system_root",
    "program_files", "program_data", "user_library",   "application_support", "darwin_user_cache"};

inline constexpr std::size_t kMaxRootTemplateBytes = 1024;
inline constexpr std::size_t kMaxRootTemplateSegments = 32;

std::string_view controlled_variable_name(ControlledVariable variable) noexcept;
std::optional<ControlledVariable> controlled_variable_from_name(std::string_view name) noexcept;

// Whether rules of `platform` may use the variable.
bool controlled_variable_available_on(ControlledVariable variable, SourcePlatform platform) noexcept;

struct CheckedRootTemplate {
    ControlledVariable variable = ControlledVariable::Home;
    std::vector<std::string> segments;

    friend bool operator==(const CheckedRootTemplate&, const CheckedRootTemplate&) = default;
};

// The error is one of five complete messages, passed on unchanged by every caller.
Result<CheckedRootTemplate, std::string> parse_root_template(std::string_view text);

}  // namespace sorrelbay::core::cleanup::rules
