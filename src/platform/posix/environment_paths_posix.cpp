/*
 * Finds locations taken from the environment and the account: a variable read as a path, the
 * temporary directory from TMPDIR or else /tmp, and the home directory from the password record of
 * the real user id.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/environment_paths.hpp"

namespace sorrelbay::platform {

std::optional<std::filesystem::path> read_environment_path(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::filesystem::path(value);
}

std::filesystem::path temporary_directory() {
    // An empty or relative TMPDIR is ignored and /tmp is used instead.
    if (const char* value = std::getenv("TMPDIR"); value && *value) {
        std::filesystem::path path(value);
        if (path.is_absolute()) return path;
    }
    return std::filesystem::path("/tmp");
}

std::optional<std::filesystem::path> account_home_directory() {
    // getpwuid_r with a growing buffer; the record's strings live in the buffer.
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no suggested size, and 4096 bytes are used then.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    passwd record{};
    passwd* found = nullptr;
    // Retries only on ERANGE, doubling until the buffer reaches 1 MiB; any other result, including
    // no record for the uid, ends the loop with found possibly null.
    while (getpwuid_r(getuid(), &record, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    // An empty home field counts the same as a missing record.
    if (found && found->pw_dir && *found->pw_dir) return std::filesystem::path(found->pw_dir);
    return std::nullopt;
}

}  // namespace sorrelbay::platform
