#pragma once

// Comparison of secrets (session and reply tokens) whose running time does not depend on where the
// texts first differ.

#include <string_view>

namespace sorrelbay::util {

// True when both texts have the same length and the same bytes. The length is not secret; every
// byte of equal-length texts is looked at.
bool constant_time_equal(std::string_view a, std::string_view b) noexcept;

}  // namespace sorrelbay::util
