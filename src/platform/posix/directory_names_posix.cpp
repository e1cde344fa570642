#include <fcntl.h>

#include <cstdint>

#include "base/io_error.hpp"
#include "platform/directory_listing.hpp"
#include "platform/posix/directory_frames_posix.hpp"
#include "platform/posix/unique_handles_posix.hpp"

namespace sorrelbay::platform {

// Names only, straight from the directory records: callers read the facts of the entries they
// need themselves, so nothing is read here that would be read again.
Result<DirectoryNames, IoError> list_directory_names(const std::filesystem::path& directory, std::uint64_t max_names) {
    if (contains_nul(directory)) return Unexpected(path_contains_nul_error());
    const posix::UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return Unexpected(IoError::last_os_error());
    DirectoryNames listing;
    // Enough for a few hundred names per call; a directory-sized buffer per listing would cost
    // more to allocate than the listing itself.
    alignas(std::uint64_t) char buffer[8192];
    if (max_names == 0) return listing;
    const int result = posix::list_directory_entries(fd.get(), buffer, sizeof buffer, [&](const char* name, unsigned char) {
        listing.names.emplace_back(name);
        return listing.names.size() < max_names;
    });
    if (result > 0) listing.entry_error = IoError::from_os_code(result);
    return listing;
}

}  // namespace sorrelbay::platform
