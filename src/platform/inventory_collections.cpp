#include "platform/inventory_collections.hpp"

#include <algorithm>

#include "base/text_rules.hpp"
#include "base/utf.hpp"
#include "platform/facade_paths.hpp"
#include "platform/path_metadata.hpp"

namespace sorrelbay::platform {

namespace {

bool is_unicode_path(const std::filesystem::path& path) {
#if defined(_WIN32)
    const std::wstring& native = path.native();
    return util::utf16_to_utf8_strict(std::u16string(native.begin(), native.end())).has_value();
#else
    return util::is_valid_utf8(path.native());
#endif
}

}  // namespace

std::vector<std::string> collect_nonempty_optional_strings(std::span<const std::optional<std::string>> texts) {
    std::vector<std::string> out;
    for (const auto& text : texts) {
        if (text && !util::trim_white_space(*text).empty()) out.push_back(*text);
    }
    return out;
}

bool same_path_after_canonicalize(const std::filesystem::path& a, const std::filesystem::path& b) {
    const auto canonical_a = canonicalize_path(a);
    const auto canonical_b = canonicalize_path(b);
    return platform_paths_equivalent(canonical_a ? *canonical_a : a, canonical_b ? *canonical_b : b);
}

std::vector<std::string> collect_application_ids_at_path(const ApplicationRecordMap& records,
                                                         const std::filesystem::path& path) {
    std::vector<std::string> ids;
    for (const auto& [id, record] : records) {
        bool found = record.install_location && same_path_after_canonicalize(*record.install_location, path);
        for (const auto& executable : record.executables) {
            if (found) break;
            found = is_unicode_path(executable) && same_path_after_canonicalize(executable, path);
        }
        if (found) ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<InstalledApplication> collect_application_records(ApplicationRecordMap records) {
    std::vector<std::pair<std::string, InstalledApplication>> entries;
    entries.reserve(records.size());
    for (auto& entry : records) entries.emplace_back(entry.first, std::move(entry.second));
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<InstalledApplication> out;
    out.reserve(entries.size());
    for (auto& entry : entries) out.push_back(std::move(entry.second));
    return out;
}

}  // namespace sorrelbay::platform
