/*
 * Probes Windows volumes through a VolumeProbeSource. list_local_volumes_with walks the
 * logical-drive mask, keeps removable and fixed drives, and calls probe_local_volume_with for each
 * root. That probe reads the space, the device class and a display name. The device class is
 * worked out once per root by classify and kept in a DeviceClassCache, whose mutex guards only its
 * map. The real probes share one cache through process().
 */
#include "platform/volumes.hpp"

#include <algorithm>

#include "base/windows_path_identity.hpp"
#include "base/utf.hpp"

namespace sorrelbay::platform {

// Unknown breaks out of the switch, so it and any value outside the enum both map to "unknown".
std::string_view volume_device_class_name(VolumeDeviceClass device_class) noexcept {
    switch (device_class) {
        case VolumeDeviceClass::SolidState: return "solid_state";
        case VolumeDeviceClass::Rotational: return "rotational";
        case VolumeDeviceClass::Removable: return "removable";
        case VolumeDeviceClass::Network: return "network";
        case VolumeDeviceClass::Unknown: break;
    }
    return "unknown";
}

// Solid state gives 4 and rotational 2; removable, network and unknown all fall to 1.
std::uint64_t volume_class_parallelism(VolumeDeviceClass device_class) noexcept {
    switch (device_class) {
        case VolumeDeviceClass::SolidState: return 4;
        case VolumeDeviceClass::Rotational: return 2;
        default: return 1;
    }
}

std::optional<DeviceClassEntry> DeviceClassCache::find(const std::string& root) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(root);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

// Two callers that miss the same root at once both classify it, and the later store replaces the
// earlier one.
void DeviceClassCache::store(const std::string& root, DeviceClassEntry entry) {
    std::lock_guard lock(mutex_);
    entries_[root] = entry;
}

// A function-local static, so it is built once on first use, and that initialisation is
// thread-safe.
DeviceClassCache& DeviceClassCache::process() {
    static DeviceClassCache cache;
    return cache;
}

namespace {

// Only fixed drives ask for the seek penalty. A failed query, or any other drive type such as 0,
// stays Unknown with parallelism 1.
DeviceClassEntry classify(VolumeProbeSource& source, const std::string& root) {
    VolumeDeviceClass device_class = VolumeDeviceClass::Unknown;
    switch (source.drive_type(root)) {
        case kDriveTypeRemote: device_class = VolumeDeviceClass::Network; break;
        case kDriveTypeRemovable: device_class = VolumeDeviceClass::Removable; break;
        case kDriveTypeFixed:
            if (const auto penalty = source.seek_penalty(root)) {
                device_class = *penalty ? VolumeDeviceClass::Rotational : VolumeDeviceClass::SolidState;
            }
            break;
        default: break;
    }
    return {volume_class_parallelism(device_class), device_class};
}

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Trims Unicode white space at both ends of UTF-8 text.
std::string trim_white_space(const std::string& text) {
    // Returns the code point at i and sets len to its byte count. A bad lead byte or a sequence
    // cut off by the end of the text gives U+FFFD with len 1, which is not white space, so
    // trimming stops there. For example, "\xC2\xA0" gives 0xA0 with len 2.
    auto decode = [&](std::size_t i, std::size_t& len) -> char32_t {
        const auto b = static_cast<unsigned char>(text[i]);
        len = 1;
        if (b < 0x80) return b;
        std::size_t n = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || i + n > text.size()) return 0xFFFD;
        // The mask keeps the payload bits of the lead byte: n = 2 keeps 0x1F, n = 3 keeps 0x0F and
        // n = 4 keeps 0x07.
        char32_t cp = b & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        len = n;
        return cp;
    };
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t len = 1;
        if (!is_unicode_white_space(decode(begin, len))) break;
        begin += len;
    }
    // kept_end only moves past characters that are not white space, so inner spaces survive and
    // trailing ones are dropped: " A B " becomes "A B".
    std::size_t end = begin;
    std::size_t kept_end = begin;
    while (end < text.size()) {
        std::size_t len = 1;
        const bool space = is_unicode_white_space(decode(end, len));
        end += len;
        if (!space) kept_end = end;
    }
    return text.substr(begin, kept_end - begin);
}

}  // namespace

Result<VolumeInfo, std::string> probe_local_volume_with(VolumeProbeSource& source, DeviceClassCache& cache,
                                                        const std::string& root) {
    auto space = source.free_space(root);
    if (!space) return Unexpected(space.error());

    VolumeInfo info;
    info.total_bytes = space->total_bytes;
    // The smaller of the caller's quota and the volume's free bytes, so a quota lowers the
    // reported availability.
    info.available_bytes = std::min(space->caller_available_bytes, space->total_free_bytes);

    DeviceClassEntry entry;
    // The system is asked for the class only on a cache miss, so each root is classified once per
    // cache.
    if (const auto cached = cache.find(root)) {
        entry = *cached;
    } else {
        entry = classify(source, root);
        cache.store(root, entry);
    }
    info.parallelism = entry.parallelism;
    info.device_class = entry.device_class;

    // Drops trailing backslashes for display: "C:\" becomes "C:".
    std::string drive = root;
    while (!drive.empty() && drive.back() == '\\') drive.pop_back();

    const std::string label = source.label(root);
    std::optional<std::string> shell = source.shell_name(root);
    if (shell) {
        *shell = trim_white_space(*shell);
        // A shell name made only of white space counts as no shell name, so the label or the drive
        // is used instead.
        if (shell->empty()) shell.reset();
    }
    info.mount_point = core::windows_paths::strip_verbatim_path_prefix(util::utf8_to_utf16_lossy(root));
    if (shell) {
        info.name = *shell;
    } else if (!label.empty()) {
        // For example, label "Data" on root "D:\" gives "Data (D:)".
        info.name = label + " (" + drive + ")";
    } else {
        info.name = drive;
    }
    // Clamped to zero if the available bytes ever exceed the total.
    info.used_bytes = info.total_bytes >= info.available_bytes ? info.total_bytes - info.available_bytes : 0;
    return info;
}

Result<std::vector<VolumeInfo>, std::string> list_local_volumes_with(VolumeProbeSource& source,
                                                                     DeviceClassCache& cache) {
    auto mask = source.logical_drives();
    if (!mask) return Unexpected(mask.error());
    std::vector<VolumeInfo> volumes;
    // Bits 0 to 25 stand for A to Z; bit 2 gives root "C:\".
    for (unsigned bit = 0; bit < 26; ++bit) {
        if ((*mask & (1u << bit)) == 0) continue;
        const std::string root = std::string(1, static_cast<char>('A' + bit)) + ":\\";
        const std::uint32_t type = source.drive_type(root);
        // Network and unknown drives are skipped before any probe, so listed volumes are never
        // classed as Network by the drive type.
        if (type != kDriveTypeRemovable && type != kDriveTypeFixed) continue;
        auto info = probe_local_volume_with(source, cache, root);
        if (info) volumes.push_back(std::move(*info));
    }
    if (volumes.empty()) return Unexpected(std::string("windows_local_volume_unavailable"));
    return volumes;
}

}  // namespace sorrelbay::platform
