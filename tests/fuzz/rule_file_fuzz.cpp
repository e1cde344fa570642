// libFuzzer target for the rule files: the TOML reader, the rule decoder, the schema validation
// and the compile of an accepted rule against a fixed environment, then the catalog validation of
// the compiled rule; and the same input as a project-artifact rule file through its loader. The file's path is made to agree with the decoded rule, so the validation
// goes past the path check. Besides the sanitizers, it checks that every refusal has a message.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/cleanup/cleaners/project_artifacts/project_rule_validation.hpp"
#include "core/cleanup/rules/catalog_validation.hpp"
#include "core/cleanup/rules/path_key_rules.hpp"
#include "core/cleanup/rules/root_resolution.hpp"
#include "core/cleanup/rules/rule_catalog.hpp"
#include "core/cleanup/rules/rule_file_validation.hpp"
#include "core/cleanup/rules/rule_record_decode.hpp"
#include "core/cleanup/rules/source_enums.hpp"
#include "base/toml_reader.hpp"
#include "fuzz_scratch.hpp"

namespace fs = std::filesystem;
using namespace sorrelbay::core::cleanup::rules;
using sorrelbay::fuzz::require;

namespace {

// Every folder variable names a folder of its own inside the scratch directory, none of which
// exists: the compile resolves roots and lists nothing.
RootEnvironment fixed_environment(SourcePlatform platform) {
    const fs::path base = sorrelbay::fuzz::scratch_directory() / "env";
    RootEnvironment environment;
    environment.platform = platform;
    environment.variable = [base](std::string_view name) -> std::optional<fs::path> {
        return base / fs::path(std::string(name));
    };
    environment.temporary_directory = [base] { return base / "tmp"; };
    environment.account_home_directory = [base]() -> std::optional<fs::path> { return base / "home"; };
    return environment;
}

void check_project_rule_file(std::string_view input) {
    namespace project = sorrelbay::core::cleanup::cleaners::project_artifacts;
    const std::array<project::EmbeddedProjectRuleFile, 1> files{project::EmbeddedProjectRuleFile{"fuzz.toml", input}};
    auto loaded = project::load_project_artifact_rule_sources(files);
    if (loaded) {
        require(loaded->size() == 1);
    } else {
        require(!loaded.error().empty());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check_project_rule_file(input);
    auto document = sorrelbay::util::parse_toml_document(input);
    if (!document) return 0;
    auto decoded = decode_declarative_rule_source(document->root, input);
    if (!decoded) {
        require(!decoded.error().message.empty());
        return 0;
    }
    const std::string path = std::string(source_platform_text(decoded->platform)) + "/" +
                             std::string(source_category_text(decoded->category)) + "/" + decoded->id + ".toml";
    const std::array<DeclarativeRuleFileEntry, 1> entries{DeclarativeRuleFileEntry{path, input}};
    auto parsed = parse_declarative_rule_files(entries);
    if (!parsed) {
        require(!parsed.error().empty());
        return 0;
    }
    require(parsed->size() == 1);
    const DeclarativeRuleSource& source = parsed->front().source;
    auto compiled = compile_declarative_rule_for_platform(fixed_environment(source.platform), source);
    if (!compiled) {
        require(!compiled.error().empty());
        return 0;
    }
    std::vector<CompiledCleanupRule> rules;
    rules.push_back(std::move(compiled).value());
    auto validated = validate_compiled_rules(std::move(rules), platform_path_key_rules());
    if (!validated) require(!validated.error().empty());
    return 0;
}
