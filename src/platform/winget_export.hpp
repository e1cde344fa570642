#pragma once

// The parts of a winget export file the package-source facts use, and its decoding entry point.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json_error.hpp"

namespace sorrelbay::core::applications {

struct WingetExportPackage {
    std::string package_identifier;
    std::optional<std::string> version;  // absent when missing or null
};

struct WingetExportSource {
    std::vector<WingetExportPackage> packages;
};

struct WingetExport {
    std::vector<WingetExportSource> sources;
};

// Decodes the file's bytes as they are (a byte-order mark is not whitespace and fails). Strings
// must be valid UTF-8; other members are skipped, but the 128th nesting level fails inside them
// too.
util::json::JsonResult<WingetExport> parse_winget_export(std::string_view bytes);

}  // namespace sorrelbay::core::applications
