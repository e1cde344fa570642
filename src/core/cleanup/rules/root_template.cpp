/*
 * Maps the controlled path variables to and from their names, tells which platforms offer each
 * one, and parses a root template into a checked variable plus plain path segments. Both name
 * conversions treat an enumerator's numeric value as its position in kControlledVariableNames, so
 * the enum and the table must keep the same order. parse_root_template checks the whole text, then
 * the leading ${name}, then the remainder, then each segment, and returns at the first failure
 * with a message quoting the input.
 */
#include "core/cleanup/rules/root_template.hpp"

#include "base/text_rules.hpp"

namespace sorrelbay::core::cleanup::rules {

std::string_view controlled_variable_name(ControlledVariable variable) noexcept {
    // Precondition: the value must be one of the declared enumerators, because it is used directly
    // as the table index.
    return kControlledVariableNames[static_cast<std::size_t>(variable)];
}

std::optional<ControlledVariable> controlled_variable_from_name(std::string_view name) noexcept {
    // Linear, case-sensitive scan, so "Home" does not match "home"; an unknown name gives nullopt.
    for (std::size_t i = 0; i < kControlledVariableNames.size(); ++i) {
        if (kControlledVariableNames[i] == name) return static_cast<ControlledVariable>(i);
    }
    return std::nullopt;
}

bool controlled_variable_available_on(ControlledVariable variable, SourcePlatform platform) noexcept {
    // Home and Temp are offered everywhere, SystemRoot on Windows and macOS, and each remaining
    // group on a single platform.
    switch (variable) {
        case ControlledVariable::Home:
        case ControlledVariable::Temp:
            return true;
        case ControlledVariable::LocalAppData:
        case ControlledVariable::RoamingAppData:
        case ControlledVariable::ProgramFiles:
        case ControlledVariable::ProgramData:
            return platform == SourcePlatform::Windows;
        case ControlledVariable::SystemRoot:
            return platform == SourcePlatform::Windows || platform == SourcePlatform::Macos;
        case ControlledVariable::UserLibrary:
        case ControlledVariable::ApplicationSupport:
        case ControlledVariable::DarwinUserCache:
            return platform == SourcePlatform::Macos;
    }
    // Reached only for a value outside the declared enumerators.
    return false;
}

Result<CheckedRootTemplate, std::string> parse_root_template(std::string_view text) {
    const std::string shown(text);
    if (text.empty() || text.size() > kMaxRootTemplateBytes || util::starts_with_white_space(text) ||
        util::ends_with_white_space(text) || text.find('\\') != std::string_view::npos ||
        text.find('\0') != std::string_view::npos) {
        return Unexpected("root templates must use `/` separators: " + shown);
    }
    // Example: "${home}/x" has close 6, which gives the name "home" and the rest "/x". "${}" has
    // close 2 and an empty name, which then fails the lookup.
    const std::size_t close = text.find('}');
    if (!text.starts_with("${") || close == std::string_view::npos || close < 2) {
        return Unexpected("root templates must start with a controlled variable: " + shown);
    }
    const std::string_view name = text.substr(2, close - 2);
    const auto variable = controlled_variable_from_name(name);
    if (!variable) return Unexpected("root template uses an unauthorized variable: " + std::string(name));

    const std::string_view rest = text.substr(close + 1);
    // The remainder must be empty or start with '/', and it may hold neither a second variable nor
    // an empty "//" segment. For example, "${home}x" fails here.
    if (rest.find("${") != std::string_view::npos || rest.find("//") != std::string_view::npos ||
        (!rest.empty() && rest.front() != '/')) {
        return Unexpected("root templates may contain only one leading variable: " + shown);
    }
    CheckedRootTemplate checked;
    checked.variable = *variable;
    // A bare variable such as "${temp}" is accepted with no segments.
    if (rest.empty()) return checked;

    const std::string invalid_segment = "root template contains an invalid path segment: " + shown;
    if (text.back() == '/') return Unexpected(invalid_segment);
    std::string_view remaining = rest.substr(1);
    while (true) {
        const std::size_t slash = remaining.find('/');
        const std::string_view segment = remaining.substr(0, slash);
        // Checked before each push, so at most kMaxRootTemplateSegments segments are accepted and
        // one more fails.
        if (checked.segments.size() == kMaxRootTemplateSegments) return Unexpected(invalid_segment);
        // The earlier "//" and trailing-slash checks mean an empty segment cannot reach this
        // point. The other conditions refuse ".", "..", padded names, ':' and NUL.
        if (segment.empty() || segment == "." || segment == ".." || util::starts_with_white_space(segment) ||
            util::ends_with_white_space(segment) || segment.find(':') != std::string_view::npos ||
            segment.find('\0') != std::string_view::npos) {
            return Unexpected(invalid_segment);
        }
        checked.segments.emplace_back(segment);
        // Example: the rest "/a/b" leaves "a/b"; the loop emits "a", then "b" with slash at npos,
        // and stops.
        if (slash == std::string_view::npos) break;
        remaining = remaining.substr(slash + 1);
    }
    return checked;
}

}  // namespace sorrelbay::core::cleanup::rules
