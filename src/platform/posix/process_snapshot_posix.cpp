/*
 * Captures the machine's processes by walking /proc. It first reads the tool's own real user id
 * and audit session through /proc/self, then lists /proc and, for each all-digit entry, reads
 * status and the exe link through a descriptor on that process's directory. Each entry gets a
 * name, taken from the executable's file name or else from the status Name line, and an ownership
 * class found by comparing its uid and session with the tool's own. Cancellation is checked before
 * each directory entry. Processes that vanish or have no name are skipped, but a failed listing
 * ends the whole capture with an error.
 */
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/utf.hpp"
#include "platform/posix/directory_frames_posix.hpp"
#include "platform/process_snapshot.hpp"
#include "platform/posix/unique_handles_posix.hpp"

namespace sorrelbay::platform {

namespace {

PlatformError snapshot_error(std::string message) {
    return PlatformError(std::move(message), PlatformErrorCode::OperationFailed);
}

// Reads a small /proc file relative to the process's directory; none when it cannot be read.
std::optional<std::string> read_small(int dir_fd, const char* name) {
    // Opening relative to dir_fd means every file read for one process goes through the same
    // already opened process directory.
    posix::UniqueFd fd(::openat(dir_fd, name, O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            // A read interrupted by a signal is retried instead of being treated as unreadable.
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
        // Reading stops once more than 1 MiB (1u << 20 bytes) has been gathered, so the result can
        // exceed that by at most one 4096-byte buffer.
        if (out.size() > (1u << 20)) break;
    }
    return out;
}

// The real user id from a status text ("Uid:\t<real>\t<effective>...").
std::optional<unsigned long> real_uid(const std::string& status) {
    // The leading newline is required, so only a Uid field at the start of a line matches, never
    // one at the very start of the text.
    const auto at = status.find("\nUid:");
    if (at == std::string::npos) return std::nullopt;
    // The +5 skips "\nUid:"; strtoul then skips the tab and stops at the next one, so
    // "Uid:\t1000\t1000" yields 1000.
    const char* p = status.c_str() + at + 5;
    char* end = nullptr;
    errno = 0;
    const unsigned long uid = std::strtoul(p, &end, 10);
    // No digits or an out-of-range value gives none rather than a uid of 0.
    if (end == p || errno != 0) return std::nullopt;
    return uid;
}

std::string status_name(const std::string& status) {
    // Only a status text that begins with "Name:" yields a name; the empty result otherwise makes
    // the caller skip that process.
    if (status.rfind("Name:", 0) != 0) return {};
    std::size_t start = 5;
    while (start < status.size() && (status[start] == '\t' || status[start] == ' ')) ++start;
    const auto end = status.find('\n', start);
    // With no newline the rest of the text is the name; for example "Name:\tbash\n" gives "bash".
    return status.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The audit login session, the counterpart of a windows logon session; none when unset.
std::optional<std::string> login_session(int dir_fd) {
    auto text = read_small(dir_fd, "sessionid");
    // An unreadable or empty file and the text 4294967295 all count as no session.
    if (!text || text->empty() || *text == "4294967295") return std::nullopt;
    return text;
}

std::optional<std::string> read_link_at(int dir_fd, const char* name) {
    std::string buffer(4096, '\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        // readlinkat truncates silently and adds no NUL, so a result that fills the whole buffer
        // may be cut off; the buffer then grows fourfold, 4096, 16384, 65536 and 262144 bytes,
        // before giving up.
        const ssize_t n = ::readlinkat(dir_fd, name, buffer.data(), buffer.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        buffer.resize(buffer.size() * 4);
    }
    return std::nullopt;
}

}  // namespace

Result<std::vector<ProcessSnapshotEntry>, PlatformError> capture_process_snapshot(
    const util::CancellationCheck* cancellation) {
    // A null pointer and an empty callable both mean the capture is never cancelled.
    const auto cancelled = [&] { return cancellation && *cancellation && (*cancellation)(); };
    if (cancelled()) return Unexpected(snapshot_error("linux process snapshot capture was cancelled"));

    // The tool's own identity is read before the listing; without a real uid no process could be
    // classed, so the capture fails instead.
    posix::UniqueFd self(::open("/proc/self", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!self.valid()) {
        return Unexpected(snapshot_error("linux current process ownership is unavailable: open_process:" +
                                         std::to_string(errno)));
    }
    const auto own_status = read_small(self.get(), "status");
    const auto own_uid = own_status ? real_uid(*own_status) : std::nullopt;
    if (!own_uid) {
        return Unexpected(snapshot_error("linux current process ownership is unavailable: query_user:" +
                                         std::to_string(errno)));
    }
    // A missing own session is allowed; it later makes every same-user process count as the same
    // session.
    const auto own_session = login_session(self.get());

    posix::UniqueFd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!proc.valid()) return Unexpected(snapshot_error("linux process control snapshot creation failed"));
    // fdopendir takes over the descriptor it is given, so the listing runs on a duplicate while
    // proc stays open for openat of each process directory.
    posix::UniqueFd listing_fd(::dup(proc.get()));
    if (!listing_fd.valid()) return Unexpected(snapshot_error("linux process control snapshot creation failed"));
    const posix::UniqueDirectoryStream listing(::fdopendir(listing_fd.get()));
    if (!listing) return Unexpected(snapshot_error("linux process control snapshot creation failed"));
    // Released only after fdopendir succeeded, so a failed fdopendir still closes the duplicate
    // through listing_fd.
    listing_fd.release();  // the stream owns it now

    std::vector<ProcessSnapshotEntry> entries;
    for (;;) {
        if (cancelled()) return Unexpected(snapshot_error("linux process snapshot capture was cancelled"));
        // readdir returns null both at the end and on error; clearing errno first is what tells
        // the two apart.
        errno = 0;
        const dirent* entry = ::readdir(listing.get());
        if (!entry) {
            if (errno != 0) return Unexpected(snapshot_error("linux process control snapshot enumeration failed"));
            break;
        }
        const char* name = entry->d_name;
        // Only all-digit names with no leading zero are taken as process ids, so ".", ".." and
        // named entries such as "self" are skipped.
        if (name[0] < '1' || name[0] > '9' || std::strspn(name, "0123456789") != std::strlen(name)) continue;
        posix::UniqueFd dir(::openat(proc.get(), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // A process that ended since the listing is simply not in the snapshot.
        if (!dir.valid()) continue;
        const auto status = read_small(dir.get(), "status");
        if (!status) continue;
        ProcessSnapshotEntry process;
        const auto image = read_link_at(dir.get(), "exe");
        // Only an absolute link target is kept as the image path; an unreadable or relative target
        // falls back to the status name with no image path.
        if (image && !image->empty() && (*image)[0] == '/') {
            process.image_path = std::filesystem::path(*image);
            process.name = util::utf8_lossy(std::filesystem::path(*image).filename().native());
        } else {
            process.name = util::utf8_lossy(status_name(*status));
        }
        if (process.name.empty()) continue;
        const auto uid = real_uid(*status);
        // An unreadable uid is undetermined and a different uid is other_user; for the same uid an
        // unknown session on either side counts as the same, so sessions "3" and "3", or "3" and
        // none, give same_session while "3" and "5" give other_session.
        if (!uid) {
            process.ownership = ProcessOwnership::undetermined;
        } else if (*uid != *own_uid) {
            process.ownership = ProcessOwnership::other_user;
        } else {
            const auto session = login_session(dir.get());
            process.ownership = !session || !own_session || *session == *own_session
                                    ? ProcessOwnership::current_user_same_session
                                    : ProcessOwnership::current_user_other_session;
        }
        entries.push_back(std::move(process));
    }
    return entries;
}

}  // namespace sorrelbay::platform
