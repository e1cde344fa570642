/*
 * Decides whether metadata read after following links names a file: any directory attribute
 * refuses it, and then only the File or Link type passes.
 */
#include "platform/native_uninstall/uninstall_probes.hpp"

#include "platform/path_metadata.hpp"

namespace sorrelbay::platform::native_uninstall {

bool is_file_after_links(const EntryFacts& metadata) noexcept {
    if ((metadata.attributes & kAttributeDirectory) != 0) return false;
    return metadata.type == EntryType::File || metadata.type == EntryType::Link;
}

}  // namespace sorrelbay::platform::native_uninstall
