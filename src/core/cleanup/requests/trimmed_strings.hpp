#pragma once

// Copies of texts with Unicode white space removed at both ends (the file-name patterns of a custom
// rule); same count and order, a text of white space only becomes empty.

#include <string>
#include <vector>

namespace sorrelbay::core::cleanup {

std::vector<std::string> collect_trimmed_strings(const std::vector<std::string>& texts);

}  // namespace sorrelbay::core::cleanup
