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

// A fixed last-write time, so fingerprints do not depend on when the test ran.
inline void set_time(const fs::path& path, std::chrono::seconds since_epoch,
                     std::chrono::nanoseconds extra = std::chrono::nanoseconds(0)) {
    const auto system_time = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch + extra));
    const auto file_time = fs::file_time_type::clock::from_sys(system_time);
    std::error_code ec;
    fs::last_write_time(path, file_time, ec);
    ASSERT_FALSE(ec) << ec.message();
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
