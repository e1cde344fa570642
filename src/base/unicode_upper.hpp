#pragma once

// Full Unicode upper case of one code point, the same on both targets: some code points upper-case
// to more than one (ß becomes SS, ŉ becomes ʼN).

#include <string>

namespace sorrelbay::util {

// Appends the UTF-8 of the code point's full upper case to `out`.
void append_unicode_full_uppercase(std::string& out, char32_t cp);

}  // namespace sorrelbay::util
