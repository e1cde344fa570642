#pragma once

// The content of project-roots.json: its strict decoder and its writer. The writer puts the
// members in their fixed order (not byte order): `schema_version`, then `roots`.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json_error.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

inline constexpr std::uint32_t kProjectRootIndexSchemaVersion = 1;

struct ProjectRootIndexDocument {
    std::uint32_t schema_version = 0;
    std::vector<std::string> roots;

    friend bool operator==(const ProjectRootIndexDocument&, const ProjectRootIndexDocument&) = default;
};

// Exactly one JSON value (whitespace around it): an object whose members are exactly
// `schema_version` and `roots` in any order (an unknown member is refused), or an array of those
// two values in that order. Texts must be valid UTF-8; nesting is limited to 128 levels. The
// version's value is not judged here.
util::json::JsonResult<ProjectRootIndexDocument> decode_project_root_index(std::string_view bytes);
util::json::JsonResult<ProjectRootIndexDocument> parse_project_root_index_document(std::string_view bytes);

// Two-space indent, ": " after keys, "[]" for an empty list, no newline at the end.
std::string serialize_project_root_index(const ProjectRootIndexDocument& document);

// A JSON string literal: quotes, backslashes and control characters escaped, the rest as is.
void append_json_string_literal(std::string& out, std::string_view text);

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
