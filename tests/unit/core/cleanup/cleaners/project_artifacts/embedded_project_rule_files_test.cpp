/*
 * Checks the program's embedded rule files against a hand-kept table. Each file must parse as
 * TOML, decode into a rule, pass validation, match the table field by field and keep a fixed key
 * order. The same files are then loaded into per-platform catalogs, where the windows and linux
 * catalogs leave out macOS-only rules. The test also checks the process-wide catalog and exact
 * rule-id lookup. Rows are paired with files by index, so the table must follow the order in which
 * the embedded files are returned.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/cleanup/cleaners/project_artifacts/embedded_project_rule_files.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_artifact_catalog.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_rule_decode.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_rule_validation.hpp"
#include "base/toml_reader.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {
namespace {

using Strings = std::vector<std::string>;

// The table of the embedded files: name, id, markers, artifacts ("name@depth" marks a descendant
// directory), macOS only, number of evidence addresses, date of review.
struct Expected {
    // Embedded file name, compared with the name in the returned file list.
    const char* file;
    // Rule id; the catalog test also expects the ids in table order.
    const char* id;
    // Expected match.file_names_any, in file order.
    Strings names;
    // Expected match.file_suffixes_any.
    Strings suffixes;
    // Expected match.relative_paths_all.
    Strings all_of;
    // Expected match.relative_paths_any.
    Strings any_of;
    // Artifacts in artifact_text form, in file order.
    Strings artifacts;
    // True expects a platforms list of macos alone; false expects macos, windows and linux in that
    // order.
    bool macos_only;
    // Expected count of verification.evidence entries.
    std::size_t refs;
    // Expected verification.verified_at text, compared as a string.
    const char* verified_at;
};

// Built once as a function-local static and returned by reference, so both tests read the same
// rows. Rows are sorted by file name, and the ids in that order are also sorted, which the catalog
// test relies on.
const std::vector<Expected>& expected_files() {
    static const std::vector<Expected> table = {
        {"autoconf.toml", "project.autoconf-cache", {"configure.ac", "configure.in"}, {}, {}, {}, {"autom4te.cache"}, false, 1, "2026-07-18"},
        {"clojure.toml", "project.clojure-cli-cache", {"deps.edn"}, {}, {}, {}, {".cpcache"}, false, 1, "2026-07-18"},
        {"cmake.toml", "project.cmake-build-artifacts", {"CMakeLists.txt"}, {}, {}, {}, {"build", "cmake-build-debug", "cmake-build-release"}, false, 1, "2026-07-31"},
        {"cocoapods.toml", "project.cocoapods-build-artifacts", {"Podfile"}, {}, {}, {}, {"Pods"}, true, 1, "2026-07-31"},
        {"composer.toml", "project.composer-build-artifacts", {"composer.json"}, {}, {}, {}, {"vendor"}, false, 1, "2026-07-31"},
        {"dotnet.toml", "project.dotnet-build-artifacts", {}, {".csproj", ".fsproj"}, {}, {}, {"bin", "obj"}, false, 1, "2026-07-31"},
        {"dune.toml", "project.dune-build-artifacts", {"dune-project", "dune-workspace"}, {}, {}, {}, {"_build"}, false, 1, "2026-07-18"},
        {"elixir.toml", "project.elixir-build-artifacts", {"mix.exs"}, {}, {}, {}, {"_build", ".elixir_ls", ".elixir-tools", ".lexical"}, false, 4, "2026-07-31"},
        {"flutter.toml", "project.flutter-build-artifacts", {"pubspec.yaml"}, {}, {}, {}, {"build", ".dart_tool", "linux/flutter/ephemeral", "windows/flutter/ephemeral"}, false, 1, "2026-07-31"},
        {"godot.toml", "project.godot-build-artifacts", {"project.godot"}, {}, {}, {}, {".godot"}, false, 1, "2026-07-31"},
        {"gradle.toml", "project.gradle-build-artifacts", {"build.gradle", "build.gradle.kts"}, {}, {}, {}, {"build", ".gradle"}, false, 1, "2026-07-31"},
        {"haskell.toml", "project.haskell-build-artifacts", {"stack.yaml", "cabal.project"}, {}, {}, {}, {".stack-work", "dist-newstyle"}, false, 2, "2026-07-31"},
        {"jupyter.toml", "project.jupyter-build-artifacts", {}, {".ipynb"}, {}, {}, {".ipynb_checkpoints@32"}, false, 1, "2026-07-31"},
        {"leiningen.toml", "project.leiningen-build-artifacts", {"project.clj"}, {}, {}, {}, {"target"}, false, 1, "2026-07-18"},
        {"maven.toml", "project.maven-build-artifacts", {"pom.xml"}, {}, {}, {}, {"target"}, false, 1, "2026-07-31"},
        {"meson.toml", "project.meson-build-artifacts", {"meson.build"}, {}, {}, {}, {"builddir"}, false, 1, "2026-07-18"},
        {"mill.toml", "project.mill-build-artifacts", {"build.mill", "build.mill.yaml", "build.sc"}, {}, {}, {}, {"out"}, false, 1, "2026-07-18"},
        {"node.toml", "project.node-build-artifacts", {"package.json"}, {}, {}, {}, {"node_modules", ".angular/cache", ".next/cache", ".nuxt", ".turbo"}, false, 5, "2026-07-31"},
        {"pants.toml", "project.pants-workdir", {"pants.toml"}, {}, {}, {}, {".pants.d"}, false, 1, "2026-07-18"},
        {"pixi.toml", "project.pixi-build-artifacts", {"pixi.toml"}, {}, {}, {}, {".pixi"}, false, 1, "2026-07-31"},
        {"python.toml", "project.python-build-artifacts", {"pyproject.toml", "setup.py", "setup.cfg", "requirements.txt", "Pipfile", "poetry.lock"}, {}, {}, {},
         {".pytest_cache", ".mypy_cache", ".ruff_cache", ".tox", ".nox", "__pypackages__", "__pycache__@32", ".ipynb_checkpoints@32"}, false, 8, "2026-07-31"},
        {"rails.toml", "project.rails-cache", {"Gemfile"}, {}, {"config/application.rb"}, {"bin/rails", "config/environment.rb"}, {"tmp/cache"}, false, 1, "2026-07-18"},
        {"react-native.toml", "project.react-native-build-artifacts", {"package.json"}, {}, {}, {"android", "ios"},
         {"android/build", "android/.gradle", "ios/build", "ios/DerivedData", ".expo", ".metro"}, false, 3, "2026-07-31"},
        {"rebar.toml", "project.rebar-build-artifacts", {"rebar.config"}, {}, {}, {}, {"_build"}, false, 1, "2026-07-18"},
        {"rust.toml", "project.rust-build-artifacts", {"Cargo.toml"}, {}, {}, {}, {"target", ".xwin-cache"}, false, 2, "2026-07-31"},
        {"sbt.toml", "project.sbt-build-artifacts", {"build.sbt"}, {}, {}, {}, {"target", "project/target"}, false, 1, "2026-07-31"},
        {"swift.toml", "project.swift-build-artifacts", {"Package.swift"}, {}, {}, {}, {".build", ".swiftpm"}, false, 2, "2026-07-31"},
        {"terraform.toml", "project.terraform-build-artifacts", {".terraform.lock.hcl"}, {}, {}, {}, {".terraform"}, false, 1, "2026-07-31"},
        {"unity.toml", "project.unity-build-artifacts", {"Assembly-CSharp.csproj"}, {}, {"Assets", "ProjectSettings"}, {},
         {"Library", "Temp", "Obj", "Logs", "MemoryCaptures"}, false, 1, "2026-07-31"},
        {"unreal.toml", "project.unreal-build-artifacts", {}, {".uproject"}, {}, {}, {"Binaries", "Intermediate", "DerivedDataCache"}, false, 2, "2026-07-31"},
        {"zig.toml", "project.zig-build-artifacts", {"build.zig"}, {}, {}, {}, {".zig-cache", "zig-cache", "zig-out"}, false, 1, "2026-07-31"},
    };
    return table;
}

// Renders an artifact as the table writes it: a relative directory as its path, any other kind as
// name@max_depth, so __pycache__ with depth 32 becomes __pycache__@32.
std::string artifact_text(const ProjectArtifactSource& artifact) {
    if (artifact.kind == ProjectArtifactKind::RelativeDirectory) return artifact.path;
    return artifact.name + "@" + std::to_string(artifact.max_depth);
}

TEST(EmbeddedProjectRuleFiles, EveryFileDecodesAndValidatesWithTheTabledContents) {
    const auto files = embedded_project_rule_files();
    const auto& expected = expected_files();
    // Both counts are asserted first so the indexed loop cannot read past the table.
    ASSERT_EQ(files.size(), 31u);
    ASSERT_EQ(expected.size(), 31u);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Expected& want = expected[i];
        SCOPED_TRACE(want.file);
        EXPECT_EQ(files[i].name, want.file);
        // A parse or decode failure ends the test with the rendered error, since every later check
        // needs the decoded rule.
        auto document = util::parse_toml_document(files[i].text);
        ASSERT_TRUE(document.has_value()) << document.error().render();
        auto rule = deserialize_project_artifact_rule_source(document->root, files[i].text);
        ASSERT_TRUE(rule.has_value()) << rule.error().render();
        // A validation failure is only an expectation, so the field checks still run.
        auto valid = validate_project_artifact_rule(files[i].name, *rule);
        EXPECT_TRUE(valid.has_value()) << valid.error();

        EXPECT_EQ(rule->id, want.id);
        EXPECT_EQ(rule->schema_version, 1u);
        EXPECT_EQ(rule->rule_version, 1u);
        EXPECT_EQ(rule->platforms, (want.macos_only ? Strings{"macos"} : Strings{"macos", "windows", "linux"}));
        EXPECT_EQ(rule->match.file_names_any, want.names);
        EXPECT_EQ(rule->match.file_suffixes_any, want.suffixes);
        EXPECT_EQ(rule->match.relative_paths_all, want.all_of);
        EXPECT_EQ(rule->match.relative_paths_any, want.any_of);
        Strings artifacts;
        // Artifacts keep their file order, so a reordered table in a file fails here.
        for (const auto& artifact : rule->artifacts) artifacts.push_back(artifact_text(artifact));
        EXPECT_EQ(artifacts, want.artifacts);
        EXPECT_EQ(rule->verification.evidence.size(), want.refs);
        EXPECT_EQ(rule->verification.verified_at, want.verified_at);

        // The shared layout: the top-level keys in their fixed order, then the tables.
        const std::string_view text = files[i].text;
        // Each key must be found at or after the previous key's position. find takes the first
        // occurrence, so only the first [[artifacts]] table and the first use of each key are
        // ordered.
        std::size_t last = 0;
        for (std::string_view key : {"id = ", "schema_version = 1\n", "rule_version = 1\n", "platforms = ",
                                     "category = \"development\"\n", "risk = \"recoverable\"\n",
                                     "default_selected = false\n", "[match]\n", "[[artifacts]]\n",
                                     "[verification]\n", "lifecycle = \"verified\"\n", "evidence = ",
                                     "verified_at = "}) {
            const auto at = text.find(key);
            ASSERT_NE(at, std::string_view::npos) << key;
            EXPECT_GE(at, last) << key;
            last = at;
        }
    }
}

TEST(EmbeddedProjectRuleFiles, CatalogHoldsThirtyRulesInIdOrder) {
    // All 31 files load before any platform filter applies.
    auto loaded = load_project_artifact_rule_sources(embedded_project_rule_files());
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_EQ(loaded->size(), 31u);

    for (std::string_view platform : {"windows", "linux"}) {
        // For windows and linux the catalog drops the macOS-only cocoapods rule, leaving 30 ids in
        // the table's order.
        auto catalog = initialize_project_artifact_catalog(embedded_project_rule_files(), platform);
        ASSERT_TRUE(catalog.has_value()) << catalog.error();
        Strings ids;
        for (const auto& rule : *catalog) ids.push_back(rule.id);
        Strings want;
        for (const auto& file : expected_files()) {
            if (!file.macos_only) want.push_back(file.id);
        }
        EXPECT_EQ(ids, want) << platform;
        EXPECT_EQ(ids.size(), 30u);
    }
    // The macOS catalog keeps every rule.
    auto macos = initialize_project_artifact_catalog(embedded_project_rule_files(), "macos");
    ASSERT_TRUE(macos.has_value());
    EXPECT_EQ(macos->size(), 31u);

    // The process-wide catalog is expected to hold 30 rules, from autoconf to zig; the data
    // pointer check below shows repeated calls share one storage.
    auto process = project_artifact_catalog_rules();
    ASSERT_TRUE(process.has_value()) << process.error();
    ASSERT_EQ(process->size(), 30u);
    EXPECT_EQ(process->front().id, "project.autoconf-cache");
    EXPECT_EQ(process->back().id, "project.zig-build-artifacts");
    // Built once: a second call hands out the same rules.
    EXPECT_EQ(project_artifact_catalog_rules()->data(), process->data());

    // Identifiers are matched exactly.
    EXPECT_TRUE(is_project_artifact_rule_id("project.zig-build-artifacts"));
    // Lookup is case-sensitive, does not trim a trailing space, and rejects ids outside the
    // project rule set.
    EXPECT_FALSE(is_project_artifact_rule_id("project.Zig-build-artifacts"));
    EXPECT_FALSE(is_project_artifact_rule_id("project.zig-build-artifacts "));
    EXPECT_FALSE(is_project_artifact_rule_id("app.npm-cache"));
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
