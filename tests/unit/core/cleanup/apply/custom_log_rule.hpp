#pragma once

// A user rule that takes the "*.log" files below one directory, for tests that run custom rules.

#include <filesystem>
#include <string>

#include "core/cleanup/rules/custom_rule.hpp"

namespace sorrelbay::core::cleanup {

inline CustomCleanupRule custom_log_rule(std::string id, const std::filesystem::path& dir) {
    CustomCleanupRule rule;
    rule.identifier = std::move(id);
    rule.name = "Logs";
    rule.directories = {dir.string()};
    rule.filename_patterns = {"*.log"};
    return rule;
}

}  // namespace sorrelbay::core::cleanup
