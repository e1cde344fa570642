/*
 * Reads and writes the project root index as JSON. Decoding accepts either an object holding
 * exactly schema_version and roots, both required and any other key refused, or an array holding
 * those two values in that order. Serializing always writes the object form, one root per line,
 * with fixed indentation.
 */
#include "core/cleanup/cleaners/project_artifacts/project_root_index_document.hpp"

#include <array>
#include <utility>

#include "base/json/json_document.hpp"
#include "base/json/json_lists.hpp"
#include "base/json/json_reader.hpp"
#include "base/json/json_record.hpp"
#include "base/json/json_text_writer.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {
namespace {

namespace json = util::json;
using json::JsonResult;

// Key order matters: the member callback maps index 0 to schema_version and every other index to
// roots.
constexpr std::array<std::string_view, 2> kIndexKeys{"schema_version", "roots"};
constexpr std::string_view kIndexExpectation = "struct ProjectRootIndexDocument";
constexpr std::string_view kIndexLengthExpectation = "struct ProjectRootIndexDocument with 2 elements";

JsonResult<ProjectRootIndexDocument> read_index_object(json::JsonObjectAccess& access) {
    ProjectRootIndexDocument document;
    json::JsonRecordFields fields(kIndexKeys);
    auto members = json::read_json_object_members(access, fields, json::JsonUnknownMembers::Refuse,
                                                  [&](std::size_t index) -> JsonResult<void> {
        if (index == 0) {
            auto version = json::decode_project_root_index_schema_version(access.reader);
            if (!version) return Unexpected(std::move(version).error());
            document.schema_version = *version;
            return {};
        }
        auto roots = json::decode_json_string_list_in_reports(access.reader);
        if (!roots) return Unexpected(std::move(roots).error());
        document.roots = std::move(*roots);
        return {};
    });
    if (!members) return Unexpected(std::move(members).error());
    // Both keys are required; this check runs after every member is read, so an object missing
    // either one is refused even when its other member decoded.
    constexpr std::array<bool, 2> required{true, true};
    if (auto complete = fields.check_required(access.reader, required); !complete) {
        return Unexpected(std::move(complete).error());
    }
    return document;
}

JsonResult<ProjectRootIndexDocument> read_index_array(json::JsonArrayAccess& access) {
    ProjectRootIndexDocument document;
    // length is the number of elements seen before the array closed, 0 or 1, matching the two
    // checks below.
    auto too_short = [&](std::uint64_t length) {
        return Unexpected(access.reader.error_at(access.reader.position(), json::JsonErrorCategory::Data,
                                                 json::json_invalid_length_message(length, kIndexLengthExpectation)));
    };
    auto more = json::json_seq_has_next_element(access);
    if (!more) return Unexpected(std::move(more).error());
    if (!*more) return too_short(0);
    auto version = json::decode_project_root_index_schema_version(access.reader);
    if (!version) return Unexpected(std::move(version).error());
    document.schema_version = *version;
    more = json::json_seq_has_next_element(access);
    if (!more) return Unexpected(std::move(more).error());
    if (!*more) return too_short(1);
    auto roots = json::decode_json_string_list_in_reports(access.reader);
    if (!roots) return Unexpected(std::move(roots).error());
    document.roots = std::move(*roots);
    // A third element is refused when the array is closed.
    return document;
}

}  // namespace

// visit_json_record hands an object to read_index_object and an array to read_index_array.
JsonResult<ProjectRootIndexDocument> decode_project_root_index(std::string_view bytes) {
    return json::parse_json_document(bytes, json::JsonInputMode::Bytes, [](json::JsonReader& reader) {
        return json::visit_json_record(reader, kIndexExpectation, read_index_object, read_index_array);
    });
}

// This is the entry point load_locked uses, and it only forwards to decode_project_root_index.
JsonResult<ProjectRootIndexDocument> parse_project_root_index_document(std::string_view bytes) {
    return decode_project_root_index(bytes);
}

void append_json_string_literal(std::string& out, std::string_view text) {
    util::json::write_json_escaped_string(out, text);
}

std::string serialize_project_root_index(const ProjectRootIndexDocument& document) {
    std::string out;
    // The reserve is an estimate of 64 bytes per root; longer paths only make the string grow.
    out.reserve(64 + document.roots.size() * 64);
    out += "{\n  \"schema_version\": ";
    out += std::to_string(document.schema_version);
    out += ",\n  \"roots\": [";
    // Each root goes on its own line, indented four spaces and separated by commas, with escaping
    // done by write_json_escaped_string.
    for (std::size_t i = 0; i < document.roots.size(); ++i) {
        out += i == 0 ? "\n    " : ",\n    ";
        append_json_string_literal(out, document.roots[i]);
    }
    // With no roots the array is written as [] on one line; otherwise the closing bracket goes on
    // its own line, indented two spaces.
    if (!document.roots.empty()) out += "\n  ";
    out += "]\n}";
    return out;
}

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
