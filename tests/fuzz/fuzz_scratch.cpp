/*
 * Implements the shared fuzz scratch helpers: mkdtemp makes one directory on first use, and an
 * exit handler removes it, along with whole-file writes, whole-file reads and clearing of the
 * directory's contents.
 */
#include "fuzz_scratch.hpp"

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <unistd.h>

namespace sorrelbay::fuzz {

namespace fs = std::filesystem;

const fs::path& scratch_directory() {
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "sorrelbay-fuzz-XXXXXX").string();
        require(::mkdtemp(pattern.data()) != nullptr);
        // The handler calls scratch_directory again, which returns the static that has already
        // been built.
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(scratch_directory(), ignored);
        });
        return fs::path(pattern);
    }();
    return dir;
}

void write_scratch_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open or write aborts the run through require.
    require(static_cast<bool>(out));
}

bool read_scratch_file(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

void empty_directory(const fs::path& dir) {
    std::error_code ignored;
    // Errors are ignored, so a missing directory is simply left as it is.
    for (const auto& entry : fs::directory_iterator(dir, ignored)) fs::remove_all(entry.path(), ignored);
}

}  // namespace sorrelbay::fuzz
