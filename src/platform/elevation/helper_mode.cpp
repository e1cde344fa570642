/*
 * Recognises a helper-mode launch of our executable: the first argument after the executable must
 * equal one of the two helper flags.
 */
#include "platform/elevation/helper_mode.hpp"

#include "platform/elevation/elevation_identity.hpp"
#include "platform/elevation/helper_requests.hpp"

namespace sorrelbay::platform::elevation {

bool is_helper_mode_request(const std::vector<std::string>& args) {
    return args.size() >= 2 && (args[1] == kElevationHelperFlag || args[1] == kDiskCleanupHelperFlag);
}

}  // namespace sorrelbay::platform::elevation
