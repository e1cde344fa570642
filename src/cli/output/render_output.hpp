#pragma once

// The final report of a process: a command result or an error, in the chosen output format,
// written through the caller's writer.

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/command_line.hpp"
#include "cli/output/command_result.hpp"
#include "cli/output/output_stream.hpp"
#include "base/result.hpp"

namespace sorrelbay::cli {

inline constexpr std::string_view kEnvelopeSchemaVersion = "1.0";
inline constexpr std::string_view kErrorReportPrefix = "SorrelBay CLI failed: ";

// Writes the result and gives the exit code it carries, or the failure message when the JSON
// text cannot be made ("failed to serialize JSON output: ...", or JSONL); nothing is written
// then. Paths in `data` are shortened first unless include_full_paths.
Result<std::uint8_t, std::string> render_command_result(CommandResult result, OutputFormat format,
                                                        bool include_full_paths, const StreamWriter& write);

void render_cli_error(std::string_view message, OutputFormat format, std::uint8_t exit_code,
                      const StreamWriter& write);

// The JSON text forms of machine output: indented by two spaces, or compact. Invalid UTF-8 in
// a text becomes U+FFFD, so a finished operation's result is never lost to one bad name.
std::string dump_indented_json(const nlohmann::json& value);
std::string dump_compact_json(const nlohmann::json& value);

}  // namespace sorrelbay::cli
