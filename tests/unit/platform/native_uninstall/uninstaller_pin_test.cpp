/*
 * Checks how a classified uninstaller becomes a pin. registered_uninstaller_digest feeds a domain
 * string, the kind's name and the kind's fields into BLAKE3 and returns lower-case hex;
 * pin_registered_uninstaller classifies a command and pins the result or passes the rejection on.
 * The tests rebuild expected digests by hand and show which spelling changes leave the pin alone
 * and which change it. An optional FinalPathResolver turns short path names into long ones before
 * hashing, and a separate test covers the derived application identifier.
 */
#include "platform/native_uninstall/uninstaller_pin.hpp"

#include <gtest/gtest.h>

#include "base/blake3.hpp"
#include "base/sha256.hpp"
#include "fake_uninstall_system.hpp"
#include "platform/contracts/applications.hpp"

namespace sorrelbay::platform::native_uninstall {
namespace {

using Kind = RegisteredUninstallerKind;

// Hashes the bytes in one update and renders the result as lower-case hex; every expected digest
// here is built with it.
std::string blake3_hex(std::string_view bytes) {
    util::Blake3 hasher;
    hasher.update(bytes);
    return util::hex_lower(hasher.finalize());
}

// Wraps a payload in a RegisteredUninstaller of the given kind; the empty resolver default is used
// wherever no short name is involved.
std::string digest(Kind kind, decltype(RegisteredUninstaller::payload) payload,
                   const core::windows_paths::FinalPathResolver& resolver = {}) {
    return registered_uninstaller_digest(RegisteredUninstaller{kind, std::move(payload)}, resolver);
}

TEST(UninstallerPin, FieldsAreFedInTheirFixedForm) {
    const std::string domain = "sorrelbay-windows-registered-uninstaller-v2";
    // The hand-built inputs show the digest's form: paths are lower-cased and lose a long-path
    // prefix, a NUL separates the path from its arguments and from each script argument, the
    // product code is lower-cased, and the rundll32 command follows the host directly and keeps
    // its case.
    EXPECT_EQ(digest(Kind::WingetProduct, WingetProductUninstaller{"Vendor.App"}),
              blake3_hex(domain + "winget-product" + "vendor.app"));
    EXPECT_EQ(digest(Kind::Executable, ExecutableUninstaller{"\\\\?\\C:\\Program Files\\App\\U.exe", "/S"}),
              blake3_hex(domain + "executable" + "c:\\program files\\app\\u.exe" + std::string(1, '\0') + "/S"));
    EXPECT_EQ(digest(Kind::Rundll32, Rundll32Uninstaller{"C:\\Windows\\System32\\rundll32.exe", "\"C:\\x.dll\",Go"}),
              blake3_hex(domain + "rundll32" + "c:\\windows\\system32\\rundll32.exe" + "\"C:\\x.dll\",Go"));
    EXPECT_EQ(digest(Kind::UserPowerShellScript, UserPowerShellScript{"C:\\Users\\A\\u.ps1", {"a", "b"}}),
              blake3_hex(domain + "user-powershell-script" + "c:\\users\\a\\u.ps1" + std::string(1, '\0') + "a" +
                         std::string(1, '\0') + "b"));
}

TEST(UninstallerPin, WhatChangesThePinAndWhatDoesNot) {
    // Maps C:\PROGRA~1 and the two deeper paths to the long-path Program Files form plus whatever
    // follows those 11 characters, e.g. C:\PROGRA~1\App becomes Program Files\App with the prefix;
    // anything else is left unresolved.
    const core::windows_paths::FinalPathResolver short_names =
        [](std::u16string_view path) -> std::optional<std::u16string> {
        if (path == u"C:\\PROGRA~1\\App\\u.exe" || path == u"C:\\PROGRA~1\\App" || path == u"C:\\PROGRA~1") {
            return u"\\\\?\\C:\\Program Files" + std::u16string(path.substr(11));
        }
        return std::nullopt;
    };
    const std::string long_form = digest(Kind::Executable, ExecutableUninstaller{"C:\\Program Files\\App\\u.exe", "/S"});
    // Slash direction and case in the path don't change the pin.
    EXPECT_EQ(digest(Kind::Executable, ExecutableUninstaller{"c:/PROGRAM FILES/app/U.EXE", "/S"}), long_form);
    // With the resolver, the short name pins the same as the long path.
    EXPECT_EQ(digest(Kind::Executable, ExecutableUninstaller{"C:\\PROGRA~1\\App\\u.exe", "/S"}, short_names), long_form);
    // Argument case does change it.
    EXPECT_NE(digest(Kind::Executable, ExecutableUninstaller{"C:\\Program Files\\App\\u.exe", "/s"}), long_form);
    // The kind name is fed first, so equal fields of different kinds never share a pin.
    EXPECT_NE(digest(Kind::BatchScript, ExecutableUninstaller{"C:\\Program Files\\App\\u.exe", "/S"}), long_form);
    // Where the executable ends is part of what is pinned.
    EXPECT_NE(digest(Kind::Executable, ExecutableUninstaller{"C:\\a.exe", "b.exe"}),
              digest(Kind::Executable, ExecutableUninstaller{"C:\\a.exeb.exe", ""}));
    // a,b and the single ab differ because each script argument is preceded by its own NUL.
    EXPECT_NE(digest(Kind::UserPowerShellScript, UserPowerShellScript{"C:\\u.ps1", {"a", "b"}}),
              digest(Kind::UserPowerShellScript, UserPowerShellScript{"C:\\u.ps1", {"ab"}}));
    // The product code is pinned without regard to case.
    EXPECT_EQ(digest(Kind::WingetProduct, WingetProductUninstaller{"VENDOR.APP"}),
              digest(Kind::WingetProduct, WingetProductUninstaller{"vendor.app"}));
}

TEST(UninstallerPin, PinsTheClassificationAndPassesRejectionsThrough) {
    testing::FakeUninstallSystem system;
    // Only u.exe exists, so gone.exe below is refused as missing.
    system.add_file("C:\\Program Files\\App\\u.exe");
    const UninstallProbes probes = system.probes();

    const auto pin = pin_registered_uninstaller("\"C:\\Program Files\\App\\u.exe\" /S", "App", true, probes);
    ASSERT_TRUE(pin.has_value());
    // The pin records kind 0 for this Executable classification.
    EXPECT_EQ(pin->kind, 0);
    EXPECT_EQ(pin->digest, digest(Kind::Executable, ExecutableUninstaller{"C:\\Program Files\\App\\u.exe", "/S"}));
    // 64 hex characters, the 32-byte BLAKE3 output.
    EXPECT_EQ(pin->digest.size(), 64u);
    // An unquoted, upper-case spelling pins identically, since the digest folds path case.
    const auto other_spelling = pin_registered_uninstaller("C:\\PROGRAM FILES\\APP\\U.EXE /S", "App", true, probes);
    ASSERT_TRUE(other_spelling.has_value());
    EXPECT_EQ(*other_spelling, *pin);
    EXPECT_EQ(uninstaller_classification_value(pin), kUninstallerNotRefused);

    const auto missing = pin_registered_uninstaller("C:\\Program Files\\App\\gone.exe", "App", true, probes);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(),
              (UninstallRejection{2, "metadata", "exe", UninstallRejectionReason::ExecutableMissing}));
    // A refusal becomes a number taken from its reason: 5 here for ExecutableMissing, and 0 for
    // the blank command's CommandMissing.
    EXPECT_EQ(uninstaller_classification_value(missing), 5);
    EXPECT_EQ(uninstaller_classification_value(pin_registered_uninstaller("  ", "App", true, probes)), 0);
}

TEST(ApplicationUninstallId, StableDomainTaggedIdentifier) {
    const std::string text = "windows-registry:machine:{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}";
    // The id is "application-" plus the first 24 hex characters of BLAKE3 over its own domain
    // string and the text, 36 characters in all; the same text always gives the same id, and the
    // machine and current-user texts differ.
    const std::string id = application_uninstall_id(text);
    EXPECT_EQ(id, "application-" + blake3_hex("sorrelbay-application-uninstall-v2" + text).substr(0, 24));
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(application_uninstall_id(text), id);
    EXPECT_NE(application_uninstall_id("windows-registry:current-user:{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}"), id);
}

}  // namespace
}  // namespace sorrelbay::platform::native_uninstall
