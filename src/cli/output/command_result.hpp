#pragma once

// A finished command's outcome as the renderers receive it.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace sorrelbay::cli {

struct CommandResult {
    std::string command;  // "clean.scan" or "clean.apply"
    // The machine payload. Plain nlohmann::json keeps object members in byte order of their keys,
    // which is the order every machine output is written in.
    nlohmann::json data;
    std::string human_text;  // the renderer adds one line feed
    std::uint8_t exit_code = 0;
};

}  // namespace sorrelbay::cli
