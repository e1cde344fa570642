// The winget alias checks on byte fixtures: the system cannot make an App Execution Alias under
// Wine, so the reparse data is built here as the system returns it.

#include "platform/native_uninstall/app_execution_alias.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace sorrelbay::platform::native_uninstall {
namespace {

using Bytes = std::vector<std::uint8_t>;

// kProgramFiles is the Program Files root passed to the target checks. kTarget is the target text
// stored in kGenuine.
constexpr std::string_view kProgramFiles = "C:\\Program Files";
constexpr std::string_view kTarget =
    "C:\\Program Files\\WindowsApps\\Microsoft.DesktopAppInstaller_1.21.3482.0_x64__8wekyb3d8bbwe\\winget.exe";

// Little endian: 0x1234 is written as 0x34, then 0x12.
void put_u16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Written as two 16-bit halves, the low half first.
void put_u32(Bytes& out, std::uint32_t value) {
    put_u16(out, static_cast<std::uint16_t>(value));
    put_u16(out, static_cast<std::uint16_t>(value >> 16));
}

// Tag, data length, reserved, version, then the strings as UTF-16 units.
Bytes reparse_data(const std::u16string& strings, std::uint32_t tag = kAppExecutionLinkTag, std::uint32_t version = 3) {
    // Header: the tag is 4 bytes, then the data length, a reserved 0 and the version. The data
    // length counts the 4-byte version plus 2 bytes per unit, so 10 units give 24.
    Bytes out;
    put_u32(out, tag);
    put_u16(out, static_cast<std::uint16_t>(4 + 2 * strings.size()));
    put_u16(out, 0);
    put_u32(out, version);
    for (const char16_t unit : strings) put_u16(out, unit);
    return out;
}

// Each of the three strings is followed by a NUL unit, as in the reparse data.
std::u16string alias_strings(std::u16string_view family, std::u16string_view model, std::u16string_view target) {
    std::u16string out(family);
    out += u'\0';
    out += model;
    out += u'\0';
    out += target;
    out += u'\0';
    return out;
}

const std::u16string kGenuine = alias_strings(
    u"Microsoft.DesktopAppInstaller_8wekyb3d8bbwe", u"Microsoft.DesktopAppInstaller_8wekyb3d8bbwe!winget",
    u"C:\\Program Files\\WindowsApps\\Microsoft.DesktopAppInstaller_1.21.3482.0_x64__8wekyb3d8bbwe\\winget.exe");

TEST(AppExecutionAlias, GenuineAliasYieldsItsTarget) {
    const auto alias = decode_app_execution_alias(reparse_data(kGenuine));
    ASSERT_TRUE(alias.has_value());
    EXPECT_EQ(alias->package_family_name, kWingetPackageFamilyName);
    EXPECT_EQ(alias->application_user_model_id, kWingetApplicationUserModelId);
    EXPECT_EQ(alias->target_path, kTarget);
    EXPECT_EQ(trusted_winget_target(*alias, kProgramFiles), std::string(kTarget));
}

TEST(AppExecutionAlias, MalformedReparseDataIsNoAlias) {
    // Bytes 4 and 5 hold the data length, right after the 4-byte tag.
    Bytes short_length = reparse_data(kGenuine);
    short_length[4] = 2;  // data length below 4
    short_length[5] = 0;
    Bytes odd_length = reparse_data(kGenuine);
    // The true length is even (4 plus 2 per unit), so adding 1 makes it odd: not a whole number of
    // UTF-16 units.
    odd_length[4] = static_cast<std::uint8_t>(odd_length[4] + 1);
    Bytes too_long = reparse_data(kGenuine);
    // Dropping one byte leaves the declared length longer than the buffer.
    too_long.pop_back();  // the data length no longer fits
    std::u16string unpaired = kGenuine;
    // A lone high surrogate makes the strings invalid UTF-16.
    unpaired[3] = char16_t(0xD800);

    const Bytes cases[] = {
        {},
        Bytes{0x1B, 0x00, 0x00, 0x80, 0x04},  // cut inside the header
        reparse_data(kGenuine, 0xA000000C),     // a symbolic link
        reparse_data(kGenuine, kAppExecutionLinkTag, 2),
        short_length,
        odd_length,
        too_long,
        reparse_data(unpaired),
        reparse_data(u"Microsoft.DesktopAppInstaller_8wekyb3d8bbwe"),  // one string only
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The index in the message shows which case was accepted.
        EXPECT_FALSE(decode_app_execution_alias(cases[i]).has_value()) << "case " << i;
    }
}

TEST(AppExecutionAlias, StringsAfterTheLastNulCountAndExtraStringsAreIgnored) {
    // No NUL after the target: the rest still counts as the third string.
    std::u16string strings = kGenuine;
    // This removes the target's NUL.
    strings.pop_back();
    ASSERT_TRUE(decode_app_execution_alias(reparse_data(strings)).has_value());
    // A fourth string after the target is ignored.
    strings += std::u16string(u"\0extra\0", 7);
    const auto alias = decode_app_execution_alias(reparse_data(strings));
    ASSERT_TRUE(alias.has_value());
    EXPECT_EQ(alias->target_path, kTarget);

    // The length 5 keeps the embedded NULs. Each NUL ends a text, including empty ones.
    const auto texts = collect_texts_if_all_present(std::u16string(u"a\0\0b\0", 5));
    ASSERT_TRUE(texts.has_value());
    EXPECT_EQ(*texts, (std::vector<std::string>{"a", "", "b", ""}));
}

TEST(AppExecutionAlias, ForeignPackagesAndTargetsAreRefused) {
    const AppExecutionAlias genuine = *decode_app_execution_alias(reparse_data(kGenuine));
    AppExecutionAlias family_case = genuine;
    // The family name must match with its exact case. Only the target path is compared without
    // case.
    family_case.package_family_name = "microsoft.desktopappinstaller_8wekyb3d8bbwe";
    AppExecutionAlias other_model = genuine;
    other_model.application_user_model_id = "Microsoft.DesktopAppInstaller_8wekyb3d8bbwe!App";
    EXPECT_FALSE(trusted_winget_target(family_case, kProgramFiles).has_value());
    EXPECT_FALSE(trusted_winget_target(other_model, kProgramFiles).has_value());

    // Accepted targets lie in a package folder directly under WindowsApps in the given Program
    // Files root. The folder must be named for the installer package and carry the same publisher
    // suffix. Only "winget.exe" inside that folder counts. Other roots, shares, subfolders and
    // file names are refused.
    const std::pair<std::string_view, bool> targets[] = {
        {kTarget, true},
        // The key is lower case, so another spelling of the same place is accepted.
        {"c:\\PROGRAM FILES\\windowsapps\\MICROSOFT.DESKTOPAPPINSTALLER_1.0_X64__8WEKYB3D8BBWE\\WINGET.EXE", true},
        {"C:\\Program Files\\WindowsApps\\Microsoft.DesktopAppInstaller_1.0_x64\\winget.exe", false},
        {"C:\\Program Files\\WindowsApps\\winget.exe", false},
        {"C:\\Program Files\\WindowsApps\\Microsoft.DesktopAppInstaller_1.0_x64__8wekyb3d8bbwe\\sub\\winget.exe", false},
        {"C:\\Program Files\\WindowsApps\\Microsoft.DesktopAppInstaller_1.0_x64__8wekyb3d8bbwe\\wingetx.exe", false},
        {"C:\\Program Files\\WindowsApps\\Evil.Package_1.0_x64__8wekyb3d8bbwe\\winget.exe", false},
        {"C:\\Users\\ana\\WindowsApps\\Microsoft.DesktopAppInstaller_1.0_x64__8wekyb3d8bbwe\\winget.exe", false},
        {"\\\\server\\share\\WindowsApps\\Microsoft.DesktopAppInstaller_1.0_x64__8wekyb3d8bbwe\\winget.exe", false},
    };
    for (const auto& [target, trusted] : targets) {
        EXPECT_EQ(is_trusted_winget_target(target, kProgramFiles), trusted) << target;
    }
}

}  // namespace
}  // namespace sorrelbay::platform::native_uninstall
