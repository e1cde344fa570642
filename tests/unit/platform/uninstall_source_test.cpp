/*
 * Checks the rules that place an application source in a registry scope and that merge an incoming
 * source with one already recorded. source_scope keeps the scope read when there is no source,
 * follows per_machine for a Windows Installer product, puts Chocolatey under machine, and takes a
 * registered command's own stored scope. merge_application_sources returns Keep, Take or Conflict
 * for each pair of sources.
 */
#include "platform/uninstall_source.hpp"

#include <gtest/gtest.h>

namespace sorrelbay::platform {
namespace {

// Builds a registered command with a CurrentUser scope stored in it, which is why source_scope
// answers CurrentUser when the read scope is Machine.
RegisteredApplicationSource command(std::string key, std::string digest, bool registry32 = false,
                                    std::uint64_t size = 0) {
    return RegisteredApplicationSource{std::move(key), std::move(digest), size, RegistryScope::CurrentUser, registry32, 0};
}

TEST(UninstallSource, ScopeOfTheInventoryKey) {
    EXPECT_EQ(source_scope(NoApplicationSource{}, RegistryScope::CurrentUser), RegistryScope::CurrentUser);
    EXPECT_EQ(source_scope(MsiApplicationSource{"{X}", 0, true}, RegistryScope::CurrentUser), RegistryScope::Machine);
    EXPECT_EQ(source_scope(MsiApplicationSource{"{X}", 0, false}, RegistryScope::Machine), RegistryScope::CurrentUser);
    EXPECT_EQ(source_scope(ChocolateyApplicationSource{}, RegistryScope::CurrentUser), RegistryScope::Machine);
    EXPECT_EQ(source_scope(command("k", "d"), RegistryScope::Machine), RegistryScope::CurrentUser);
}

TEST(UninstallSource, MergeRules) {
    ChocolateyApplicationSource chocolatey;
    chocolatey.package_name = "git";
    chocolatey.executable_identity.created = 5;
    ChocolateyApplicationSource later_choco = chocolatey;
    later_choco.executable_identity.created.reset();  // a present time never equals an absent one
    struct Case {
        const char* label;
        ApplicationSource existing;
        ApplicationSource incoming;
        SourceMerge merge;
    };
    // A registered command's subkey compares without regard to case and its view and size are
    // ignored, yet a different digest conflicts; differing kinds conflict; two installer products
    // differing only in size conflict; and Chocolatey sources compare the executable's identity,
    // creation time included.
    const Case cases[] = {
        {"none and none", NoApplicationSource{}, NoApplicationSource{}, SourceMerge::Keep},
        {"none takes", NoApplicationSource{}, command("k", "d"), SourceMerge::Take},
        {"present keeps against none", command("k", "d"), NoApplicationSource{}, SourceMerge::Keep},
        {"equal", command("k", "d"), command("k", "d"), SourceMerge::Keep},
        {"same command in the other view and size", command("Key", "d"), command("KEY", "d", true, 9), SourceMerge::Keep},
        {"other command", command("k", "d"), command("k", "e"), SourceMerge::Conflict},
        {"product and command", MsiApplicationSource{"{X}", 0, true}, command("k", "d"), SourceMerge::Conflict},
        {"products differing in size", MsiApplicationSource{"{X}", 1, true}, MsiApplicationSource{"{X}", 2, true},
         SourceMerge::Conflict},
        {"the same Chocolatey package", chocolatey, chocolatey, SourceMerge::Keep},
        {"choco.exe changed", chocolatey, later_choco, SourceMerge::Conflict},
    };
    for (const auto& c : cases) EXPECT_EQ(merge_application_sources(c.existing, c.incoming), c.merge) << c.label;
}

}  // namespace
}  // namespace sorrelbay::platform
