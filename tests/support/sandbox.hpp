#pragma once

// Every test process runs inside a sandbox directory: the test main points HOME, the XDG
// variables, USERPROFILE, LOCALAPPDATA, APPDATA and TEMP/TMP/TMPDIR into it before any test runs,
// so no test can reach the real user's files, trash or settings.

#include <filesystem>
#include <string>

namespace sorrelbay::test {

// The sandbox root of this test process.
const std::filesystem::path& sandbox_root();

// A fresh, empty directory inside the sandbox, removed when the guard ends.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

// Sets (or with an empty optional, removes) an environment variable for the rest of the test,
// restoring the old value when the guard ends.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_old_ = false;
    std::string old_;
};

void set_env(const std::string& name, const char* value);  // nullptr removes

void write_file(const std::filesystem::path& path, std::string_view contents);
// The same after creating the missing directories above the file.
void write_file_with_parents(const std::filesystem::path& path, std::string_view contents);
std::string read_file(const std::filesystem::path& path);

}  // namespace sorrelbay::test
