#pragma once

// The mount table of this process, read from /proc/self/mountinfo (linux build only).

#include <vector>

#include "base/result.hpp"
#include "base/io_error.hpp"
#include "platform/mount_table.hpp"

namespace sorrelbay::platform::posix {

Result<std::vector<MountEntry>, IoError> read_mount_table();

}  // namespace sorrelbay::platform::posix
