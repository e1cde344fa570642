/*
 * Finds the Git program by splitting the process's PATH on the platform separator and trying each
 * absolute entry in turn. The first candidate whose identity can be captured and which is
 * startable is returned. On Windows the PATH is read as wide text and converted lossily to UTF-8;
 * elsewhere its bytes are taken as they are.
 */
#include "core/cleanup/cleaners/project_artifacts/git_executable.hpp"

#include <cstdlib>
#include <cwchar>
#include <string>

#include "core/util/utf.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
constexpr char8_t kSearchPathSeparator = u8';';
constexpr std::string_view kGitProgram = "git.exe";
#else
constexpr char8_t kSearchPathSeparator = u8':';
constexpr std::string_view kGitProgram = "git";
#endif

std::u8string search_path_text() {
#if defined(_WIN32)
    const wchar_t* value = _wgetenv(L"PATH");
    if (!value) return {};
    // On Windows wchar_t holds UTF-16 units, so they are reinterpreted as char16_t for the
    // conversion.
    const std::u16string_view units(reinterpret_cast<const char16_t*>(value), std::wcslen(value));
    const std::string text = util::utf16_to_utf8_lossy(units);
#else
    const char* value = std::getenv("PATH");
    if (!value) return {};
    const std::string text(value);
#endif
    return std::u8string(text.begin(), text.end());
}

}  // namespace

std::optional<platform::FileIdentity> find_program_on_search_path(std::u8string_view search_path,
                                                                  std::string_view program_name) {
    const fs::path program(std::u8string(program_name.begin(), program_name.end()));
    std::size_t start = 0;
    // The <= lets a trailing separator produce one final empty entry. For "a:", the loop yields
    // "a", then "", and stops at start 3. An empty PATH yields one empty entry; empty entries are
    // skipped.
    while (start <= search_path.size()) {
        std::size_t end = search_path.find(kSearchPathSeparator, start);
        if (end == std::u8string_view::npos) end = search_path.size();
        std::u8string_view entry = search_path.substr(start, end - start);
        // start moves past the separator before any check, so entries that are skipped still
        // advance the loop.
        start = end + 1;
#if defined(_WIN32)
        // Windows allows a PATH entry in double quotes.
        if (entry.size() >= 2 && entry.front() == u8'"' && entry.back() == u8'"') entry = entry.substr(1, entry.size() - 2);
#endif
        if (entry.empty()) continue;
        const fs::path directory{std::u8string(entry)};
        if (!directory.is_absolute()) continue;
        auto identity = platform::capture_file_identity(directory / program);
        // The startable check runs on the captured identity's path, and that same identity is
        // returned.
        if (identity && platform::is_startable_program(identity->path)) return identity;
    }
    return std::nullopt;
}

std::optional<platform::FileIdentity> resolve_git_executable() {
    return find_program_on_search_path(search_path_text(), kGitProgram);
}

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
