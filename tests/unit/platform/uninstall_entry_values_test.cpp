/*
 * Checks the pure parsers behind uninstall registry values: install dates in YYYYMMDD form turned
 * into milliseconds since the Unix epoch, quoted install locations, icon references with a
 * trailing resource index, the executable-extension test, a registration's identifier list, and
 * the Steam and product-code subkey forms. Each table row pairs an input with its expected result,
 * and the input is streamed into the failure message so a failing row names itself.
 */
#include "platform/uninstall_entry_values.hpp"

#include <gtest/gtest.h>

namespace sorrelbay::platform {
namespace {

TEST(UninstallEntryValues, InstallDates) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> millis;
    };
    // A valid date is midnight UTC of that day, so 20240229 is 19782 days × 86400000 ms =
    // 1709164800000. Surrounding whitespace is trimmed. Rejected are a leap day in a non-leap
    // year, month 13, unpadded or hyphenated text, days before 1970, and 2100-02-29, because
    // century years are leap only when divisible by 400, which is why 2000-02-29 parses.
    const Case cases[] = {
        {"20240229", 1709164800000ULL}, {" 20240229\t", 1709164800000ULL}, {"19700101", 0},
        {"20230229", std::nullopt},    {"20241301", std::nullopt},         {"2024-1-5", std::nullopt},
        {"19691231", std::nullopt},    {"21000229", std::nullopt},         {"20000229", 951782400000ULL},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_install_date(c.text), c.millis) << c.text;
}

TEST(UninstallEntryValues, LocationsAndIcons) {
    using Text = std::optional<std::string>;
    // Outer whitespace and the quotes are removed and blanks inside the closing quote are trimmed,
    // but the trailing backslash stays; an unclosed quote, a lone quote, or a quoted or bare blank
    // gives no location.
    EXPECT_EQ(install_location_text(" \"C:\\Program Files\\Tool\\ \" "), Text("C:\\Program Files\\Tool\\"));
    EXPECT_EQ(install_location_text("\"C:\\Tool"), std::nullopt);
    EXPECT_EQ(install_location_text("\""), std::nullopt);
    EXPECT_EQ(install_location_text("\" \""), std::nullopt);
    EXPECT_EQ(install_location_text("  "), std::nullopt);

    struct Case {
        const char* value;
        Text icon;
    };
    // A trailing ",index" is removed only when it parses as a signed 32-bit integer, blanks
    // allowed: 2147483648 is one past the range, so it stays part of the path, while -2147483648
    // fits and is cut. A comma inside the name stays, and an unclosed quote or a blank path gives
    // no icon.
    const Case icons[] = {
        {"C:\\Tools\\app.exe,0", "C:\\Tools\\app.exe"},
        {"C:\\Tools\\icon.ico,-101", "C:\\Tools\\icon.ico"},
        {"C:\\Tools\\a,b.exe", "C:\\Tools\\a,b.exe"},
        {"C:\\Tools\\a.exe,2147483648", "C:\\Tools\\a.exe,2147483648"},
        {"C:\\Tools\\a.exe, -2147483648 ", "C:\\Tools\\a.exe"},
        {"\"C:\\Program Files\\App\\app.exe\",1", "C:\\Program Files\\App\\app.exe"},
        {"\"C:\\unclosed", std::nullopt},
        {" ,0", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : icons) EXPECT_EQ(display_icon_text(c.value), c.icon) << c.value;
    // The extension match ignores case, and a bare ".exe" with no file stem does not count.
    EXPECT_TRUE(has_exe_extension("C:\\Tools\\APP.EXE"));
    EXPECT_FALSE(has_exe_extension("C:\\Tools\\icon.ico"));
    EXPECT_FALSE(has_exe_extension("C:\\Tools\\.exe"));
}

TEST(UninstallEntryValues, IdentifiersAndSubkeyForms) {
    // The list comes out in byte order, which puts the braced subkey last; the publisher-qualified
    // name appears only when a publisher is given.
    EXPECT_EQ(registration_identifiers("{X}", "Example App", "machine", std::string("Example Corp")),
              (std::vector<std::string>{"Example App", "Example Corp/Example App", "windows-registry/machine/{X}",
                                        "{X}"}));
    // The display name abc and the subkey ABC collapse into one entry spelled ABC, and without a
    // publisher there is no qualified name.
    EXPECT_EQ(registration_identifiers("ABC", "abc", "current-user", std::nullopt),
              (std::vector<std::string>{"ABC", "windows-registry/current-user/ABC"}));
    // Only a nonempty run of decimal digits after "Steam App " yields an application number.
    EXPECT_EQ(steam_application_of_subkey("Steam App 570"), std::optional<std::string>("570"));
    EXPECT_EQ(steam_application_of_subkey("Steam App 57a"), std::nullopt);
    EXPECT_EQ(steam_application_of_subkey("Steam App "), std::nullopt);
    // A product code is a braced 8-4-4-4-12 run of hex digits in either case; one digit short, a
    // blank in place of a hyphen, or a non-hex letter fails.
    EXPECT_TRUE(is_product_code_subkey("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"));
    EXPECT_TRUE(is_product_code_subkey("{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}"));
    EXPECT_FALSE(is_product_code_subkey("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F}"));
    EXPECT_FALSE(is_product_code_subkey("{0A1B2C3D 4E5F-6071-8293-A4B5C6D7E8F9}"));
    EXPECT_FALSE(is_product_code_subkey("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8G9}"));
}

}  // namespace
}  // namespace sorrelbay::platform
