#pragma once

// An entry of a rule's walk as the rule's tests see it. The walk knows the entry's name, its depth
// below the walk's root and the root's child holding it without building anything; the whole path
// is built only for a test, a message or the progress that needs it, so an entry costs the same at
// any depth.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/lazy_path.hpp"
#include "core/cleanup/rules/compiled_matcher.hpp"

namespace sorrelbay::core::cleanup {

struct WalkedEntry {
    const std::filesystem::path& name;
    std::optional<std::uint64_t> depth;       // components below the root (1 for its children)
    const std::filesystem::path* top_name;    // the root's child holding it; none when unknown
    util::LazyPath& path;

    rules::EntryPlace place() const { return rules::EntryPlace{name, depth, path}; }
};

}  // namespace sorrelbay::core::cleanup
