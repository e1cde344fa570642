/*
 * Turns a root template into an absolute path. The template is parsed, its controlled variable is
 * resolved through a RootEnvironment of callbacks, and each segment is appended as UTF-8. The
 * environment's platform, not the build's, decides which variables exist. Home reads USERPROFILE
 * on Windows, and elsewhere HOME, then the account database. Temp comes from the
 * temporary-directory callback, and five Windows variables map to environment variables. A missing
 * callback acts as an unset value.
 */
#include "core/cleanup/rules/root_resolution.hpp"

#include "platform/environment_paths.hpp"

namespace sorrelbay::core::cleanup::rules {

namespace {

constexpr std::string_view kHomeFailure = "failed to resolve the current user's home directory";

std::string_view platform_display_name(SourcePlatform platform) noexcept {
    switch (platform) {
        case SourcePlatform::Windows: return "Windows";
        case SourcePlatform::Linux: return "Linux";
        case SourcePlatform::Macos: return "macOS";
    }
    // Reached only for a value outside the listed enumerators.
    return "Windows";
}

std::optional<std::filesystem::path> read_variable(const RootEnvironment& environment, std::string_view name) {
    return environment.variable ? environment.variable(name) : std::nullopt;
}

std::optional<std::filesystem::path> absolute_value(const std::optional<std::filesystem::path>& value) {
    // Only a non-empty absolute value counts, so HOME=relative/dir is treated like an unset
    // variable.
    if (value && !value->empty() && value->is_absolute()) return value;
    return std::nullopt;
}

Result<std::filesystem::path, std::string> resolve_home(const RootEnvironment& environment) {
    if (environment.platform == SourcePlatform::Windows) {
        // Windows has no fallback: an unset or relative USERPROFILE fails.
        if (auto home = absolute_value(read_variable(environment, "USERPROFILE"))) return *home;
        return Unexpected(std::string(kHomeFailure));
    }
    // HOME when it is set at all; the password database only when it is not (or empty).
    auto home = read_variable(environment, "HOME");
    if (!home || home->empty()) {
        home = environment.account_home_directory ? environment.account_home_directory() : std::nullopt;
    }
    // A non-empty relative HOME fails here rather than falling back, because the database is
    // consulted only when HOME is unset or empty.
    if (auto absolute = absolute_value(home)) return *absolute;
    return Unexpected(std::string(kHomeFailure));
}

// The environment variable behind a Windows system variable, or none for the variables that only
// macOS rules may use.
std::optional<std::string_view> windows_variable_name(ControlledVariable variable) noexcept {
    switch (variable) {
        case ControlledVariable::LocalAppData: return "LOCALAPPDATA";
        case ControlledVariable::RoamingAppData: return "APPDATA";
        case ControlledVariable::SystemRoot: return "SystemRoot";
        case ControlledVariable::ProgramFiles: return "ProgramFiles";
        case ControlledVariable::ProgramData: return "PROGRAMDATA";
        default: return std::nullopt;
    }
}

Result<std::filesystem::path, std::string> variable_base(const RootEnvironment& environment,
                                                         ControlledVariable variable) {
    // Home and Temp resolve on every platform. The five Windows names are consulted only when the
    // platform is Windows, so ${LocalAppData} on Linux gives the not-available message. Every
    // other variable gives that message on any platform.
    switch (variable) {
        case ControlledVariable::Home: return resolve_home(environment);
        case ControlledVariable::Temp:
            // An environment without the query gives an empty path, which validation refuses.
            return environment.temporary_directory ? environment.temporary_directory() : std::filesystem::path();
        default: break;
    }
    if (environment.platform == SourcePlatform::Windows) {
        if (const auto name = windows_variable_name(variable)) return read_controlled_path_variable(environment, *name);
    }
    return Unexpected("variable ${" + std::string(controlled_variable_name(variable)) + "} is not available on " +
                      std::string(platform_display_name(environment.platform)));
}

}  // namespace

RootEnvironment process_root_environment(SourcePlatform platform) {
    RootEnvironment environment;
    environment.platform = platform;
    // The callbacks read this process's system, so the platform argument changes only which
    // variables resolve, not where their values come from.
    environment.variable = [](std::string_view name) { return platform::read_environment_path(name); };
    environment.temporary_directory = [] { return platform::temporary_directory(); };
    environment.account_home_directory = [] { return platform::account_home_directory(); };
    return environment;
}

std::filesystem::path path_from_utf8(std::string_view text) {
    // The bytes are copied into a u8string so the path decodes them as UTF-8, whatever the
    // target's narrow encoding.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

Result<std::filesystem::path, std::string> read_controlled_path_variable(const RootEnvironment& environment,
                                                                        std::string_view name) {
    if (auto value = absolute_value(read_variable(environment, name))) return *value;
    return Unexpected("failed to resolve controlled system path variable " + std::string(name));
}

Result<std::filesystem::path, std::string> resolve_root_template(const RootEnvironment& environment,
                                                                std::string_view template_text) {
    // Parser errors pass through unchanged. Segments are appended in template order, so a Home
    // template with segments .cache and pip resolves under HOME=/home/a to /home/a/.cache/pip.
    auto checked = parse_root_template(template_text);
    if (!checked) return Unexpected(std::move(checked).error());
    auto base = variable_base(environment, checked->variable);
    // Returns the failed Result as it is, carrying the variable's message.
    if (!base) return base;
    std::filesystem::path resolved = std::move(base).value();
    for (const auto& segment : checked->segments) resolved /= path_from_utf8(segment);
    return resolved;
}

}  // namespace sorrelbay::core::cleanup::rules
