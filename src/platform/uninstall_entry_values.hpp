#pragma once

// The values of an application record derived from the texts of one uninstall registration: its
// install date, install location, icon, identifiers and the Steam application it stands for.
// Pure text rules; the registry reads and file checks around them are the uninstall view's.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorrelbay::platform {

// "YYYYMMDD" (blanks around allowed) of a real date from 1970-01-01 on: midnight UTC of that day in
// milliseconds since the epoch.
std::optional<std::uint64_t> parse_install_date(std::string_view text);

// The trimmed location, with one pair of surrounding double quotes removed (and trimmed again);
// none when empty or when an opening quote is not closed at the end.
std::optional<std::string> install_location_text(std::string_view value);

// The icon file of a DisplayIcon value: the text inside leading double quotes (what follows the
// closing quote ignored), or the text before a last comma followed by a 32-bit integer, or the
// whole text; trimmed, none when empty or when the opening quote is not closed.
std::optional<std::string> display_icon_text(std::string_view value);

// Whether the path's final component has the extension "exe" (ASCII case ignored).
bool has_exe_extension(std::string_view path);

// The subkey name, the display name, "windows-registry/" + scope + "/" + subkey, and with a
// publisher "publisher/display name"; sorted by their ASCII-lower-cased bytes, and each one equal
// (ASCII case ignored) to the one before it dropped.
std::vector<std::string> registration_identifiers(std::string_view subkey_name, std::string_view display_name,
                                                  std::string_view source_scope,
                                                  const std::optional<std::string>& publisher);

// The digits of a subkey named "Steam App " followed by one or more ASCII digits and nothing else.
std::optional<std::string> steam_application_of_subkey(std::string_view subkey_name);

// A subkey name that is a braced GUID: 38 bytes, "{" and "}" around, "-" at 9, 14, 19 and 24, and
// hexadecimal digits everywhere else.
bool is_product_code_subkey(std::string_view subkey_name);

}  // namespace sorrelbay::platform
