/*
 * Checks how command results and CLI errors become written output in the human, JSON and JSONL
 * formats. Each test hands a Recorder's writer to render_command_result or render_cli_error. It
 * then compares the single captured write byte for byte, together with the stream it went to and,
 * for results, the returned exit code. dump_compact_json is also checked directly for string
 * escapes, number forms, invalid UTF-8 and path shortening.
 */
#include "cli/output/render_output.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace sorrelbay::cli {
namespace {

// What a renderer wrote, call by call.
struct Recorder {
    // Every write in call order, paired with the stream it targeted.
    std::vector<std::pair<OutputStream, std::string>> writes;
    StreamWriter writer() {
        // The lambda captures this, so the Recorder must outlive every use of the returned writer.
        return [this](OutputStream stream, std::string_view text) { writes.emplace_back(stream, std::string(text)); };
    }
    // The one write a report makes.
    std::string text() const {
        // Anything other than exactly one write yields a placeholder such as "<2 writes>", so a
        // report split into pieces or never written fails the text comparison with the count
        // visible.
        return writes.size() == 1 ? writes.front().second : "<" + std::to_string(writes.size()) + " writes>";
    }
    // An empty record answers Stderr, so a check that expects Stdout also fails when nothing was
    // written.
    OutputStream stream() const { return writes.empty() ? OutputStream::Stderr : writes.front().first; }
};

// Renders the result and gives the one text written; the exit code must be the result's.
std::string rendered(CommandResult result, OutputFormat format, bool include_full_paths) {
    Recorder out;
    // Read before the move below, because the result is consumed once it is handed to the
    // renderer.
    const std::uint8_t expected_code = result.exit_code;
    const auto code = render_command_result(std::move(result), format, include_full_paths, out.writer());
    // The renderer returns an optional code; an empty one, or any code other than the result's
    // own, fails here.
    EXPECT_TRUE(code.has_value() && *code == expected_code);
    EXPECT_EQ(out.stream(), OutputStream::Stdout);
    return out.text();
}

// The stream is a parameter here because human error text goes to stderr while JSON and JSONL
// errors go to stdout.
std::string error_report(std::string_view message, OutputFormat format, std::uint8_t exit_code,
                         OutputStream expected_stream) {
    Recorder out;
    render_cli_error(message, format, exit_code, out.writer());
    EXPECT_EQ(out.stream(), expected_stream);
    return out.text();
}

// Keys are inserted out of order and include both "B" and "b", so the JSON tests show sorting by
// byte value, with uppercase first. The empty object, empty array and null element cover their
// compact forms, and exit code 8 checks that a non-zero code passes through.
CommandResult sample_result() {
    CommandResult result;
    result.command = "clean.scan";
    result.data = nlohmann::json::object();
    result.data["b"] = 1;
    result.data["B"] = true;
    result.data["a"] = nlohmann::json::array({"x", nullptr});
    result.data["empty"] = nlohmann::json::object();
    result.data["none"] = nlohmann::json::array();
    result.human_text = "Cleanup scan\n\nNo files changed.";
    result.exit_code = 8;
    return result;
}

TEST(RenderOutputTest, HumanResultIsTheTextAndALineFeed) {
    EXPECT_EQ(rendered(sample_result(), OutputFormat::Human, false), "Cleanup scan\n\nNo files changed.\n");
    // A default result with no text still produces the lone line feed.
    EXPECT_EQ(rendered(CommandResult{}, OutputFormat::Human, false), "\n");
}

TEST(RenderOutputTest, JsonResultIsTheIndentedEnvelope) {
    // Two-space indentation and sorted keys; the envelope holds command, data and schemaVersion
    // but neither the human text nor the exit code.
    EXPECT_EQ(rendered(sample_result(), OutputFormat::Json, false),
              "{\n"
              "  \"command\": \"clean.scan\",\n"
              "  \"data\": {\n"
              "    \"B\": true,\n"
              "    \"a\": [\n"
              "      \"x\",\n"
              "      null\n"
              "    ],\n"
              "    \"b\": 1,\n"
              "    \"empty\": {},\n"
              "    \"none\": []\n"
              "  },\n"
              "  \"schemaVersion\": \"1.0\"\n"
              "}\n");
}

TEST(RenderOutputTest, JsonlResultIsOneCompactLine) {
    // JSONL adds "type":"result" and puts everything on one compact line ending in a line feed.
    EXPECT_EQ(rendered(sample_result(), OutputFormat::Jsonl, false),
              "{\"command\":\"clean.scan\",\"data\":{\"B\":true,\"a\":[\"x\",null],\"b\":1,\"empty\":{},\"none\":[]},"
              "\"schemaVersion\":\"1.0\",\"type\":\"result\"}\n");
}

TEST(RenderOutputTest, ErrorReports) {
    // The tab is written as the JSON escape \t, while the human form below keeps it raw after its
    // fixed prefix.
    EXPECT_EQ(error_report("x\ty", OutputFormat::Json, 4, OutputStream::Stdout),
              "{\"error\":{\"code\":4,\"message\":\"x\\ty\"},\"schemaVersion\":\"1.0\"}\n");
    EXPECT_EQ(error_report("x\ty", OutputFormat::Jsonl, 4, OutputStream::Stdout),
              "{\"error\":{\"code\":4,\"message\":\"x\\ty\"},\"schemaVersion\":\"1.0\",\"type\":\"error\"}\n");
    EXPECT_EQ(error_report("x\ty", OutputFormat::Human, 4, OutputStream::Stderr), "SorrelBay CLI failed: x\ty\n");

    // The message is never shortened, even when it looks like a verbatim path.
    EXPECT_EQ(error_report("\\\\?\\C:\\x", OutputFormat::Json, 3, OutputStream::Stdout),
              "{\"error\":{\"code\":3,\"message\":\"\\\\\\\\?\\\\C:\\\\x\"},\"schemaVersion\":\"1.0\"}\n");
}

TEST(RenderOutputTest, TextEscapes) {
    nlohmann::json value = nlohmann::json::object();
    value["k"] = std::string("q\"b\\n\nt\tr\rf\fb\bs/\x7f\x01\x1f\xC3\xA9");
    EXPECT_EQ(dump_compact_json(value),
              "{\"k\":\"q\\\"b\\\\n\\nt\\tr\\rf\\fb\\bs/\x7f\\u0001\\u001f\xC3\xA9\"}");
}

TEST(RenderOutputTest, NumbersAndNonFiniteDoubles) {
    nlohmann::json value = nlohmann::json::object();
    // The largest unsigned 64-bit value must come out with every digit.
    value["max"] = std::uint64_t{18446744073709551615u};
    value["neg"] = std::int64_t{-5};
    value["nan"] = std::numeric_limits<double>::quiet_NaN();
    value["inf"] = std::numeric_limits<double>::infinity();
    value["half"] = 0.5;
    // NaN and infinity have no JSON form and are written as null.
    EXPECT_EQ(dump_compact_json(value), "{\"half\":0.5,\"inf\":null,\"max\":18446744073709551615,\"nan\":null,\"neg\":-5}");
}

TEST(RenderOutputTest, InvalidUtf8BecomesReplacementAndKeepsTheExitCode) {
    // Both machine formats must replace the 0xFF byte with the UTF-8 replacement character and
    // still return exit code 8.
    for (const auto format : {OutputFormat::Json, OutputFormat::Jsonl}) {
        CommandResult result;
        result.command = "clean.apply";
        result.data = nlohmann::json::object();
        result.data["ruleId"] = std::string("a\xFFz");
        result.exit_code = 8;
        const std::string text = rendered(std::move(result), format, true);
        EXPECT_NE(text.find("a\xEF\xBF\xBDz"), std::string::npos) << text;
        EXPECT_EQ(text.find('\xFF'), std::string::npos);
    }
    CommandResult bad_key;
    bad_key.data = nlohmann::json::object();
    // An invalid byte in a key is replaced the same way as one in a value.
    bad_key.data[std::string("k\xFF")] = 1;
    bad_key.exit_code = 5;
    const std::string text = rendered(std::move(bad_key), OutputFormat::Jsonl, false);
    EXPECT_NE(text.find("\"k\xEF\xBF\xBD\":1"), std::string::npos) << text;
}

TEST(RenderOutputTest, PathsAreShortenedUnlessFullPathsAreAsked) {
    const auto make = [] {
        CommandResult result;
        result.command = "clean.scan";
        result.data = nlohmann::json::object();
        result.data["path"] = "\\\\?\\C:\\x";
        result.data["ruleId"] = "\\\\?\\C:\\x";
        return result;
    };
    EXPECT_EQ(rendered(make(), OutputFormat::Jsonl, false),
              "{\"command\":\"clean.scan\",\"data\":{\"path\":\"C:\\\\x\",\"ruleId\":\"\\\\\\\\?\\\\C:\\\\x\"},"
              "\"schemaVersion\":\"1.0\",\"type\":\"result\"}\n");
    // With full paths both values stay exactly as given.
    EXPECT_EQ(rendered(make(), OutputFormat::Jsonl, true),
              "{\"command\":\"clean.scan\",\"data\":{\"path\":\"\\\\\\\\?\\\\C:\\\\x\",\"ruleId\":\"\\\\\\\\?\\\\C:\\\\x\"},"
              "\"schemaVersion\":\"1.0\",\"type\":\"result\"}\n");
}

}  // namespace
}  // namespace sorrelbay::cli
