#pragma once

// Small conversions the core shares among subsystems: names filtered against running processes,
// and text lists to paths.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sorrelbay::core {

// Keeps a copy of each name, in order, for which the running-process index answers true
// (`executable_name_in_process_index` of the inventory). Duplicates stay duplicates.
std::vector<std::string> collect_running_process_names(
    const std::vector<std::string>& executable_names,
    const std::function<bool(std::string_view executable_name)>& is_running);

// One path per text, in order, made from the UTF-8 text without any normalisation.
std::vector<std::filesystem::path> collect_paths_from_strings(const std::vector<std::string>& texts);

}  // namespace sorrelbay::core
