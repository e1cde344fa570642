#pragma once

// What the fuzz targets share: an abort on a broken invariant, and a scratch directory made once
// per process below the temporary directory, removed when the process ends.

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace sorrelbay::fuzz {

inline void require(bool condition) {
    if (!condition) std::abort();
}

const std::filesystem::path& scratch_directory();

// Replaces the file's content (creating its directory).
void write_scratch_file(const std::filesystem::path& path, std::string_view bytes);

// The whole content, or nothing when the file is absent.
bool read_scratch_file(const std::filesystem::path& path, std::string& out);

// Removes everything below the directory, keeping the directory.
void empty_directory(const std::filesystem::path& dir);

}  // namespace sorrelbay::fuzz
