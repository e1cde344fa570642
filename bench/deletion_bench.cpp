// Benchmark helper: builds a deep or a wide tree, or deletes one tree once through a rule's
// execution with a given kind of matcher, as an apply would. bench/deletion.sh times it against
// rm -rf on fresh copies of the same trees in one run.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/cleanup/apply/rule_execution.hpp"
#include "core/filesystem/permanent_delete.hpp"
#include "core/cleanup/rules/scan_plan.hpp"

namespace fs = std::filesystem;
using namespace sorrelbay;
using core::cleanup::rules::CompiledMatcher;
using core::cleanup::rules::CompiledMatcherKind;

namespace {

bool write_file_at(int dir, const std::string& name, std::size_t size) {
    const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    static const std::string filler(4096, 'x');
    const bool ok = ::write(fd, filler.data(), size) == static_cast<ssize_t>(size);
    ::close(fd);
    return ok;
}

// File names are "f<n>.tmp" with n below kNames in both trees, so one name list serves them.
constexpr int kNames = 256;

// prefix + n + suffix, appended in place (g++ 12 warns falsely on "text" + std::to_string(n)).
std::string numbered(const char* prefix, int n, const char* suffix = "") {
    std::string name = prefix;
    name += std::to_string(n);
    name += suffix;
    return name;
}

// A chain of `levels` directories "d", each holding one file: built through descriptors, so the
// depth is not limited by the path length.
int make_deep(const fs::path& root, int levels) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 1;
    for (int level = 0; level < levels; ++level) {
        if (::mkdirat(fd, "d", 0700) != 0) return 1;
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        if (next < 0) return 1;
        fd = next;
        if (!write_file_at(fd, numbered("f", level % kNames, ".tmp"), 1 + level % 512)) return 1;
    }
    ::close(fd);
    std::printf("%d\n", levels);
    return 0;
}

// `dirs` directories of kNames files each, below one directory "d".
int make_wide(const fs::path& root, int dirs) {
    const int files = kNames;
    for (int d = 0; d < dirs; ++d) {
        const fs::path dir = root / "d" / numbered("dir", d);
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) return 1;
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return 1;
        for (int f = 0; f < files; ++f) {
            if (!write_file_at(fd, numbered("f", f, ".tmp"), 1 + (d * 31 + f) % 700)) return 1;
        }
        ::close(fd);
    }
    std::printf("%d\n", dirs * files);
    return 0;
}

CompiledMatcher matcher_of(CompiledMatcherKind kind, std::vector<std::string> values = {}, std::uint64_t number = 0,
                           std::vector<CompiledMatcher> items = {}) {
    CompiledMatcher matcher;
    matcher.kind = kind;
    matcher.values = std::move(values);
    matcher.number = number;
    matcher.items = std::move(items);
    return matcher;
}

// Each kind of matcher, set to take every file the trees hold.
std::optional<CompiledMatcher> matcher_named(const std::string& name) {
    const auto nothing = matcher_of(CompiledMatcherKind::NameEquals, {"nothing-is-called-this"});
    if (name == "all" || name == "all-whole-root") return matcher_of(CompiledMatcherKind::All);
    if (name == "file-only") return matcher_of(CompiledMatcherKind::FileOnly);
    if (name == "name-equals") {
        std::vector<std::string> names;
        for (int n = 0; n < kNames; ++n) names.push_back(numbered("f", n, ".tmp"));
        return matcher_of(CompiledMatcherKind::NameEquals, std::move(names));
    }
    if (name == "name-glob") return matcher_of(CompiledMatcherKind::NameGlob, {"f*.tmp"});
    if (name == "extension-in") return matcher_of(CompiledMatcherKind::ExtensionIn, {"tmp"});
    if (name == "path-segment-in") return matcher_of(CompiledMatcherKind::PathSegmentIn, {"d"});
    if (name == "older-than-days") return matcher_of(CompiledMatcherKind::OlderThanDays, {}, 0);
    if (name == "newer-than-days") return matcher_of(CompiledMatcherKind::NewerThanDays, {}, 36500);
    if (name == "larger-than-bytes") return matcher_of(CompiledMatcherKind::LargerThanBytes, {}, 0);
    if (name == "smaller-than-bytes") return matcher_of(CompiledMatcherKind::SmallerThanBytes, {}, 1 << 20);
    if (name == "max-depth") return matcher_of(CompiledMatcherKind::MaxDepth, {}, 1 << 20);
    if (name == "all-of") {
        return matcher_of(CompiledMatcherKind::AllOf, {}, 0,
                          {matcher_of(CompiledMatcherKind::ExtensionIn, {"tmp"}),
                           matcher_of(CompiledMatcherKind::LargerThanBytes, {}, 0)});
    }
    if (name == "any-of") {
        return matcher_of(CompiledMatcherKind::AnyOf, {}, 0, {nothing, matcher_of(CompiledMatcherKind::FileOnly)});
    }
    if (name == "not") return matcher_of(CompiledMatcherKind::Not, {}, 0, {nothing});
    return std::nullopt;
}

// Deletes everything below the rule root `root` by the named matcher; fails unless the rule
// completed and left nothing behind.
int delete_tree(const std::string& kind, const fs::path& root) {
    auto matcher = matcher_named(kind);
    if (!matcher) {
        std::fprintf(stderr, "unknown matcher kind: %s\n", kind.c_str());
        return 2;
    }
    core::cleanup::rules::CompiledCleanupRule rule;
    rule.id = "bench." + kind;
    rule.roots = {root};
    rule.matcher = std::move(*matcher);
    rule.category = core::cleanup::rules::CleanupRuleCategory::System;
    if (kind == "all-whole-root") rule.execution_kind = core::cleanup::rules::CleanupExecutionKind::DeleteWholeRoot;
    auto plan = core::cleanup::rules::compile_scan_plan({rule}, {true}, {});
    if (!plan) {
        std::fprintf(stderr, "plan: %s\n", plan.error().c_str());
        return 1;
    }
    core::cleanup::RuleExecutionContext context;
    context.plan = &*plan;
    context.operation_cancelled = util::never_cancelled();
    const auto result = core::cleanup::execute_cleanup_rule(plan->rules[0], 0, std::nullopt, context, {}, {});
    std::error_code ec;
    const bool left = fs::exists(root, ec) && !fs::is_empty(root, ec);
    if (result.status != core::cleanup::CleanupActionStatus::completed || result.failed_item_count != 0 || left) {
        std::fprintf(stderr, "%s: not completed (%llu failed, %s)\n", kind.c_str(),
                     static_cast<unsigned long long>(result.failed_item_count), left ? "entries left" : "nothing left");
        return 1;
    }
    std::printf("%llu\n", static_cast<unsigned long long>(result.affected_item_count));
    return 0;
}

// Deletes the directory `root` through the permanent deletion itself, with its staging and
// identity checks: "tree" removes it with everything below, "contents" empties it.
int delete_permanently(const std::string& mode, const fs::path& root) {
    namespace filesystem = core::filesystem;
    // Opened as an apply opens a rule's root: a mount above it (a tmpfs such as /dev/shm) is
    // accepted where it is a whole file system, never below it.
    auto target = filesystem::open_deletion_target(root, root);
    if (!target) {
        std::fprintf(stderr, "open: %s\n", target.error().text().c_str());
        return 1;
    }
    if (mode != "tree" && mode != "contents") {
        std::fprintf(stderr, "unknown mode: %s\n", mode.c_str());
        return 2;
    }
    const auto result =
        mode == "tree" ? filesystem::permanently_delete_directory_tree(std::move(*target), util::never_cancelled())
                       : filesystem::permanently_delete_directory_contents(std::move(*target), util::never_cancelled());
    if (!result) {
        std::fprintf(stderr, "%s: %s\n", mode.c_str(), result.error().text().c_str());
        return 1;
    }
    std::error_code ec;
    if (fs::exists(root, ec) && !fs::is_empty(root, ec)) {
        std::fprintf(stderr, "%s: entries left\n", mode.c_str());
        return 1;
    }
    std::printf("%llu\n", static_cast<unsigned long long>(result->affected_item_count));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "make-deep") return make_deep(args[1], std::stoi(args[2]));
    if (args.size() == 3 && args[0] == "make-wide") return make_wide(args[1], std::stoi(args[2]));
    if (args.size() == 3 && args[0] == "delete") return delete_tree(args[1], args[2]);
    if (args.size() == 3 && args[0] == "permanent") return delete_permanently(args[1], args[2]);
    std::fprintf(stderr,
                 "usage: %s make-deep <dir> <levels> | make-wide <dir> <dirs> | delete <kind> <dir> | "
                 "permanent tree|contents <dir>\n",
                 argv[0]);
    return 2;
}
