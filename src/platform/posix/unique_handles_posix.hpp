#pragma once

// The owners of POSIX handles, one UniqueHandle per kind of close.

#include <dirent.h>
#include <unistd.h>

#include "platform/unique_handle.hpp"

namespace sorrelbay::platform::posix {

// A file descriptor.
struct FileDescriptorTraits {
    using value_type = int;
    static int invalid() noexcept { return -1; }
    static bool is_valid(int fd) noexcept { return fd >= 0; }
    static void close(int fd) noexcept { ::close(fd); }
};
using UniqueFd = UniqueHandle<FileDescriptorTraits>;

struct DirectoryStreamTraits {
    using value_type = DIR*;
    static DIR* invalid() noexcept { return nullptr; }
    static bool is_valid(DIR* dir) noexcept { return dir != nullptr; }
    static void close(DIR* dir) noexcept { ::closedir(dir); }
};
// Closing the stream closes the descriptor it was opened on.
using UniqueDirectoryStream = UniqueHandle<DirectoryStreamTraits>;

}  // namespace sorrelbay::platform::posix
