#include "cli/output/render_output.hpp"

#include <gtest/gtest.h>

namespace sorrelbay::cli {
namespace {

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
    CommandResult result = sample_result();
    const auto out = format_command_result(result, OutputFormat::Human, false);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->stream, OutputStream::Stdout);
    EXPECT_EQ(out->text, "Cleanup scan\n\nNo files changed.\n");

    CommandResult empty;
    EXPECT_EQ(format_command_result(empty, OutputFormat::Human, false)->text, "\n");
}

TEST(RenderOutputTest, JsonResultIsTheIndentedEnvelope) {
    CommandResult result = sample_result();
    const auto out = format_command_result(result, OutputFormat::Json, false);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->stream, OutputStream::Stdout);
    EXPECT_EQ(out->text,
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
    CommandResult result = sample_result();
    const auto out = format_command_result(result, OutputFormat::Jsonl, false);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->stream, OutputStream::Stdout);
    EXPECT_EQ(out->text,
              "{\"command\":\"clean.scan\",\"data\":{\"B\":true,\"a\":[\"x\",null],\"b\":1,\"empty\":{},\"none\":[]},"
              "\"schemaVersion\":\"1.0\",\"type\":\"result\"}\n");
}

TEST(RenderOutputTest, ErrorReports) {
    const auto json = format_cli_error("x\ty", OutputFormat::Json, 4);
    EXPECT_EQ(json.stream, OutputStream::Stdout);
    EXPECT_EQ(json.text, "{\"error\":{\"code\":4,\"message\":\"x\\ty\"},\"schemaVersion\":\"1.0\"}\n");

    const auto jsonl = format_cli_error("x\ty", OutputFormat::Jsonl, 4);
    EXPECT_EQ(jsonl.stream, OutputStream::Stdout);
    EXPECT_EQ(jsonl.text, "{\"error\":{\"code\":4,\"message\":\"x\\ty\"},\"schemaVersion\":\"1.0\",\"type\":\"error\"}\n");

    const auto human = format_cli_error("x\ty", OutputFormat::Human, 4);
    EXPECT_EQ(human.stream, OutputStream::Stderr);
    EXPECT_EQ(human.text, "SorrelBay CLI failed: x\ty\n");

    // The message is never shortened, even when it looks like a verbatim path.
    EXPECT_EQ(format_cli_error("\\\\?\\C:\\x", OutputFormat::Json, 3).text,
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
    value["max"] = std::uint64_t{18446744073709551615u};
    value["neg"] = std::int64_t{-5};
    value["nan"] = std::numeric_limits<double>::quiet_NaN();
    value["inf"] = std::numeric_limits<double>::infinity();
    value["half"] = 0.5;
    EXPECT_EQ(dump_compact_json(value), "{\"half\":0.5,\"inf\":null,\"max\":18446744073709551615,\"nan\":null,\"neg\":-5}");
}

TEST(RenderOutputTest, InvalidUtf8BecomesReplacementAndKeepsTheExitCode) {
    for (const auto format : {OutputFormat::Json, OutputFormat::Jsonl}) {
        CommandResult result;
        result.command = "clean.apply";
        result.data = nlohmann::json::object();
        result.data["ruleId"] = std::string("a\xFFz");
        result.exit_code = 8;
        const auto out = format_command_result(result, format, true);
        ASSERT_TRUE(out.has_value());
        EXPECT_NE(out->text.find("a\xEF\xBF\xBDz"), std::string::npos) << out->text;
        EXPECT_EQ(out->text.find('\xFF'), std::string::npos);
        EXPECT_EQ(result.exit_code, 8);
    }
    CommandResult bad_key;
    bad_key.data = nlohmann::json::object();
    bad_key.data[std::string("k\xFF")] = 1;
    const auto out = format_command_result(bad_key, OutputFormat::Jsonl, false);
    ASSERT_TRUE(out.has_value());
    EXPECT_NE(out->text.find("\"k\xEF\xBF\xBD\":1"), std::string::npos) << out->text;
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
    CommandResult shortened = make();
    EXPECT_EQ(format_command_result(shortened, OutputFormat::Jsonl, false)->text,
              "{\"command\":\"clean.scan\",\"data\":{\"path\":\"C:\\\\x\",\"ruleId\":\"\\\\\\\\?\\\\C:\\\\x\"},"
              "\"schemaVersion\":\"1.0\",\"type\":\"result\"}\n");
    CommandResult full = make();
    EXPECT_EQ(format_command_result(full, OutputFormat::Jsonl, true)->text,
              "{\"command\":\"clean.scan\",\"data\":{\"path\":\"\\\\\\\\?\\\\C:\\\\x\",\"ruleId\":\"\\\\\\\\?\\\\C:\\\\x\"},"
              "\"schemaVersion\":\"1.0\",\"type\":\"result\"}\n");
}

}  // namespace
}  // namespace sorrelbay::cli
