/*
 * Wraps mount and umount2 so that a test's mount is undone when the guard ends, and a failed mount
 * becomes a readable skip message.
 */
#if !defined(_WIN32)

#include "support/scoped_mount.hpp"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace sorrelbay::test {

ScopedMount ScopedMount::tmpfs(const std::filesystem::path& point) {
    const int result = ::mount("sorrelbay-test", point.c_str(), "tmpfs", 0, "size=256k");
    // errno is read right after the failed call, before anything else can overwrite it.
    return ScopedMount(point, result == 0 ? 0 : errno);
}

ScopedMount ScopedMount::bind(const std::filesystem::path& source, const std::filesystem::path& point) {
    const int result = ::mount(source.c_str(), point.c_str(), nullptr, MS_BIND, nullptr);
    return ScopedMount(point, result == 0 ? 0 : errno);
}

ScopedMount::ScopedMount(std::filesystem::path point, int error) : point_(std::move(point)), mounted_(error == 0) {
    if (!mounted_) error_ = std::string("cannot mount here (") + std::strerror(error) + "); needs mount rights";
}

ScopedMount::ScopedMount(ScopedMount&& other) noexcept
    : point_(std::move(other.point_)), mounted_(other.mounted_), error_(std::move(other.error_)) {
    // The moved-from guard no longer owns the mount, so only one destructor unmounts it.
    other.mounted_ = false;
}

ScopedMount::~ScopedMount() {
    // MNT_DETACH detaches the mount even while it is still in use.
    if (mounted_) ::umount2(point_.c_str(), MNT_DETACH);
}

}  // namespace sorrelbay::test

#endif
