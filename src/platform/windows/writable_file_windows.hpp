#pragma once

#include <windows.h>

#include "platform/durable_file.hpp"

namespace sorrelbay::platform {

// The system handle a writable file holds.
inline HANDLE handle_of(const WritableFile& file) { return reinterpret_cast<HANDLE>(file.native()); }

}  // namespace sorrelbay::platform
