// Benchmark helper: builds the synthetic tree, or measures one tree once with the cleanup-mode
// aggregation. bench/aggregate.sh times it against du and gdu on the same warm tree.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/directory_aggregate.hpp"

namespace fs = std::filesystem;
using namespace sorrelbay;

namespace {

std::uint64_t files_written = 0;

void write_file(const fs::path& path, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    static const std::string filler(4096, 'x');
    out.write(filler.data(), static_cast<std::streamsize>(size));
    ++files_written;
}

// "<stem><n><suffix>", appended: g++ 12 at -O3 warns falsely (-Wrestrict) on "stem" + std::to_string(n).
std::string numbered(std::string_view stem, int n, std::string_view suffix = {}) {
    std::string name(stem);
    name.append(std::to_string(n)).append(suffix);
    return name;
}

// 200 projects x 10 folders x 100 files, then a node_modules tree: 2000 wide packages and a chain
// of nested node_modules 60 levels deep.
int make_tree(const fs::path& root) {
    for (int p = 0; p < 200; ++p) {
        for (int d = 0; d < 10; ++d) {
            const fs::path dir = root / numbered("project", p) / numbered("src", d) / "pkg";
            fs::create_directories(dir);
            for (int f = 0; f < 100; ++f) write_file(dir / numbered("file", f, ".txt"), (p * 31 + d * 7 + f) % 700);
        }
    }
    const fs::path modules = root / "app" / "node_modules";
    for (int p = 0; p < 2000; ++p) {
        const fs::path pkg = modules / numbered("package-", p) / "lib";
        fs::create_directories(pkg);
        write_file(pkg.parent_path() / "package.json", 120 + p % 50);
        for (int f = 0; f < 9; ++f) write_file(pkg / numbered("m", f, ".js"), (p + f) % 900);
    }
    fs::path level = modules;
    for (int depth = 0; depth < 60; ++depth) {
        for (int sibling = 0; sibling < 5; ++sibling) {
            const fs::path pkg = level / numbered("dep", sibling);
            fs::create_directories(pkg);
            for (int f = 0; f < 10; ++f) write_file(pkg / numbered("index", f, ".js"), (depth + f) % 300);
        }
        level = level / "dep0" / "node_modules";
    }
    std::printf("%llu\n", static_cast<unsigned long long>(files_written));
    return 0;
}

int measure(const fs::path& root) {
    const auto result = platform::aggregate_directory(
        root, platform::DirectoryAggregateMode::cleanup, util::never_cancelled(), {},
        [](std::string_view) { return false; });
    if (!result) {
        std::fprintf(stderr, "aggregation failed: %s\n", result.error().message.c_str());
        return 1;
    }
    std::printf("%llu %llu\n", static_cast<unsigned long long>(result->total_files),
                static_cast<unsigned long long>(result->total_bytes));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "make-tree") return make_tree(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "measure") return measure(argv[2]);
    std::fprintf(stderr, "usage: %s make-tree|measure <dir>\n", argv[0]);
    return 2;
}
