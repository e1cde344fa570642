/*
 * Expands %name% references one variable at a time, finding them case-insensitively through an
 * ASCII-lowercased copy of the text. The one-argument form uses the process environment.
 */
#include "platform/environment_expansion.hpp"

#include "base/text_rules.hpp"

namespace sorrelbay::platform {

std::string expand_environment_variables(std::string_view text, std::span<const EnvironmentVariable> variables) {
    std::string current(text);
    for (const auto& variable : variables) {
        // Appended rather than `"%" + ...`: g++ 12 at -O3 warns falsely (-Wrestrict) on that form.
        std::string pattern(1, '%');
        pattern += util::ascii_lowercase(variable.name);
        pattern += '%';
        // Positions found in the folded copy are used to slice current, which works because ASCII
        // lowercasing keeps every byte in place; for example "A%Temp%B" with TEMP=x yields "AxB".
        const std::string folded = util::ascii_lowercase(current);
        std::size_t found = folded.find(pattern);
        if (found == std::string::npos) continue;
        std::string expanded;
        std::size_t from = 0;
        while (found != std::string::npos) {
            expanded.append(current, from, found - from);
            expanded += variable.value;
            from = found + pattern.size();
            found = folded.find(pattern, from);
        }
        expanded.append(current, from, std::string::npos);
        current = std::move(expanded);
    }
    return current;
}

std::string expand_environment_variables(std::string_view text) {
    return expand_environment_variables(text, current_environment_variables());
}

}  // namespace sorrelbay::platform
