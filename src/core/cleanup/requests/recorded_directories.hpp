#pragma once

// Directories a scan found empty, with the identity each had then, per rule. Rule execution
// removes a directory that is already empty when its walk reaches it only when it was recorded
// here with the same identity.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace sorrelbay::core::cleanup {

struct RecordedDirectoryIdentity {
    std::uint64_t volume_serial = 0;
    std::uint64_t file_index = 0;

    bool operator==(const RecordedDirectoryIdentity&) const = default;
};

// Directory path text -> its identity when the scan recorded it.
using RecordedDirectories = std::map<std::string, RecordedDirectoryIdentity, std::less<>>;

// Rule identifier -> the rule's recorded directories.
using RecordedDirectoryMap = std::map<std::string, RecordedDirectories, std::less<>>;

}  // namespace sorrelbay::core::cleanup
