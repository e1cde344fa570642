/*
 * Supplies the Win32 side of volume probing. Win32VolumeSource answers drive-mask, drive-type,
 * space, seek-penalty, label and shell-name queries for a root such as "C:\". The two public
 * functions hand it, together with the process-wide device class cache, to the shared probe logic.
 * Each query that takes a root first rejects text containing a NUL, because the wide text passed
 * on is read as NUL-terminated and would be cut short.
 */
#include <windows.h>
#include <shellapi.h>
#include <winioctl.h>

#include "base/utf.hpp"
#include "base/io_error.hpp"
#include "platform/volumes.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/unique_handles_windows.hpp"

namespace sorrelbay::platform {

namespace {

// Closes a handle when the scope ends.
std::wstring wide_nul(const std::string& root) {
    const std::u16string units = util::encode_wide_nul(root);
    // The UTF-16 units are copied one by one into a wstring, which works because wchar_t is 16
    // bits on this target.
    return std::wstring(units.begin(), units.end());
}

std::string text_of(const wchar_t* buffer, std::size_t max_units) {
    std::size_t n = 0;
    while (n < max_units && buffer[n] != L'\0') ++n;
    return util::utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), n));
}

class Win32VolumeSource final : public VolumeProbeSource {
public:
    Result<std::uint32_t, std::string> logical_drives() override {
        const DWORD mask = GetLogicalDrives();
        if (mask == 0) return Unexpected(IoError::last_os_error().display());
        return static_cast<std::uint32_t>(mask);
    }

    std::uint32_t drive_type(const std::string& root) override {
        if (util::contains_nul(root)) return kDriveTypeUnknown;
        // A root containing a NUL is reported as an unknown drive type instead of being asked
        // about.
        return GetDriveTypeW(wide_nul(root).c_str());
    }

    Result<VolumeSpace, std::string> free_space(const std::string& root) override {
        if (util::contains_nul(root)) return Unexpected(std::string("volume root contains a NUL character"));
        ULARGE_INTEGER available{}, total{}, free{};
        if (!GetDiskFreeSpaceExW(wide_nul(root).c_str(), &available, &total, &free)) {
            return Unexpected(IoError::last_os_error().display());
        }
        return VolumeSpace{total.QuadPart, available.QuadPart, free.QuadPart};
    }

    std::optional<bool> seek_penalty(const std::string& root) override {
        std::string device = root;
        while (!device.empty() && (device.back() == '\\' || device.back() == '/')) device.pop_back();
        if (util::contains_nul(device)) return std::nullopt;
        // Trailing separators are stripped first, so "C:\" becomes "C:" and then the device path
        // \\.\C:, which names the volume rather than its root folder.
        device = "\\\\.\\" + device;
        // Desired access 0 asks for no read or write rights; sharing both read and write lets the
        // open succeed while others have the volume open.
        win::UniqueKernelHandle handle(CreateFileW(wide_nul(device).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
        // A volume that cannot be opened, for example a missing drive, leaves the seek penalty
        // unknown rather than failing the probe.
        if (!handle.valid()) return std::nullopt;
        STORAGE_PROPERTY_QUERY query{};
        query.PropertyId = static_cast<STORAGE_PROPERTY_ID>(7);  // StorageDeviceSeekPenaltyProperty
        query.QueryType = PropertyStandardQuery;
        struct {
            DWORD version;
            DWORD size;
            BOOLEAN incurs_seek_penalty;
        } descriptor{};
        static_assert(sizeof(descriptor) == 12);
        DWORD returned = 0;
        const BOOL ok = DeviceIoControl(handle.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, 12, &descriptor,
                                        sizeof(descriptor), &returned, nullptr);
        // The reply must fill exactly the twelve bytes of the local descriptor; a failed or short
        // reply leaves the answer unknown.
        if (!ok || returned != 12) return std::nullopt;
        return descriptor.incurs_seek_penalty != 0;
    }

    std::string label(const std::string& root) override {
        if (util::contains_nul(root)) return {};
        // The buffer holds one unit beyond MAX_PATH, and the same size is given to the call.
        wchar_t name[MAX_PATH + 1] = {};
        if (!GetVolumeInformationW(wide_nul(root).c_str(), name, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr,
                                   0)) {
            return {};
        }
        return text_of(name, MAX_PATH + 1);
    }

    std::optional<std::string> shell_name(const std::string& root) override {
        if (util::contains_nul(root)) return std::nullopt;
        SHFILEINFOW info{};
        // A zero return means no display name; an empty name string is still returned as text.
        if (SHGetFileInfoW(wide_nul(root).c_str(), 0, &info, sizeof(info), SHGFI_DISPLAYNAME) == 0) {
            return std::nullopt;
        }
        return text_of(info.szDisplayName, MAX_PATH);
    }
};

}  // namespace

Result<VolumeInfo, std::string> probe_local_volume(const std::string& root) {
    Win32VolumeSource source;
    // A fresh source is made per call, while the device class cache is the process-wide one and is
    // shared across calls.
    return probe_local_volume_with(source, DeviceClassCache::process(), root);
}

Result<std::vector<VolumeInfo>, std::string> list_local_volumes() {
    Win32VolumeSource source;
    return list_local_volumes_with(source, DeviceClassCache::process());
}

}  // namespace sorrelbay::platform
