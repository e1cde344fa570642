#pragma once

// Fixture helpers shared by the AI model cleaner tests: model trees on disk, file times and the
// environment variables the store roots come from.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/cleanup/cleaners/ai_model_store/ai_model_providers.hpp"
#include "core/shared/path_guard.hpp"
#include "support/sandbox.hpp"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace sorrelbay::core::cleanup::ai_models::testing {

namespace fs = std::filesystem;

inline const AiModelProvider& provider(std::string_view rule_id) {
    const AiModelProvider* found = find_ai_model_provider(rule_id);
    if (found == nullptr) throw std::logic_error("unknown provider");
    return *found;
}

inline void write_sized(const fs::path& path, std::size_t size) {
    fs::create_directories(path.parent_path());
    test::write_file(path, std::string(size, 'x'));
}

// A fixed last-write time, so fingerprints do not depend on when the test ran. The library's own
// setter keeps whole seconds only on windows, so the system is asked directly there.
inline void set_time(const fs::path& path, std::chrono::seconds since_epoch,
                     std::chrono::nanoseconds extra = std::chrono::nanoseconds(0)) {
#if defined(_WIN32)
    const std::uint64_t ticks = 116444736000000000ULL + static_cast<std::uint64_t>(since_epoch.count()) * 10000000ULL +
                                static_cast<std::uint64_t>(extra.count() / 100);
    const HANDLE handle = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    FILETIME time{static_cast<DWORD>(ticks & 0xFFFFFFFFULL), static_cast<DWORD>(ticks >> 32)};
    const BOOL set = SetFileTime(handle, nullptr, nullptr, &time);
    CloseHandle(handle);
    ASSERT_TRUE(set);
#else
    const auto system_time = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch + extra));
    std::error_code ec;
    fs::last_write_time(path, fs::file_time_type::clock::from_sys(system_time), ec);
    ASSERT_FALSE(ec) << ec.message();
#endif
}

// A variable set to the empty text. The C runtime's setter removes a variable it is given empty,
// so the system is asked directly on windows; the ScopedEnv guard of the same name restores it.
inline void set_env_empty(const char* name) {
#if defined(_WIN32)
    const std::string narrow(name);
    const std::wstring wide(narrow.begin(), narrow.end());
    SetEnvironmentVariableW(wide.c_str(), L"");
#else
    test::set_env(name, "");
#endif
}

// The smallest time step both file systems keep (100 ns on windows).
inline std::chrono::nanoseconds smallest_time_step() {
#if defined(_WIN32)
    return std::chrono::nanoseconds(100);
#else
    return std::chrono::nanoseconds(1);
#endif
}

// Every variable a store root may come from, cleared for the life of the guard.
class ClearedModelEnvironment {
public:
    ClearedModelEnvironment() {
        for (const char* name : {"HF_HUB_CACHE", "HUGGINGFACE_HUB_CACHE", "HF_HOME", "TORCH_HOME", "MODELSCOPE_CACHE",
                                 "OLLAMA_MODELS", "TFHUB_CACHE_DIR"}) {
            guards_.push_back(std::make_unique<test::ScopedEnv>(name, nullptr));
        }
    }

private:
    std::vector<std::unique_ptr<test::ScopedEnv>> guards_;
};

inline std::string text_of(const fs::path& path) {
    const auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

// A JSON string literal of a text (backslashes and quotes escaped).
inline std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Discovery refuses roots below a mount; where the sandbox sits on one, such tests cannot run.
inline bool guard_accepts(const fs::path& path) { return static_cast<bool>(ensure_path_has_no_links(path)); }

}  // namespace sorrelbay::core::cleanup::ai_models::testing
