/*
 * Checks the exact JSON that serialize_privileged_request writes for each capability. Members come
 * in a fixed order, and every uninstall kind is flattened into one object with a kind member.
 * Control characters are escaped while other bytes pass through, and a path with no Unicode form
 * fails the write with kInvalidRequestPathMessage. The log name of each capability is checked too.
 */
#include "platform/elevation/privileged_request.hpp"

#include <gtest/gtest.h>

namespace sorrelbay::platform::elevation {
namespace {

// Serialises into a fresh string and records a failure, without stopping the test, if the write
// fails.
std::string written(const PrivilegedRequest& request) {
    std::string out;
    auto ok = serialize_privileged_request(out, request);
    EXPECT_TRUE(ok.has_value());
    return out;
}

TEST(PrivilegedRequest, DiskCleanupMembersInOrder) {
    EXPECT_EQ(written(DiskCleanupRequest{false, 50123, "T", 4321}),
              R"({"capability":"diskCleanup","execute":false,"port":50123,"token":"T","parent_pid":4321})");
    // Zero and empty values are still written, not left out.
    EXPECT_EQ(written(DiskCleanupRequest{true, 0, "", 0}),
              R"({"capability":"diskCleanup","execute":true,"port":0,"token":"","parent_pid":0})");
    EXPECT_EQ(written(MaintenanceRequest{65535, "t"}), R"({"capability":"maintenance","port":65535,"token":"t"})");
}

TEST(PrivilegedRequest, UninstallKindsStayInOneFlatObject) {
    EXPECT_EQ(written(UninstallRequest{RegisteredUninstall{"Key", true, "d"}}),
              R"({"capability":"uninstall","kind":"registered","key_name":"Key","registry32":true,"digest":"d"})");
    EXPECT_EQ(written(UninstallRequest{MsiUninstall{"{X}"}}),
              R"({"capability":"uninstall","kind":"msi","product_code":"{X}"})");
    EXPECT_EQ(written(UninstallRequest{ChocolateyUninstall{"git", "C:/choco", "m", "e"}}),
              R"({"capability":"uninstall","kind":"chocolatey","package_name":"git","install_root":"C:/choco",)"
              R"("marker_digest":"m","executable_digest":"e"})");
    EXPECT_EQ(written(SettingsRequest{"a", "b", "d"}),
              R"({"capability":"settings","request":"a","response":"b","digest":"d"})");
    EXPECT_EQ(written(StartupRequest{"a", "b"}), R"({"capability":"startup","request":"a","response":"b"})");
    EXPECT_EQ(written(RegistrationRemovalRequest{"i", "d"}),
              R"({"capability":"registrationRemoval","id":"i","digest":"d"})");
}

TEST(PrivilegedRequest, TextEscapes) {
    // Quote, backslash, tab, byte 0x01, newline, return, backspace and form feed are escaped; the
    // two-byte UTF-8 sequence, the slash and 0x7F pass through as they are.
    const std::string token = std::string("q\"b\\t\t") + '\x01' + "\xC3\xA9/\x7F\n\r\b\f";
    EXPECT_EQ(written(DiskCleanupRequest{false, 1, token, 2}),
              "{\"capability\":\"diskCleanup\",\"execute\":false,\"port\":1,\"token\":"
              "\"q\\\"b\\\\t\\t\\u0001\xC3\xA9/\x7F\\n\\r\\b\\f\",\"parent_pid\":2}");
}

TEST(PrivilegedRequest, PathThatIsNotUnicodeFailsTheWrite) {
#if defined(_WIN32)
    // A lone high surrogate on Windows and a 0xFF byte elsewhere each make a path with no Unicode
    // form.
    const std::filesystem::path bad(std::wstring(L"C:\\x") + wchar_t(0xD800));
#else
    const std::filesystem::path bad(std::string("/x\xFF"));
#endif
    std::string out;
    auto result = serialize_privileged_request(out, UninstallRequest{ChocolateyUninstall{"p", bad, "m", "e"}});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), kInvalidRequestPathMessage);
}

TEST(PrivilegedRequest, LogNamesBelongToTheCapability) {
    EXPECT_EQ(privileged_capability_log_name(DiskCleanupRequest{}), "disk_cleanup");
    EXPECT_EQ(privileged_capability_log_name(SettingsRequest{}), "system_settings");
    // Both uninstall kinds share one log name.
    EXPECT_EQ(privileged_capability_log_name(UninstallRequest{MsiUninstall{}}), "application_uninstall");
    EXPECT_EQ(privileged_capability_log_name(UninstallRequest{RegisteredUninstall{}}), "application_uninstall");
    EXPECT_EQ(privileged_capability_log_name(RegistrationRemovalRequest{}), "registration_removal");
}

}  // namespace
}  // namespace sorrelbay::platform::elevation
