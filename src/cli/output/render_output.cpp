#include "cli/output/render_output.hpp"

#include <exception>

#include "cli/output/redact_output_paths.hpp"

namespace sorrelbay::cli {

std::string dump_indented_json(const nlohmann::json& value) {
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string dump_compact_json(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<RenderedOutput, std::string> format_command_result(CommandResult& result, OutputFormat format,
                                                          bool include_full_paths) {
    if (!include_full_paths) redact_output_paths(result.data, std::nullopt);

    if (format == OutputFormat::Human) {
        return RenderedOutput{OutputStream::Stdout, result.human_text + "\n"};
    }

    const bool lines = format == OutputFormat::Jsonl;
    try {
        nlohmann::json envelope = nlohmann::json::object();
        envelope["schemaVersion"] = kEnvelopeSchemaVersion;
        envelope["command"] = result.command;
        envelope["data"] = std::move(result.data);
        if (lines) envelope["type"] = "result";
        std::string text = lines ? dump_compact_json(envelope) : dump_indented_json(envelope);
        text.push_back('\n');
        return RenderedOutput{OutputStream::Stdout, std::move(text)};
    } catch (const std::exception& error) {
        return Unexpected(std::string(lines ? "failed to serialize JSONL output: " : "failed to serialize JSON output: ") +
                          error.what());
    }
}

RenderedOutput format_cli_error(std::string_view message, OutputFormat format, std::uint8_t exit_code) {
    if (format == OutputFormat::Human) {
        std::string text(kErrorReportPrefix);
        text.append(message);
        text.push_back('\n');
        return RenderedOutput{OutputStream::Stderr, std::move(text)};
    }
    nlohmann::json envelope = nlohmann::json::object();
    envelope["schemaVersion"] = kEnvelopeSchemaVersion;
    envelope["error"] = nlohmann::json::object({{"code", exit_code}, {"message", std::string(message)}});
    if (format == OutputFormat::Jsonl) envelope["type"] = "error";
    // Compact in both machine formats: a caller reads one line either way.
    return RenderedOutput{OutputStream::Stdout, dump_compact_json(envelope) + "\n"};
}

Result<std::uint8_t, std::string> render_command_result(CommandResult result, OutputFormat format,
                                                        bool include_full_paths) {
    auto rendered = format_command_result(result, format, include_full_paths);
    if (!rendered) return Unexpected(std::move(rendered.error()));
    write_to_stream(rendered->stream, rendered->text);
    return result.exit_code;
}

void render_cli_error(std::string_view message, OutputFormat format, std::uint8_t exit_code) {
    const RenderedOutput rendered = format_cli_error(message, format, exit_code);
    write_to_stream(rendered.stream, rendered.text);
}

}  // namespace sorrelbay::cli
