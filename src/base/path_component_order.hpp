#pragma once

// Path component order: two paths compare component by component, the first unequal pair
// deciding and a leading part coming first. Kinds order as prefix, root, ".", "..", name; names
// compare by their bytes, so letter case counts. Windows prefixes order by form (verbatim,
// verbatim UNC, verbatim drive, device, UNC, drive), then by content, with drive letters compared
// in upper case. Pure text, so both targets test the Windows rules.

#include <cstdint>
#include <string_view>

namespace sorrelbay::core {

enum class PathSyntax : std::uint8_t { Windows, Posix };

// Negative, zero or positive as `a` sorts before, with or after `b`.
int compare_path_components(std::string_view a, std::string_view b, PathSyntax syntax);

}  // namespace sorrelbay::core
