/*
 * Creates the per-process sandbox root and points the home, data, config, cache, runtime and temp
 * variables into it. TempDir and ScopedEnv then give tests scoped folders and environment
 * overrides. g_root stays empty until init_sandbox runs, so TempDir and sandbox_root need it
 * first.
 */
#include "support/sandbox.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>

#include "support/wine.hpp"
#endif

namespace sorrelbay::test {

namespace {

std::filesystem::path g_root;
std::atomic<unsigned> g_counter{0};

// Each try is named by a random number plus a process-wide counter. create_directory fails on an
// existing name, so up to 100 names are tried before the process aborts.
std::filesystem::path unique_child(const std::filesystem::path& parent, const std::string& stem) {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto name = stem + std::to_string(rd()) + "-" + std::to_string(g_counter++);
        std::filesystem::path candidate = parent / name;
        std::error_code ec;
        if (std::filesystem::create_directory(candidate, ec)) return candidate;
    }
    std::abort();
}

}  // namespace

void set_env(const std::string& name, const char* value) {
#if defined(_WIN32)
    const std::wstring wname(name.begin(), name.end());
    if (value) {
        // Sandbox paths come from the temp directory; convert through the ANSI code page's inverse.
        const int n = MultiByteToWideChar(CP_UTF8, 0, value, -1, nullptr, 0);
        // Passing -1 makes the first call count the terminator, and the resize drops it.
        std::wstring wvalue(static_cast<std::size_t>(n), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, value, -1, wvalue.data(), n);
        wvalue.resize(static_cast<std::size_t>(n - 1));
        // Both the Win32 environment block and the C runtime's copy, which getenv reads, are set.
        SetEnvironmentVariableW(wname.c_str(), wvalue.c_str());
        _wputenv_s(wname.c_str(), wvalue.c_str());
    } else {
        SetEnvironmentVariableW(wname.c_str(), nullptr);
        _wputenv_s(wname.c_str(), L"");
    }
#else
    if (value) {
        setenv(name.c_str(), value, 1);
    } else {
        unsetenv(name.c_str());
    }
#endif
}

void init_sandbox() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    // With no usable temp directory, the sandbox goes in the working directory.
    if (ec) base = std::filesystem::current_path();
    g_root = unique_child(base, "sorrelbay-test-");
    const auto dir = [](const std::filesystem::path& p) {
        std::filesystem::create_directories(p);
        return p.u8string();
    };
    // The u8string bytes are copied as they are, so values reach set_env as UTF-8, the encoding
    // its Windows branch converts from.
    const auto text = [](const std::u8string& s) { return std::string(s.begin(), s.end()); };
    const std::string home = text(dir(g_root / "home"));
    const std::string tmp = text(dir(g_root / "tmp"));
    set_env("HOME", home.c_str());
    set_env("USERPROFILE", home.c_str());
    set_env("XDG_DATA_HOME", text(dir(g_root / "home" / ".local" / "share")).c_str());
    set_env("XDG_CACHE_HOME", text(dir(g_root / "home" / ".cache")).c_str());
    set_env("XDG_CONFIG_HOME", text(dir(g_root / "home" / ".config")).c_str());
    set_env("XDG_STATE_HOME", text(dir(g_root / "home" / ".local" / "state")).c_str());
    set_env("XDG_RUNTIME_DIR", text(dir(g_root / "run")).c_str());
    set_env("LOCALAPPDATA", text(dir(g_root / "home" / "AppData" / "Local")).c_str());
    set_env("APPDATA", text(dir(g_root / "home" / "AppData" / "Roaming")).c_str());
    set_env("TEMP", tmp.c_str());
    set_env("TMP", tmp.c_str());
    set_env("TMPDIR", tmp.c_str());
#if defined(_WIN32)
    // Wine's recycle bin is the unix side's trash, found through XDG_DATA_HOME as a unix path
    // (a Windows path there is ignored and the unix HOME's trash used). Point it into the sandbox
    // before anything asks for the recycle bin, with the trash folders in place.
    const auto share = g_root / "home" / ".local" / "share";
    std::filesystem::create_directories(share / "Trash" / "files");
    std::filesystem::create_directories(share / "Trash" / "info");
    // This overrides the Windows-form XDG_DATA_HOME set above. Outside Wine the conversion yields
    // nothing and that value stays.
    if (const auto unix_share = wine_unix_path(share)) set_env("XDG_DATA_HOME", unix_share->c_str());
#endif
}

void remove_sandbox() {
    std::error_code ec;
    // Before init_sandbox the root is empty and nothing is removed. Errors are ignored.
    if (!g_root.empty()) std::filesystem::remove_all(g_root, ec);
}

const std::filesystem::path& sandbox_root() { return g_root; }

TempDir::TempDir() { path_ = unique_child(g_root / "tmp", "t-"); }

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
    // The old value is copied before set_env can change it. had_old_ keeps an unset variable apart
    // from an empty one, so the destructor removes rather than blanks it.
    if (const char* old = std::getenv(name_.c_str())) {
        had_old_ = true;
        old_ = old;
    }
    set_env(name_, value);
}

ScopedEnv::~ScopedEnv() { set_env(name_, had_old_ ? old_.c_str() : nullptr); }

void write_file(const std::filesystem::path& path, std::string_view contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

// A file that can't be opened reads as an empty string.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace sorrelbay::test
