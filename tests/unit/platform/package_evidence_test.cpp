#include "platform/package_evidence.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/sandbox.hpp"

namespace sorrelbay::platform {
namespace {

namespace fs = std::filesystem;
using Files = std::vector<fs::path>;

// The expected markers were computed apart from this code, with b3sum over the bytes the marker
// is defined by: the domain text, then per file its name, its length as 8 bytes little-endian and
// its content.
TEST(PackageEvidence, MarkerOverNamesLengthsAndContents) {
    const test::TempDir dir;
    test::write_file(dir.path() / "install.json", "{}");
    test::write_file(dir.path() / "manifest.json", "{\"version\":\"1\"}");
    fs::create_directories(dir.path() / "other");
    test::write_file(dir.path() / "other" / "install.json", "{}");
    test::write_file(dir.path() / "Install.json", "{}");  // the same file where names ignore case
    test::write_file(dir.path() / "renamed.json", "{}");
    test::write_file(dir.path() / "limit", std::string(kPackageMarkerFileLimit, 'x'));
    test::write_file(dir.path() / "over", std::string(kPackageMarkerFileLimit + 1, 'x'));

    struct Case {
        Files files;
        const char* expected;
    };
    const fs::path& d = dir.path();
    const Case cases[] = {
        {{}, "818f7651af49f156465805c6d33d6b386c00acac9ca9237a9294e5f205ad15ce"},
        {{d / "install.json", d / "manifest.json"}, "3a68d9f2bda178c809c0380ead125f18daf98f2fec92a54fe2500b5ab94b0e84"},
        {{d / "manifest.json", d / "install.json"}, "90975e5553380a56e667123790a08cf6ead3e7241548599afe4538234b738942"},
        {{d / "install.json"}, "b54b4d79366e4a3f3f4e8888795afa0facff804c61798701bbb73ac848a84924"},
        // The name and the content count, not the directory; the name as given, case included.
        {{d / "other" / "install.json"}, "b54b4d79366e4a3f3f4e8888795afa0facff804c61798701bbb73ac848a84924"},
        {{d / "Install.json"}, "d4cbc5ae57d5fe56fe855c6b1534e95d4b5d1e3f11d365eb01da49cd73537951"},
        {{d / "renamed.json"}, "0212a5bc924aa5da7b3931a2d1dc609b0e748e253e2733cf0c250b278431bcf2"},
        {{d / "limit"}, "1061447373c35472a388413ce7c644b3c357a444d2a1e349dbec3c51ed60529f"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(package_marker_digest(c.files), std::optional<std::string>(c.expected)) << (c.files.empty() ? fs::path() : c.files.front());
    }
    // All or nothing.
    EXPECT_EQ(package_marker_digest(Files{d / "install.json", d / "over"}), std::nullopt);
    EXPECT_EQ(package_marker_digest(Files{d / "install.json", d / "missing"}), std::nullopt);
}

}  // namespace
}  // namespace sorrelbay::platform
