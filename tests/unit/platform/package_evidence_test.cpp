#include "platform/package_evidence.hpp"

#include <gtest/gtest.h>

#include "base/blake3.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::platform {
namespace {

namespace fs = std::filesystem;
using Files = std::vector<fs::path>;

TEST(PackageEvidence, MarkerOverNamesLengthsAndContents) {
    const test::TempDir dir;
    test::write_file(dir.path() / "install.json", "{}");
    test::write_file(dir.path() / "manifest.json", "{\"version\":\"1\"}");
    fs::create_directories(dir.path() / "other");
    test::write_file(dir.path() / "other" / "install.json", "{}");
    test::write_file(dir.path() / "renamed.json", "{}");
    test::write_file(dir.path() / "limit", std::string(kPackageMarkerFileLimit, 'x'));
    test::write_file(dir.path() / "over", std::string(kPackageMarkerFileLimit + 1, 'x'));

    EXPECT_EQ(package_marker_digest(Files{}), util::blake3_hex(std::string_view("sorrelbay-windows-package-marker-v1")));
    const auto forward = package_marker_digest(Files{dir.path() / "install.json", dir.path() / "manifest.json"});
    const auto backward = package_marker_digest(Files{dir.path() / "manifest.json", dir.path() / "install.json"});
    ASSERT_TRUE(forward && backward);
    EXPECT_EQ(forward->size(), 64u);
    EXPECT_NE(*forward, *backward);
    // The name and the content count, not the directory.
    EXPECT_EQ(package_marker_digest(Files{dir.path() / "install.json"}),
              package_marker_digest(Files{dir.path() / "other" / "install.json"}));
    EXPECT_NE(package_marker_digest(Files{dir.path() / "install.json"}),
              package_marker_digest(Files{dir.path() / "renamed.json"}));
    EXPECT_TRUE(package_marker_digest(Files{dir.path() / "limit"}));
    EXPECT_FALSE(package_marker_digest(Files{dir.path() / "install.json", dir.path() / "over"}));
    EXPECT_FALSE(package_marker_digest(Files{dir.path() / "missing"}));
}

}  // namespace
}  // namespace sorrelbay::platform
