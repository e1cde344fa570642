#pragma once

// The raw reparse data of an entry, read through a handle to the entry itself (the reparse point
// is not followed).

#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/result.hpp"
#include "base/io_error.hpp"

namespace sorrelbay::platform::win {

// At most 16384 bytes, as the query returned them. `desired_access` is the CreateFileW access
// (0 reads no file data at all); `directories` adds backup semantics so junctions open too.
Result<std::vector<std::uint8_t>, IoError> read_reparse_data(const std::filesystem::path& path,
                                                            std::uint32_t desired_access, bool directories);

}  // namespace sorrelbay::platform::win
