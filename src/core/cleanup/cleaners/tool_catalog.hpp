#pragma once

// What the command-backed cleaners ask of the application catalog: the executable of a tool, and
// whether the catalog can vouch that a tool it does not list is really absent.

#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "platform/command/file_identity.hpp"

namespace sorrelbay::core::applications {
struct ApplicationInventory;
}  // namespace sorrelbay::core::applications

namespace sorrelbay::core::cleanup {

// The executable of a looked-up tool, pinned by its file identity.
using PinnedExecutable = platform::FileIdentity;

class ToolCatalog {
public:
    virtual ~ToolCatalog() = default;
    // The first of the names, in list order, that the catalog lists a tool for.
    virtual std::optional<PinnedExecutable> find_tool_executable(std::span<const std::string_view> names) const = 0;
    // True only when both the tool list and the system capture are complete.
    virtual bool tool_list_complete() const = 0;
};

// A catalog that looks tools up on PATH when asked; whether absence is vouched for is given.
class SearchPathToolCatalog final : public ToolCatalog {
public:
    explicit SearchPathToolCatalog(bool complete) noexcept : complete_(complete) {}
    std::optional<PinnedExecutable> find_tool_executable(std::span<const std::string_view> names) const override;
    bool tool_list_complete() const override { return complete_; }

private:
    bool complete_;
};

// The search-path catalog that stands for an application catalog: absence is vouched for only when
// its tool list and its system capture are both complete.
std::shared_ptr<const ToolCatalog> search_path_tool_catalog(const applications::ApplicationInventory& catalog);

}  // namespace sorrelbay::core::cleanup
