#pragma once

// A small Windows machine for the classification tests of both targets: files, directories and
// links by Windows path, an environment, a profile, the system directory and winget. Every path
// the probes are asked about is recorded, so a test can show a path never reached the file system.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/native_uninstall/uninstall_probes.hpp"

namespace sorrelbay::platform::native_uninstall::testing {

class FakeUninstallSystem {
public:
    // C:\Windows\System32 with rundll32.exe, cmd.exe and Windows PowerShell, C:\Windows\SysWOW64
    // with rundll32.exe, the profile C:\Users\ana, SystemRoot, ProgramFiles and LOCALAPPDATA set.
    FakeUninstallSystem();

    void add_file(const std::string& path);
    void add_directory(const std::string& path);
    // A link at `path` that resolves to `target` (a file, a directory or another link).
    void add_link(const std::string& path, const std::string& target);
    // Reading `path` fails with the Windows error code.
    void add_failure(const std::string& path, std::int32_t code);
    void set_environment(const std::string& name, const std::string& value);

    std::optional<std::string> profile = std::string("C:\\Users\\ana");
    bool winget = false;
    std::optional<std::uint32_t> system_directory_error;

    // Every path given to the metadata, canonical-path and short-name probes, in order.
    const std::vector<std::string>& touched() const noexcept { return touched_; }

    UninstallProbes probes();

private:
    struct Entry {
        std::string spelling;
        EntryType kind = EntryType::File;
        std::string target;  // links only
        std::optional<std::int32_t> failure;
    };

    const Entry* find(const std::string& path) const;
    Result<std::string, IoError> resolve(const std::string& path) const;

    std::map<std::string, Entry> entries_;  // by path key
    std::map<std::string, std::string> environment_;  // by upper-case name
    std::vector<std::string> touched_;
};

}  // namespace sorrelbay::platform::native_uninstall::testing
