// Test helper: a second process that takes an operation the way the program does.
//
// lock_holder <data_base> <cache_base> <kind> <ready_file> <release_file|-> <result_file>
//
// Configures the storage paths, begins an operation of <kind> and writes the outcome to
// <result_file>: "started", or the error message. On failure it exits with the error's exit code.
// Once started it creates <ready_file> and holds the operation until <release_file> appears (at
// most two minutes); with "-" it ends the operation at once.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/shared/operation_coordinator.hpp"
#include "core/shared/storage_paths.hpp"

namespace {

using namespace sorrelbay;
namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

int run(const std::vector<fs::path>& args) {
    if (args.size() != 7) return 64;
    const std::u8string kind_text = args[3].u8string();
    const std::string kind_name(kind_text.begin(), kind_text.end());
    std::optional<core::OperationKind> kind;
    for (std::uint8_t i = 0; i < core::kOperationKindCount; ++i) {
        const auto candidate = static_cast<core::OperationKind>(i);
        if (core::operation_kind_name(candidate) == kind_name) kind = candidate;
    }
    if (!kind) return 64;
    const fs::path& ready_file = args[4];
    const fs::path& release_file = args[5];
    const fs::path& result_file = args[6];

    auto paths = core::new_storage_paths(args[1], args[2]);
    if (!paths) {
        write_text(result_file, paths.error().message);
        return core::exit_code_for_core_error_code(paths.error().code);
    }
    if (auto configured = core::configure_storage_paths(std::move(paths).value()); !configured) {
        write_text(result_file, configured.error().message);
        return core::exit_code_for_core_error_code(configured.error().code);
    }
    auto ticket = core::begin_operation(*kind);
    if (!ticket) {
        write_text(result_file, ticket.error().message);
        return core::exit_code_for_core_error_code(ticket.error().code);
    }
    write_text(result_file, "started");
    if (release_file != fs::path("-")) {
        write_text(ready_file, "ready");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        std::error_code ec;
        while (!fs::exists(release_file, ec) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    core::mark_operation_completed(*ticket);
    return 0;
}

}  // namespace

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) {
    std::vector<fs::path> args;
    for (int i = 0; i < argc; ++i) args.emplace_back(std::wstring(argv[i]));
    return run(args);
}
#else
int main(int argc, char** argv) {
    std::vector<fs::path> args;
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    return run(args);
}
#endif
