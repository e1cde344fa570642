#pragma once

// Small conversions the core shares among subsystems: names filtered against running processes,
// text lists to paths, paths to the wide form of the system's file calls, and a complete write.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/io_error.hpp"
#include "platform/contracts/platform_error.hpp"

namespace sorrelbay::core {

// Keeps a copy of each name, in order, for which the running-process index answers true
// (`executable_name_in_process_index` of the inventory). Duplicates stay duplicates.
std::vector<std::string> collect_running_process_names(
    const std::vector<std::string>& executable_names,
    const std::function<bool(std::string_view executable_name)>& is_running);

// One path per text, in order, made from the UTF-8 text without any normalisation.
std::vector<std::filesystem::path> collect_paths_from_strings(const std::vector<std::string>& texts);

// The path's UTF-16 units followed by one 0 unit. A path with an interior NUL is refused: the
// system call would act on the shorter path before the NUL.
Result<std::u16string, platform::PlatformError> to_wide_nul_terminated(const std::filesystem::path& path);

// One write call of an open file: the number of bytes it accepted, or its error.
using WriteSome = std::function<Result<std::size_t, platform::IoError>(std::span<const std::uint8_t>)>;

// Writes until every byte is written. An interrupted write is repeated; a write that accepts no
// bytes fails with "failed to write whole buffer"; any other failure is returned unchanged.
Result<void, platform::IoError> write_all_to_file(const WriteSome& write_some, std::span<const std::uint8_t> bytes);

}  // namespace sorrelbay::core
