/*
 * Writes the final report. A command result or an error becomes plain text, an indented JSON
 * envelope, or a compact JSONL line tagged with a type. Both dump helpers call
 * core::cleanup::dump_json_value, with indent 2 or with its default.
 */
#include "cli/output/render_output.hpp"

#include <exception>

#include "cli/output/redact_output_paths.hpp"
#include "core/cleanup/requests/json_fields.hpp"

namespace sorrelbay::cli {

std::string dump_indented_json(const nlohmann::json& value) { return core::cleanup::dump_json_value(value, 2); }

std::string dump_compact_json(const nlohmann::json& value) { return core::cleanup::dump_json_value(value); }

Result<std::uint8_t, std::string> render_command_result(CommandResult result, OutputFormat format,
                                                        bool include_full_paths, const StreamWriter& write) {
    // Redaction runs before the format is checked, on the result this function owns by value.
    if (!include_full_paths) redact_output_paths(result.data, std::nullopt);

    if (format == OutputFormat::Human) {
        // Human output ignores data entirely; only human_text is written, followed by one line
        // feed.
        write(OutputStream::Stdout, result.human_text + "\n");
        return result.exit_code;
    }

    const bool lines = format == OutputFormat::Jsonl;
    std::string text;
    try {
        // Plain nlohmann::json sorts object keys, so the text reads command, data, schemaVersion,
        // then type, whatever the assignment order.
        nlohmann::json envelope = nlohmann::json::object();
        envelope["schemaVersion"] = kEnvelopeSchemaVersion;
        envelope["command"] = result.command;
        envelope["data"] = std::move(result.data);
        if (lines) envelope["type"] = "result";
        text = lines ? dump_compact_json(envelope) : dump_indented_json(envelope);
    } catch (const std::exception& error) {
        return Unexpected(std::string(lines ? "failed to serialize JSONL output: " : "failed to serialize JSON output: ") +
                          error.what());
    }
    text.push_back('\n');
    write(OutputStream::Stdout, text);
    return result.exit_code;
}

void render_cli_error(std::string_view message, OutputFormat format, std::uint8_t exit_code,
                      const StreamWriter& write) {
    if (format == OutputFormat::Human) {
        std::string text(kErrorReportPrefix);
        text.append(message);
        text.push_back('\n');
        write(OutputStream::Stderr, text);
        return;
    }
    nlohmann::json envelope = nlohmann::json::object();
    envelope["schemaVersion"] = kEnvelopeSchemaVersion;
    // The error object carries exit_code as a number beside the message. Human format instead
    // writes only the prefixed message, to stderr.
    envelope["error"] = nlohmann::json::object({{"code", exit_code}, {"message", std::string(message)}});
    if (format == OutputFormat::Jsonl) envelope["type"] = "error";
    // Compact in both machine formats: a caller reads one line either way.
    write(OutputStream::Stdout, dump_compact_json(envelope) + "\n");
}

}  // namespace sorrelbay::cli
