#pragma once

// A user-authored cleanup rule as a request carries it into the core: a few directories, file-name
// patterns, and optional size and age limits. Only the record; its checks and its compile into a
// compiled rule live with the custom rules themselves.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sorrelbay::core::cleanup {

enum class ModificationAgeDirection : std::uint8_t { Older, Newer };

struct ModificationAge {
    ModificationAgeDirection direction = ModificationAgeDirection::Older;
    std::uint64_t days = 0;

    bool operator==(const ModificationAge&) const = default;
};

struct CustomCleanupRule {
    std::uint32_t schema_version = 1;
    std::string identifier;
    std::string name;
    std::vector<std::string> directories;
    std::vector<std::string> filename_patterns;
    std::optional<std::uint64_t> min_size_bytes;
    std::optional<std::uint64_t> max_size_bytes;
    std::optional<ModificationAge> modification_age;
    bool recursive = true;
    bool owns_directories = false;

    bool operator==(const CustomCleanupRule&) const = default;
};

}  // namespace sorrelbay::core::cleanup
