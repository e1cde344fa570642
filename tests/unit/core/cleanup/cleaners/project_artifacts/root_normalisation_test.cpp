/*
 * Checks normalize_discovery_roots, which takes candidate root paths, a source label and a pruning
 * flag, and returns the distinct directories to search. The fixture builds a canonical temporary
 * base holding src/app and other. Each test passes roots under that base and compares the returned
 * set, injecting an overridden file system where attributes must be faked. A log capture shows how
 * the label decides whether a refused root is reported.
 */
#include "core/cleanup/cleaners/project_artifacts/root_normalisation.hpp"

#include <gtest/gtest.h>

#include "unit/core/cleanup/cleaners/project_artifacts/discovery_test_support.hpp"
#include "support/log_capture.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {
namespace {

namespace fs = std::filesystem;
using testing_support::canonical_dir;
using testing_support::make_file;

class RootNormalisationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The base is canonicalised so that expected paths built from it are in the same form as
        // the results.
        base_ = canonical_dir(dir_.path());
        fs::create_directories(base_ / "src" / "app");
        fs::create_directories(base_ / "other");
    }
    test::TempDir dir_;
    fs::path base_;
};

TEST_F(RootNormalisationTest, PruningKeepsOnlyOutermostRootsShallowFirst) {
    // "src/." names the same place as src and adds nothing. With pruning on, src/app lies under
    // src and is dropped, leaving two roots. With pruning off, all three distinct directories
    // stay.
    const std::vector<fs::path> roots{base_ / "src" / "app", base_ / "other", base_ / "src", base_ / "src" / "."};
    EXPECT_SAME_PATHS(normalize_discovery_roots(roots, kConfiguredRootsLabel, true), base_ / "other", base_ / "src");
    EXPECT_SAME_PATHS(normalize_discovery_roots(roots, kAutomaticExactRootsLabel, false), base_ / "other",
                      base_ / "src", base_ / "src" / "app");
}

#if defined(_WIN32)
TEST_F(RootNormalisationTest, SpellingsOfOnePlaceCountOnceOnWindows) {
    // An upper-case spelling of src. It counts as src, so the pruned result is just src and the
    // unpruned one is src and src/app.
    std::wstring upper = (base_ / "SRC").wstring();
    const std::vector<fs::path> roots{base_ / "src", base_ / "src" / "app", fs::path(upper)};
    EXPECT_EQ(normalize_discovery_roots(roots, kConfiguredRootsLabel, true).size(), 1u);
    EXPECT_EQ(normalize_discovery_roots(roots, kConfiguredRootsLabel, false).size(), 2u);
}
#endif

TEST_F(RootNormalisationTest, MissingRootIsLoggedOnlyWhenConfigured) {
    {
        test::LogCapture log("warn");
        // A missing configured root yields an empty list and exactly one warning that carries the
        // source, the metadata reason and the NotFound kind.
        EXPECT_TRUE(normalize_discovery_roots({base_ / "missing"}, kConfiguredRootsLabel, true).empty());
        EXPECT_EQ(log.matching({"project_artifact_root_skipped", "source=configured", "reason=metadata",
                                "error_kind=NotFound"})
                      .size(),
                  1u);
    }
    test::LogCapture log("warn");
    // The same missing path from the automatic fallback source is dropped without any log line.
    EXPECT_TRUE(normalize_discovery_roots({base_ / "missing"}, kAutomaticFallbackRootsLabel, true).empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(RootNormalisationTest, FilesLinksAndPlaceholdersAreRefused) {
    make_file(base_ / "file.txt");
    fs::create_directories(base_ / "placeholder" / "inside");
    auto overrides = std::make_shared<testing_support::FileSystemOverrides>();
    // Only the injected file system reports this attribute for placeholder; the real directory
    // stays ordinary.
    overrides->add_attributes(base_ / "placeholder", 0x40000);
    const auto files = testing_support::overridden_file_system(overrides);
    std::vector<fs::path> roots{base_ / "file.txt", base_ / "placeholder", base_ / "placeholder" / "inside",
                                base_ / "other"};
#if !defined(_WIN32)
    fs::create_directory_symlink(base_ / "src", base_ / "link");
    roots.push_back(base_ / "link");
    roots.push_back(base_ / "link" / "app");
#endif
    test::LogCapture log("warn");
    // Only other survives. The file, the placeholder, the link and the paths beneath the last two
    // are all refused.
    EXPECT_SAME_PATHS(normalize_discovery_roots(roots, kAutomaticExactRootsLabel, false, files), base_ / "other");
#if defined(_WIN32)
    // file.txt and placeholder are refused for their own kind; off Windows, the link adds a third.
    const std::size_t refused = 2;
#else
    const std::size_t refused = 3;
#endif
    EXPECT_EQ(log.matching({"reason=notDirectoryOrLink", "source=automaticExact"}).size(), refused);
    // Below a placeholder or a link the path guard refuses the root.
    EXPECT_GE(log.matching({"reason=canonicalize", "path contains a link or reparse point"}).size(), 1u);
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
