#pragma once

// The human report of a scan: heading, summary, one block per rule group, the warning about rules
// that could not be inspected, and the summary again.

#include <string>

#include "core/cleanup/contract/scan_result.hpp"

namespace sorrelbay::cli {

// Lines joined by single line feeds, no line feed at the end. Colour sequences only when
// use_color. Text that came from the file system (sampled paths) is written with its control
// characters escaped, so a file name cannot drive the terminal.
std::string render_scan_report(const core::cleanup::CleanupScanResult& scan, bool use_color, bool details,
                               bool include_full_paths);

}  // namespace sorrelbay::cli
