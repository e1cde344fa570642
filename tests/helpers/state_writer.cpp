// Test helper: writes and reads the application's state files through the real stores, for the
// trials that kill a writer at random moments or run several at once.
//
// state_writer history-append <prefix> <count>  appends records <prefix>-0 .. <prefix>-<count-1>
// state_writer history-list                     prints the stored operation ids, newest first
// state_writer roots-add <prefix> <count>       merges the roots /trial/<prefix>-<i> one by one
// state_writer roots-list                       prints the stored roots in file order
//
// The storage paths come from the environment, as in the program. After each finished append or
// merge the helper prints the record's id or the root, so a line on standard output means that
// write was complete before the process was killed; the writing modes first print "started" once
// the storage is set up. Exit 0, or 1 with the error on standard error.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/cleanup/cleaners/project_artifacts/project_root_index.hpp"
#include "core/history/deep_cleanup_record.hpp"
#include "core/history/history_store.hpp"
#include "core/shared/storage_paths.hpp"
#include "platform/facade_paths.hpp"

namespace {

using namespace sorrelbay;
namespace fs = std::filesystem;
namespace roots_index = core::cleanup::cleaners::project_artifacts;

// Unbuffered, so a printed line is out before the next write starts.
void say(const std::string& line) {
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

int fail(const std::string& message) {
    std::fprintf(stderr, "state_writer: %s\n", message.c_str());
    return 1;
}

int history_append(const std::string& prefix, unsigned long count) {
    say("started");
    for (unsigned long i = 0; i < count; ++i) {
        const std::string id = prefix + "-" + std::to_string(i);
        core::history::DeepCleanupOperationDetails details;
        // Some weight per record, so a save takes long enough to be killed inside.
        details.cleanup = core::history::CleanupOperationDetails{
            std::vector<std::string>(40, "trial.rule-" + std::to_string(i)), 4096, {}};
        auto record = core::history::build_deep_cleanup_record(id, 1700000000000ull + i, 1700000000001ull + i, false,
                                                               std::move(details));
        if (auto appended = core::history::append_history_record(std::move(record)); !appended) {
            return fail(appended.error().message);
        }
        say(id);
    }
    return 0;
}

int history_list() {
    auto records = core::history::load_history_records(core::process_storage_slot());
    if (!records) return fail(records.error().message);
    for (const auto& record : *records) say(record.operationId);
    return 0;
}

int roots_add(const std::string& prefix, unsigned long count) {
    say("started");
    for (unsigned long i = 0; i < count; ++i) {
        const fs::path root = fs::path("/trial") / (prefix + "-" + std::to_string(i));
        roots_index::update_project_root_index({root});
        say(platform::platform_display_path(root));
    }
    return 0;
}

int roots_list() {
    auto roots = roots_index::load_project_root_index();
    if (!roots) return fail(roots.error().message);
    for (const auto& root : *roots) say(platform::platform_display_path(root));
    return 0;
}

int run(const std::vector<std::string>& args) {
    if (args.empty()) return fail("usage: state_writer <mode> [prefix count]");
    if (auto configured = core::configure_application_storage("app.sorrelbay.desktop"); !configured) {
        return fail(configured.error().message);
    }
    const std::string& mode = args[0];
    if (args.size() == 1 && mode == "history-list") return history_list();
    if (args.size() == 1 && mode == "roots-list") return roots_list();
    if (args.size() == 3) {
        const unsigned long count = std::strtoul(args[2].c_str(), nullptr, 10);
        if (mode == "history-append") return history_append(args[1], count);
        if (mode == "roots-add") return roots_add(args[1], count);
    }
    return fail("unknown mode or arguments");
}

}  // namespace

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::u8string text = fs::path(argv[i]).u8string();
        args.emplace_back(text.begin(), text.end());
    }
    return run(args);
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
