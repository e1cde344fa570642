#pragma once

// What the package managers of the machine report: one fact per package found by Scoop, Steam,
// Chocolatey or winget, the sources found, and whether the picture is complete.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/contracts/applications.hpp"

namespace sorrelbay::platform {

struct PackageSourceFact {
    PackageSourceKind source = PackageSourceKind::Winget;
    // Within its source: "current-user:git" (Scoop), an application id (Steam), a package name
    // (Chocolatey), a package identifier (winget).
    std::string identifier;
    std::string name;
    std::optional<std::string> version;
    std::optional<std::filesystem::path> location;  // the installed package's directory
    std::optional<std::uint64_t> modified_ms;       // milliseconds since the Unix epoch
    std::uint64_t size_bytes = 0;
    // What removing the package through its manager needs: a Scoop or Chocolatey source, or none.
    ApplicationSource uninstall_target;
    // Whether the inventory may list the package as an application of its own.
    bool surfaced = false;
};

inline constexpr const char* kSourceScoop = "scoop";
inline constexpr const char* kSourceSteam = "steam";
inline constexpr const char* kSourceChocolatey = "chocolatey";
inline constexpr const char* kSourceWinget = "winget";

struct PackageSourceInventory {
    std::vector<PackageSourceFact> facts;  // Scoop, then Steam, Chocolatey and winget facts
    // The sources found, each once, in that fixed order.
    std::vector<std::string> detected_sources;
    bool complete = false;

    void detect(const char* source) {
        for (const auto& present : detected_sources) {
            if (present == source) return;
        }
        detected_sources.emplace_back(source);
    }
};

// Each phase stops at this many entries or packages, keeps what it has and clears `complete`.
inline constexpr std::uint64_t kPackageSourceEntryLimit = 10000;

}  // namespace sorrelbay::platform
