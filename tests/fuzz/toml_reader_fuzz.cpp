// libFuzzer target for the TOML reader and the toolchain pin files read from projects. The
// parsing library is built with its own assertions on, so an input that reaches one of its
// assumptions aborts here instead of passing silently. Besides the sanitizers, it checks that
// every error renders and points inside the input, that every value's span lies inside the
// input, and that the pin readers give the same answer for the text and for the file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "core/cleanup/cleaners/rust_toolchains.hpp"
#include "base/toml_reader.hpp"
#include "base/utf.hpp"

namespace fs = std::filesystem;
using namespace sorrelbay::util;
namespace pins = sorrelbay::core::cleanup::cleaners::rust_toolchains;

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

void check_span(TomlSpan span, std::size_t size) {
    require(span.start <= span.end);
    require(span.end <= size);
}

void check_tree(const TomlValue& root, std::size_t size) {
    std::vector<const TomlValue*> pending{&root};
    while (!pending.empty()) {
        const TomlValue* value = pending.back();
        pending.pop_back();
        check_span(value->span, size);
        for (const auto& entry : value->table) {
            check_span(entry.key_span, size);
            pending.push_back(&entry.value);
        }
        for (const auto& element : value->array) pending.push_back(&element);
    }
}

void check_parse(std::string_view input, const TomlReadLimits& limits) {
    auto parsed = parse_toml_document(input, limits);
    if (parsed) {
        require(parsed->root.is_table());
        require(parsed->text == input);
        check_tree(parsed->root, input.size());
        return;
    }
    const TomlDecodeError& error = parsed.error();
    require(!error.message.empty());
    require(error.span.has_value());
    require(error.span->start <= input.size());
    require(!error.render().empty());
}

// A scratch project folder for the file-level reader, made once per process.
const fs::path& scratch_project() {
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "sorrelbay-toml-fuzz-XXXXXX").string();
        require(::mkdtemp(pattern.data()) != nullptr);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(scratch_project(), ignored);
        });
        return fs::path(pattern);
    }();
    return dir;
}

void write_only(const fs::path& dir, std::string_view name, std::string_view text) {
    std::error_code ignored;
    fs::remove(dir / pins::kToolchainTomlFileName, ignored);
    fs::remove(dir / pins::kToolchainLegacyFileName, ignored);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void check_pin(const pins::ToolchainPin& pin) {
    if (pin.kind == pins::ToolchainPinKind::pinned) require(!pin.channel.empty());
}

void check_pin_files(std::string_view input) {
    const auto from_toml = pins::toolchain_pin_from_toml_text(input);
    const auto from_legacy = pins::toolchain_pin_from_legacy_text(input);
    check_pin(from_toml);
    check_pin(from_legacy);
    // The file reader adds the size cap and the UTF-8 check; what passes those reads the same.
    if (input.size() > pins::kToolchainFileMaxBytes || !is_valid_utf8(input)) return;
    const fs::path& dir = scratch_project();
    write_only(dir, pins::kToolchainTomlFileName, input);
    require(pins::read_project_toolchain_pin(dir) == from_toml);
    write_only(dir, pins::kToolchainLegacyFileName, input);
    require(pins::read_project_toolchain_pin(dir) == from_legacy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check_parse(input, TomlReadLimits{});
    // Tight limits reach the refusals with short inputs.
    check_parse(input, TomlReadLimits{256, 4});
    check_pin_files(input);
    return 0;
}
