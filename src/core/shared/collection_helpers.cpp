#include "core/shared/collection_helpers.hpp"

#include <algorithm>

#include "base/utf.hpp"
#include "base/path_text.hpp"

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
        out.push_back(util::path_from_utf8(text));
    }
    return out;
}

Result<std::u16string, platform::PlatformError> to_wide_nul_terminated(const std::filesystem::path& path) {
    std::u16string units = util::path_utf16_units(path);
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
