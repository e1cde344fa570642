#pragma once

// A deletion file system that forwards to the real one, with hooks that let a test change the
// tree between two steps or answer a step with an error the machine cannot produce on demand.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/deletion_fs.hpp"

#if !defined(_WIN32)
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace sorrelbay::test {

class HookedDeletionFs : public platform::DeletionFileSystem {
public:
    using Dir = platform::DirectoryHandle;
    using Name = std::filesystem::path;
    template <typename T>
    using IoResult = Result<T, platform::IoError>;

    platform::DeletionFileSystem& real = platform::system_deletion_file_system();

    // Each hook runs before the real call; a hook that returns an error answers instead of it.
    std::function<IoResult<void>(const Dir&, const Name&, const Dir&, const Name&)> before_rename;
    std::function<IoResult<void>(const Dir&, const Name&)> before_delete_file;
    std::function<IoResult<void>(const Dir&, const Name&)> before_make_directory;
    // Runs after a successful stat and may change the facts or fail.
    std::function<IoResult<void>(const Dir&, const Name&, platform::EntryFacts&)> after_stat;
    std::function<IoResult<void>(const Dir&)> before_list;
    std::function<IoResult<void>(const Dir&, const Name&)> before_remove_directory;
    // The reads by path: each sees the real answer and may change or replace it.
    std::function<void(const std::filesystem::path&, IoResult<platform::EntryFacts>&)> on_entry_facts;
    std::function<void(const std::filesystem::path&, IoResult<platform::DirectoryNames>&)> on_directory_names;
    // Listings by handle: each batch asks the real lister for at most `batch_cap` names (0: as
    // many as the caller asks), and `on_batch` sees what it returned.
    std::size_t batch_cap = 0;
    std::function<void(const std::vector<Name>&)> on_batch;
    std::vector<std::string> made_directories;
    // Calls that resolve a whole path, and calls of any kind.
    std::size_t path_calls = 0;
    std::size_t calls = 0;

    IoResult<Dir> open_directory_path(const std::filesystem::path& path, const std::filesystem::path& root) override {
        ++path_calls;
        ++calls;
        return real.open_directory_path(path, root);
    }
    IoResult<platform::EntryFacts> stat_path(const std::filesystem::path& path) override {
        ++path_calls;
        ++calls;
        return real.stat_path(path);
    }
    IoResult<Dir> open_directory_no_follow(const std::filesystem::path& path) override {
        ++path_calls;
        ++calls;
        return real.open_directory_no_follow(path);
    }
    IoResult<Dir> open_subdirectory(const Dir& dir, const Name& name) override {
        ++calls;
        return real.open_subdirectory(dir, name);
    }
    IoResult<Dir> open_parent_directory(const Dir& dir) override {
        ++calls;
        return real.open_parent_directory(dir);
    }
    IoResult<platform::EntryHandle> open_entry(const Dir& dir, const Name& name) override {
        ++calls;
        return real.open_entry(dir, name);
    }
    IoResult<platform::EntryFacts> read_handle_facts(const platform::EntryHandle& entry) override {
        ++calls;
        return real.read_handle_facts(entry);
    }
    IoResult<platform::EntryFacts> stat_at(const Dir& dir, const Name& name) override {
        ++calls;
        auto facts = real.stat_at(dir, name);
        if (facts && after_stat) {
            if (auto hooked = after_stat(dir, name, *facts); !hooked) return Unexpected(hooked.error());
        }
        return facts;
    }
    IoResult<void> make_directory_at(const Dir& dir, const Name& name) override {
        ++calls;
        made_directories.push_back(name.string());
        if (before_make_directory) {
            if (auto hooked = before_make_directory(dir, name); !hooked) return hooked;
        }
        return real.make_directory_at(dir, name);
    }
    IoResult<void> rename_at(const Dir& from_dir, const Name& from_name, const Dir& to_dir, const Name& to_name,
                             bool replace) override {
        ++calls;
        if (before_rename) {
            if (auto hooked = before_rename(from_dir, from_name, to_dir, to_name); !hooked) return hooked;
        }
        return real.rename_at(from_dir, from_name, to_dir, to_name, replace);
    }
    IoResult<void> delete_file_at(const Dir& dir, const Name& name) override {
        ++calls;
        if (before_delete_file) {
            if (auto hooked = before_delete_file(dir, name); !hooked) return hooked;
        }
        return real.delete_file_at(dir, name);
    }
    IoResult<void> remove_directory_at(const Dir& dir, const Name& name) override {
        ++calls;
        if (before_remove_directory) {
            if (auto hooked = before_remove_directory(dir, name); !hooked) return hooked;
        }
        return real.remove_directory_at(dir, name);
    }
    IoResult<std::unique_ptr<platform::DirectoryLister>> list_directory(const Dir& dir) override {
        ++calls;
        if (before_list) {
            if (auto hooked = before_list(dir); !hooked) return Unexpected(hooked.error());
        }
        auto lister = real.list_directory(dir);
        if (!lister || (batch_cap == 0 && !on_batch)) return lister;
        return std::unique_ptr<platform::DirectoryLister>(std::make_unique<Lister>(std::move(*lister), *this));
    }
    IoResult<platform::EntryFacts> read_entry_facts(const std::filesystem::path& path) override {
        ++path_calls;
        ++calls;
        auto facts = real.read_entry_facts(path);
        if (on_entry_facts) on_entry_facts(path, facts);
        return facts;
    }
    IoResult<platform::DirectoryNames> list_directory_names(
        const std::filesystem::path& directory,
        std::uint64_t max_names = std::numeric_limits<std::uint64_t>::max()) override {
        ++path_calls;
        ++calls;
        auto names = real.list_directory_names(directory, max_names);
        if (on_directory_names) on_directory_names(directory, names);
        return names;
    }

private:
    class Lister final : public platform::DirectoryLister {
    public:
        Lister(std::unique_ptr<platform::DirectoryLister> real, HookedDeletionFs& fs) : real_(std::move(real)), fs_(fs) {}
        IoResult<std::vector<Name>> next_batch(std::size_t max) override {
            auto batch = real_->next_batch(fs_.batch_cap == 0 ? max : std::min(max, fs_.batch_cap));
            if (batch && fs_.on_batch) fs_.on_batch(*batch);
            return batch;
        }

    private:
        std::unique_ptr<platform::DirectoryLister> real_;
        HookedDeletionFs& fs_;
    };
};

inline platform::IoError io_error(platform::IoErrorKind kind, const char* text) {
    return platform::IoError::from_parts(kind, std::nullopt, text);
}

#if !defined(_WIN32)
// Makes a file undeletable even for root (immutable attribute), or by permissions otherwise.
class Undeletable {
public:
    explicit Undeletable(std::filesystem::path file) : file_(std::move(file)), parent_(file_.parent_path()) {
        if (::geteuid() != 0) {
            ok_ = ::chmod(parent_.c_str(), 0555) == 0;
            by_mode_ = true;
            return;
        }
        const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            ok_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
    }
    ~Undeletable() {
        if (by_mode_) {
            ::chmod(parent_.c_str(), 0755);
            return;
        }
        const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close(fd);
    }
    Undeletable(const Undeletable&) = delete;
    Undeletable& operator=(const Undeletable&) = delete;
    bool ok() const { return ok_; }

private:
    std::filesystem::path file_;
    std::filesystem::path parent_;
    bool ok_ = false;
    bool by_mode_ = false;
};

// Detaches a mount made by a test when the test ends, however it ends.
class MountGuard {
public:
    explicit MountGuard(std::filesystem::path target) : target_(std::move(target)) {}
    ~MountGuard() { ::umount2(target_.c_str(), MNT_DETACH); }
    MountGuard(const MountGuard&) = delete;
    MountGuard& operator=(const MountGuard&) = delete;

private:
    std::filesystem::path target_;
};

// Builds a chain of `depth` nested directories named `name` below `base` through descriptors,
// deeper than any path limit; every `file_every`th level (0: none) also gets a one-byte file
// `file`, and the deepest level does when `file_at_bottom` is set.
inline bool make_directory_chain(const std::filesystem::path& base, int depth, const char* name, const char* file,
                                 int file_every, bool file_at_bottom) {
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const auto write_file_at = [file](int dir) {
        const int out = ::openat(dir, file, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (out < 0) return false;
        const bool ok = ::write(out, "x", 1) == 1;
        ::close(out);
        return ok;
    };
    for (int i = 0; i < depth; ++i) {
        if (file_every != 0 && i % file_every == 0 && !write_file_at(fd)) break;
        if (::mkdirat(fd, name, 0700) != 0) break;
        const int next = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        if (fd < 0) return false;
        if (i + 1 == depth) {
            const bool ok = !file_at_bottom || write_file_at(fd);
            ::close(fd);
            return ok;
        }
    }
    ::close(fd);
    return depth == 0;
}

#endif

}  // namespace sorrelbay::test
