#pragma once

// The owner of a directory stream, a UniqueHandle over closedir. Descriptors have posix::UniqueFd.

#include <dirent.h>

#include "platform/unique_handle.hpp"

namespace sorrelbay::platform::posix {

struct DirectoryStreamTraits {
    using value_type = DIR*;
    static DIR* invalid() noexcept { return nullptr; }
    static bool is_valid(DIR* dir) noexcept { return dir != nullptr; }
    static void close(DIR* dir) noexcept { ::closedir(dir); }
};
// Closing the stream closes the descriptor it was opened on.
using UniqueDirectoryStream = UniqueHandle<DirectoryStreamTraits>;

}  // namespace sorrelbay::platform::posix
