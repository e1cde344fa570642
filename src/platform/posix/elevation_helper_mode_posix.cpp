#include "platform/elevation/helper_mode.hpp"

namespace sorrelbay::platform::elevation {

// Nothing here needs elevation; the flags are refused without doing anything.
int run_helper_mode(const std::vector<std::string>&) { return 3; }

}  // namespace sorrelbay::platform::elevation
