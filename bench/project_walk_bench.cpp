// Benchmark helper: builds a synthetic tree of development projects, or walks one tree once with
// the project walk (and, on request, builds the whole project-artifact plan over it).
// bench/project_walk.sh times it against find on the same warm tree.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/cleanup/cleaners/project_artifacts/artifact_plan.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_artifact_catalog.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_walk.hpp"

namespace fs = std::filesystem;
using namespace sorrelbay::core::cleanup::cleaners::project_artifacts;

namespace {

// Counts a call only when it creates the directory it was asked for; parents made along the way
// are not counted. Each project adds 61: the project folder, 40 part folders and 20 output
// entries, so 1650 projects print 100,650.
std::uint64_t directories_made = 0;

void make_dir(const fs::path& path) {
    if (fs::create_directories(path)) ++directories_made;
}

void write_file(const fs::path& path, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    // Every file holds `size` bytes of 'x'; only the sizes matter to the walk and the plan.
    out << std::string(size, 'x');
}

// 1650 projects of four kinds, each with 40 source folders two levels deep and a build output of
// 20 folders the walk never enters; about 100,000 directories in all.
int make_tree(const fs::path& root) {
    // Both arrays are indexed by p % 4, so each project's marker file goes with its own kind of
    // build output; project 5, for instance, gets Cargo.toml and a target folder.
    const char* markers[] = {"package.json", "Cargo.toml", "pyproject.toml", "build.gradle"};
    const char* outputs[] = {"node_modules", "target", "__pycache__", "build"};
    for (int p = 0; p < 1650; ++p) {
        // Project p sits under team p % 30, so project 47 lands in team17.
        const fs::path project = root / ("team" + std::to_string(p % 30)) / ("project" + std::to_string(p));
        make_dir(project);
        write_file(project / markers[p % 4], 64);
        // 20 modules of 2 parts each make the 40 source folders, each holding one small file.
        for (int s = 0; s < 20; ++s) {
            for (int t = 0; t < 2; ++t) {
                const fs::path dir = project / "src" / ("module" + std::to_string(s)) / ("part" + std::to_string(t));
                make_dir(dir);
                write_file(dir / "code.txt", 200);
            }
        }
        for (int o = 0; o < 20; ++o) {
            const fs::path dir = project / outputs[p % 4] / ("entry" + std::to_string(o));
            make_dir(dir);
            write_file(dir / "blob.bin", 1000);
        }
    }
    std::printf("%llu\n", static_cast<unsigned long long>(directories_made));
    return 0;
}

int walk(const fs::path& root) {
    auto catalog = project_artifact_catalog_rules();
    if (!catalog) {
        std::fprintf(stderr, "catalog: %s\n", catalog.error().c_str());
        return 1;
    }
    ProjectWalkOptions options;
    options.depth_limit = kProjectWalkDepthLimit;
    // Counts every directory the walk reports through its callback, which is printed beside the
    // number of matched projects.
    std::uint64_t visited = 0;
    const auto result = walk_project_directories({root}, *catalog, options, sorrelbay::util::never_cancelled(),
                                                 [&](const fs::path&) { ++visited; });
    std::printf("projects=%zu visited=%llu limited=%s\n", result.matches.size(),
                static_cast<unsigned long long>(visited), result.limited ? "true" : "false");
    // Exit code 3 tells the script that the walk stopped at its limit, so the timing covers only
    // part of the tree.
    return result.limited ? 3 : 0;
}

int plan(const fs::path& root) {
    auto catalog = project_artifact_catalog_rules();
    if (!catalog) return 1;
    ProjectArtifactPlanInput input;
    input.configured_roots = {root.string()};
    input.catalog = *catalog;
    input.cancellation = sorrelbay::util::never_cancelled();
    auto services = system_project_artifact_plan_services();
    // The root-index update is replaced by a callback that ignores the roots it is given, so the
    // timed run covers building the plan.
    services.update_root_index = [](const std::vector<fs::path>&) {};
    auto built = build_project_artifact_plan(input, services);
    if (!built) {
        std::fprintf(stderr, "plan: %s\n", built.error().c_str());
        return 1;
    }
    std::size_t candidates = 0;
    // Adds up the candidates of every rule in the plan.
    for (const auto& rule : built->rules) candidates += rule.candidates.size();
    std::printf("candidates=%zu incomplete=%s\n", candidates, built->incomplete ? "true" : "false");
    // Exit code 3 marks an incomplete plan, as walk does for a limited walk.
    return built->incomplete ? 3 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "make-tree") return make_tree(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "walk") return walk(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "plan") return plan(argv[2]);
    // Any other command line prints the usage and exits with 2.
    std::fprintf(stderr, "usage: %s make-tree|walk|plan <dir>\n", argv[0]);
    return 2;
}
