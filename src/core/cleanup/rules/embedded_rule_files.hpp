#pragma once

#include <span>
#include <string_view>

namespace sorrelbay::core::cleanup::rules {

// One rule file compiled into the program: its catalog path ("windows/system/system.user-temp.toml")
// and its TOML text.
struct EmbeddedRuleFile {
    std::string_view path;
    std::string_view text;
};

// Every declarative rule file of every platform, in ascending byte order of path. Fixed at build
// time; the program never reads rule files from disk.
std::span<const EmbeddedRuleFile> embedded_rule_files() noexcept;

}  // namespace sorrelbay::core::cleanup::rules
