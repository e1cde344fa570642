#include "core/shared/collection_helpers.hpp"

#include <algorithm>

#include "core/util/utf.hpp"

namespace sorrelbay::core {

std::vector<std::string> collect_running_process_names(
    const std::vector<std::string>& executable_names,
    const std::function<bool(std::string_view executable_name)>& is_running) {
    std::vector<std::string> out;
    for (const std::string& name : executable_names) {
        if (is_running(name)) out.push_back(name);
    }
    return out;
}

std::vector<std::filesystem::path> collect_paths_from_strings(const std::vector<std::string>& texts) {
    std::vector<std::filesystem::path> out;
    out.reserve(texts.size());
    for (const std::string& text : texts) {
#if defined(_WIN32)
        const std::u16string wide = util::utf8_to_utf16_lossy(text);
        out.emplace_back(std::wstring(wide.begin(), wide.end()));
#else
        out.emplace_back(text);
#endif
    }
    return out;
}

Result<std::u16string, platform::PlatformError> to_wide_nul_terminated(const std::filesystem::path& path) {
#if defined(_WIN32)
    const std::wstring& native = path.native();
    std::u16string units(native.begin(), native.end());
#else
    std::u16string units = util::utf8_to_utf16_lossy(path.native());
#endif
    if (util::contains_nul(units)) {
        return Unexpected(platform::PlatformError(std::string(platform::kPathContainsNul), platform::PlatformErrorCode::InvalidPath));
    }
    units.push_back(u'\0');
    return units;
}

Result<void, platform::IoError> write_all_to_file(const WriteSome& write_some, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        auto written = write_some(bytes);
        if (!written) {
            if (written.error().kind() == platform::IoErrorKind::Interrupted) continue;
            return Unexpected(std::move(written).error());
        }
        if (*written == 0) {
            return Unexpected(platform::IoError::from_kind(platform::IoErrorKind::WriteZero, "failed to write whole buffer"));
        }
        bytes = bytes.subspan(std::min(*written, bytes.size()));
    }
    return {};
}

}  // namespace sorrelbay::core
