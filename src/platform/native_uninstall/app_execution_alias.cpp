/*
 * Decodes the reparse data of an App Execution Alias into its package family name, app user model
 * id and target path, and checks whether the alias is App Installer's winget alias pointing at
 * winget.exe in that package's directory under WindowsApps. decode_app_execution_alias reads the
 * little-endian header and hands the UTF-16 payload to collect_texts_if_all_present;
 * trusted_winget_target compares both names, then the path.
 */
#include "platform/native_uninstall/app_execution_alias.hpp"

#include "base/windows_path_shape.hpp"
#include "base/utf.hpp"

namespace sorrelbay::platform::native_uninstall {

namespace {

namespace wp = core::windows_paths;

// Little-endian; the callers check the size first, so at + 3 stays inside data.
std::uint32_t read_u32(std::span<const std::uint8_t> data, std::size_t at) noexcept {
    return static_cast<std::uint32_t>(data[at]) | (static_cast<std::uint32_t>(data[at + 1]) << 8) |
           (static_cast<std::uint32_t>(data[at + 2]) << 16) | (static_cast<std::uint32_t>(data[at + 3]) << 24);
}

std::uint16_t read_u16(std::span<const std::uint8_t> data, std::size_t at) noexcept {
    return static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8));
}

constexpr std::string_view kPackagePrefix = "microsoft.desktopappinstaller_";
constexpr std::string_view kPackageSuffix = "__8wekyb3d8bbwe";

}  // namespace

std::optional<std::vector<std::string>> collect_texts_if_all_present(std::u16string_view units) {
    std::vector<std::string> texts;
    std::size_t start = 0;
    for (;;) {
        // A missing final 0 unit still ends the walk, with the rest taken as the last piece; a
        // trailing 0 yields one last empty piece.
        std::size_t end = units.find(u'\0', start);
        if (end == std::u16string_view::npos) end = units.size();
        auto text = util::utf16_to_utf8_strict(units.substr(start, end - start));
        if (!text) return std::nullopt;
        texts.push_back(std::move(*text));
        if (end == units.size()) return texts;
        start = end + 1;
    }
}

std::optional<AppExecutionAlias> decode_app_execution_alias(std::span<const std::uint8_t> data) {
    if (data.size() < 8 || read_u32(data, 0) != kAppExecutionLinkTag) return std::nullopt;
    const std::size_t length = read_u16(data, 4);
    // For example, a length of 10 needs at least 18 bytes and gives (10 - 4) / 2 = 3 units read
    // from offset 12; the first 4 bytes that length counts hold the version.
    if (length < 4 || length % 2 != 0 || length + 8 > data.size()) return std::nullopt;
    if (read_u32(data, 8) != 3) return std::nullopt;
    std::u16string units((length - 4) / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(read_u16(data, 12 + 2 * i));
    auto texts = collect_texts_if_all_present(units);
    // Pieces beyond the third are ignored.
    if (!texts || texts->size() < 3) return std::nullopt;
    return AppExecutionAlias{std::move((*texts)[0]), std::move((*texts)[1]), std::move((*texts)[2])};
}

bool is_trusted_winget_target(std::string_view target, std::string_view program_files,
                              const wp::FinalPathResolver& resolver) {
    const std::string base = wp::join_path(program_files, "WindowsApps");
    const std::optional<std::string> rest =
        wp::relative_path_key(util::utf8_to_utf16_lossy(target), util::utf8_to_utf16_lossy(base), resolver);
    if (!rest) return false;
    // The rest is the target's path below WindowsApps; the first backslash splits off the package
    // directory, and a deeper path fails because its file part then differs from winget.exe.
    const std::size_t separator = rest->find('\\');
    if (separator == std::string::npos) return false;
    const std::string_view package = std::string_view(*rest).substr(0, separator);
    const std::string_view file = std::string_view(*rest).substr(separator + 1);
    return package.size() >= kPackagePrefix.size() && package.starts_with(kPackagePrefix) &&
           package.ends_with(kPackageSuffix) && file == "winget.exe";
}

std::optional<std::string> trusted_winget_target(const AppExecutionAlias& alias, std::string_view program_files,
                                                 const wp::FinalPathResolver& resolver) {
    // Both names must match exactly, case included, before the path is checked; the path returned
    // is the alias's own text, not the resolved key.
    if (alias.package_family_name != kWingetPackageFamilyName) return std::nullopt;
    if (alias.application_user_model_id != kWingetApplicationUserModelId) return std::nullopt;
    if (!is_trusted_winget_target(alias.target_path, program_files, resolver)) return std::nullopt;
    return alias.target_path;
}

}  // namespace sorrelbay::platform::native_uninstall
