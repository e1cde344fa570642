/*
 * Folds each listed file, in order, into one domain-separated digest as its name, byte length and
 * bytes; the first file that cannot be read within the marker limit, or has no filename, yields no
 * digest at all.
 */
#include "platform/package_evidence.hpp"

#include "base/domain_digest.hpp"
#include "base/path_text.hpp"
#include "platform/package_files.hpp"

namespace sorrelbay::platform {

std::optional<std::string> package_marker_digest(std::span<const std::filesystem::path> files) {
    util::DomainDigest digest("sorrelbay-windows-package-marker-v1");
    for (const auto& file : files) {
        auto content = read_package_file_bounded(file, kPackageMarkerFileLimit);
        if (!content || !file.has_filename()) return std::nullopt;
        digest.bytes(util::path_text_lossy(file.filename()));
        // Hashing the length ahead of the bytes keeps file boundaries apart, so files "ab" then
        // "c" digest differently from "a" then "bc".
        digest.u64_le(content->size());
        digest.bytes(*content);
    }
    return digest.finish_hex();
}

}  // namespace sorrelbay::platform
