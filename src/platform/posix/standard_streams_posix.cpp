#include "platform/standard_streams.hpp"

namespace sorrelbay::platform {

// POSIX streams carry bytes unchanged already.
void use_binary_standard_streams() noexcept {}

}  // namespace sorrelbay::platform
