/*
 * Tests reading of a Chocolatey layout: dependency ids pulled from nuspec text, the package that
 * owns an install source under lib, and uninstall targets built from a package name, the root and
 * the identity of the choco executable. The fixture builds a root with a git package that has a
 * nuspec and a tools folder, a 7zip package with only a nupkg, a chocolatey package, and
 * bin/choco.exe.
 */
#include "platform/chocolatey_metadata.hpp"

#include <gtest/gtest.h>

#include "base/path_text.hpp"
#include "platform/command/file_identity.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::platform {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

TEST(ChocolateyMetadata, NuspecDependencies) {
    struct Case {
        const char* text;
        Texts dependencies;
    };
    // 129 characters long, used below to show that an overlong id yields no dependency.
    const std::string long_id(129, 'a');
    // Ids are lower-cased and read only from a quoted id attribute, with spaces allowed around the
    // equals sign. Empty ids, ids with spaces or plus signs, unquoted ones and an unterminated
    // attribute are skipped, while the good ids before or after them are kept.
    const Case cases[] = {
        {R"(<dependency id="Git.Install" version="2.44" />)", {"git.install"}},
        {R"(<dependency version="1.0"  id='vcredist140'/>)", {"vcredist140"}},
        {R"(<dependency pkgid="x" id="real" />)", {"real"}},
        {R"(<dependency id = "spaced" />)", {"spaced"}},
        {R"(<dependency id=unquoted /><dependency id="next" />)", {"next"}},
        {R"(<dependency id="" /><dependency id="a b" /><dependency id="c+d" /><dependency id="ok" />)", {"ok"}},
        {R"(<dependency id="first" /><dependency id="no end")", {"first"}},
        {R"(<DEPENDENCY ID="Upper" /><dependencies><dependency id="a"/></dependencies>)", {"upper", "a"}},
    };
    for (const auto& c : cases) EXPECT_EQ(extract_nuspec_dependencies(c.text), c.dependencies) << c.text;
    EXPECT_EQ(extract_nuspec_dependencies("<dependency id=\"" + long_id + "\" />"), Texts{});
}

class ChocolateyLayout : public ::testing::Test {
protected:
    ChocolateyLayout() : root_(dir_.path() / "chocolatey") {
        fs::create_directories(root_ / "lib" / "git" / "tools");
        test::write_file_with_parents(root_ / "lib" / "git" / "git.nuspec", R"(<dependency id="vcredist140" />)");
        fs::create_directories(root_ / "lib" / "7zip");
        test::write_file_with_parents(root_ / "lib" / "7zip" / "7zip.nupkg", "");
        fs::create_directories(root_ / "lib" / "chocolatey");
        test::write_file_with_parents(root_ / "lib" / "chocolatey" / "chocolatey.nuspec", "");
        test::write_file_with_parents(root_ / "bin" / "choco.exe", "choco");
    }
    std::string text(const fs::path& path) const { return util::path_text_lossy(path); }

    test::TempDir dir_;
    fs::path root_;
};

TEST_F(ChocolateyLayout, PackageOfAnInstallSource) {
    const auto owner = [&](const std::string& source) { return chocolatey_package_from_install_source(source, root_); };
    EXPECT_EQ(owner(text(root_ / "lib" / "git" / "tools")), "git");
    // Surrounding spaces and quotes are trimmed from the source before it is matched.
    EXPECT_EQ(owner("  \"" + text(root_ / "lib" / "7zip") + "\" "), "7zip");
    EXPECT_EQ(owner(text(root_ / "lib")), std::nullopt);                 // lib itself
    EXPECT_EQ(owner(text(dir_.path() / "elsewhere")), std::nullopt);      // outside
    EXPECT_EQ(owner(text(root_ / "lib" / "missing")), std::nullopt);      // no specification
    EXPECT_EQ(owner("lib/git"), std::nullopt);                             // relative
    // With no root there is nothing to match against.
    EXPECT_EQ(chocolatey_package_from_install_source(text(root_ / "lib" / "git"), std::nullopt), std::nullopt);
}

TEST_F(ChocolateyLayout, UninstallTargets) {
    const auto choco = capture_file_identity(root_ / "bin" / "choco.exe");
    ASSERT_TRUE(choco);
    const auto git = build_chocolatey_uninstall_target("git", root_, *choco, 2048);
    ASSERT_TRUE(git);
    EXPECT_EQ(git->package_name, "git");
    EXPECT_EQ(git->install_root, root_);
    EXPECT_EQ(git->package_marker.size(), 64u);
    EXPECT_EQ(git->estimated_size_bytes, 2048u);
    // Refused: the chocolatey package in any case, a package with no nuspec, and names that are
    // empty or hold a path step.
    for (const char* refused : {"chocolatey", "Chocolatey", "7zip" /* no .nuspec */, "..", "git/../git", ""}) {
        EXPECT_FALSE(build_chocolatey_uninstall_target(refused, root_, *choco, 0)) << refused;
    }
    // The path-taking form needs both the root and the choco path.
    EXPECT_TRUE(chocolatey_uninstall_target("git", 0, root_, root_ / "bin" / "choco.exe"));
    EXPECT_FALSE(chocolatey_uninstall_target("git", 0, root_, std::nullopt));
    EXPECT_FALSE(chocolatey_uninstall_target("git", 0, std::nullopt, root_ / "bin" / "choco.exe"));

    std::set<std::string> dependencies;
    PackageSourceFact fact;
    fact.source = PackageSourceKind::Chocolatey;
    fact.identifier = "git";
    PackageSourceFact outside = fact;
    outside.identifier = "../lib/git";  // never read through a path that leaves lib
    // Only the fact inside lib is read, so only git's dependency ends up in the set.
    read_chocolatey_nuspec_dependencies({fact, outside}, root_, dependencies);
    EXPECT_EQ(dependencies, (std::set<std::string>{"vcredist140"}));
}

}  // namespace
}  // namespace sorrelbay::platform
