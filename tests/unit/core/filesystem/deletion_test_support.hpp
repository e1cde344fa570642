#pragma once

// A deletion file system that forwards to the real one, with hooks that let a test change the
// tree between two steps or answer a step with an error the machine cannot produce on demand.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/deletion_fs.hpp"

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
    std::function<IoResult<void>(const Dir&, const Name&, platform::DeletionFacts&)> after_stat;
    std::function<IoResult<void>(const Dir&)> before_list;
    std::function<IoResult<void>(const Dir&, const Name&)> before_remove_directory;
    std::vector<std::string> made_directories;

    IoResult<Dir> open_directory_path(const std::filesystem::path& path) override {
        return real.open_directory_path(path);
    }
    IoResult<platform::DeletionFacts> stat_path(const std::filesystem::path& path) override {
        return real.stat_path(path);
    }
    IoResult<Dir> open_directory_no_follow(const std::filesystem::path& path) override {
        return real.open_directory_no_follow(path);
    }
    IoResult<Dir> open_subdirectory(const Dir& dir, const Name& name) override {
        return real.open_subdirectory(dir, name);
    }
    IoResult<Dir> open_parent_directory(const Dir& dir) override { return real.open_parent_directory(dir); }
    IoResult<platform::EntryHandle> open_entry(const Dir& dir, const Name& name) override {
        return real.open_entry(dir, name);
    }
    IoResult<platform::DeletionFacts> read_handle_facts(const platform::EntryHandle& entry) override {
        return real.read_handle_facts(entry);
    }
    IoResult<platform::DeletionFacts> stat_at(const Dir& dir, const Name& name) override {
        auto facts = real.stat_at(dir, name);
        if (facts && after_stat) {
            if (auto hooked = after_stat(dir, name, *facts); !hooked) return Unexpected(hooked.error());
        }
        return facts;
    }
    IoResult<void> make_directory_at(const Dir& dir, const Name& name) override {
        made_directories.push_back(name.string());
        if (before_make_directory) {
            if (auto hooked = before_make_directory(dir, name); !hooked) return hooked;
        }
        return real.make_directory_at(dir, name);
    }
    IoResult<void> rename_at(const Dir& from_dir, const Name& from_name, const Dir& to_dir, const Name& to_name,
                             bool replace) override {
        if (before_rename) {
            if (auto hooked = before_rename(from_dir, from_name, to_dir, to_name); !hooked) return hooked;
        }
        return real.rename_at(from_dir, from_name, to_dir, to_name, replace);
    }
    IoResult<void> delete_file_at(const Dir& dir, const Name& name) override {
        if (before_delete_file) {
            if (auto hooked = before_delete_file(dir, name); !hooked) return hooked;
        }
        return real.delete_file_at(dir, name);
    }
    IoResult<void> remove_directory_at(const Dir& dir, const Name& name) override {
        if (before_remove_directory) {
            if (auto hooked = before_remove_directory(dir, name); !hooked) return hooked;
        }
        return real.remove_directory_at(dir, name);
    }
    IoResult<std::unique_ptr<platform::DirectoryLister>> list_directory(const Dir& dir) override {
        if (before_list) {
            if (auto hooked = before_list(dir); !hooked) return Unexpected(hooked.error());
        }
        return real.list_directory(dir);
    }
};

inline platform::IoError io_error(platform::IoErrorKind kind, const char* text) {
    return platform::IoError::from_parts(kind, std::nullopt, text);
}

}  // namespace sorrelbay::test
