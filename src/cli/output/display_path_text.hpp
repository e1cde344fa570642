#pragma once

// The display form of a path text as machine output, progress and the report write it: a
// verbatim prefix removed ("\\?\UNC\" becomes "\\", otherwise "\\?\" is dropped), then cut to
// 8192 characters with "…[truncated]" appended. Works on text, so it serves path values that
// already arrived as JSON strings.

#include <string>
#include <string_view>

namespace sorrelbay::cli {

std::string display_path_text(std::string_view path_text);

}  // namespace sorrelbay::cli
