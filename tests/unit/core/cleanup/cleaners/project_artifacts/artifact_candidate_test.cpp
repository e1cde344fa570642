/*
 * Tests check_artifact_candidate, which accepts a path below a project root only if it is a real
 * directory reached without links or mount points, returning the checked path or one of the named
 * refusal texts. It also tests failed_project_artifact_action, the result built for a rule that
 * could not act. An optional file-system argument lets attribute overrides stand in for
 * placeholders and reparse points. The mount test needs the right to mount a tmpfs and skips
 * itself otherwise.
 */
#include "core/cleanup/cleaners/project_artifacts/artifact_candidate.hpp"

#include <gtest/gtest.h>

#include "unit/core/cleanup/cleaners/project_artifacts/discovery_test_support.hpp"

#if !defined(_WIN32)
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#endif

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {
namespace {

namespace fs = std::filesystem;
using testing_support::canonical_dir;
using testing_support::make_file;

class ArtifactCandidateTest : public ::testing::Test {
protected:
    void SetUp() override {
        project_ = canonical_dir(dir_.path()) / "project";
        fs::create_directories(project_ / "node_modules" / "pkg");
    }
    test::TempDir dir_;
    fs::path project_;
};

TEST_F(ArtifactCandidateTest, RealDirectoryInsideTheProjectIsACandidate) {
    // The returned path is compared by platform equivalence rather than by spelling.
    auto checked = check_artifact_candidate(project_, project_ / "node_modules");
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_TRUE(platform::platform_paths_equivalent(*checked, project_ / "node_modules"));
}

TEST_F(ArtifactCandidateTest, RefusalsCarryTheirOwnTexts) {
    make_file(project_ / "target");
    fs::create_directories(dir_.path() / "outside");
    // Refusals in order: the root itself, a regular file, and a missing path, for which only a
    // non-empty text is required.
    auto same = check_artifact_candidate(project_, project_);
    ASSERT_FALSE(same);
    EXPECT_EQ(same.error(), kArtifactEqualsProjectRoot);
    auto file = check_artifact_candidate(project_, project_ / "target");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), kArtifactNotRealDirectory);
    auto missing = check_artifact_candidate(project_, project_ / "dist");
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().empty());
    // ".." leaves the project once resolved (written plainly: a verbatim windows path takes ".."
    // as a name).
    const fs::path plain_project = dir_.path() / "project";
    auto escaped = check_artifact_candidate(plain_project, plain_project / ".." / "outside");
    ASSERT_FALSE(escaped);
    EXPECT_EQ(escaped.error(), kArtifactEscapedProjectRoot);
}

// With overrides, a placeholder directory is refused as not a real directory, while a reparse
// point on an ancestor refuses everything below it as a link on the path.
TEST_F(ArtifactCandidateTest, PlaceholdersAndJunctionsAreNeverCandidates) {
    fs::create_directories(project_ / "cloud");
    fs::create_directories(project_ / "junction" / "inner");
    auto overrides = std::make_shared<testing_support::FileSystemOverrides>();
    overrides->add_attributes(project_ / "cloud", 0x400000);
    overrides->add_attributes(project_ / "junction", platform::kAttributeReparsePoint);
    const auto files = testing_support::overridden_file_system(overrides);
    auto cloud = check_artifact_candidate(project_, project_ / "cloud", files);
    ASSERT_FALSE(cloud);
    EXPECT_EQ(cloud.error(), kArtifactNotRealDirectory);
    auto below = check_artifact_candidate(project_, project_ / "junction" / "inner", files);
    ASSERT_FALSE(below);
    EXPECT_EQ(below.error(), kPathContainsLink);
}

#if !defined(_WIN32)
// A symlink as the candidate itself is refused as not a real directory, even when it points inside
// the project; a symlink higher up gives kPathContainsLink instead.
TEST_F(ArtifactCandidateTest, SymbolicLinksAreNeverCandidates) {
    fs::create_directories(dir_.path() / "elsewhere" / "inner");
    fs::create_directory_symlink(dir_.path() / "elsewhere", project_ / "target");
    fs::create_directory_symlink(project_ / "node_modules", project_ / "alias");
    auto link = check_artifact_candidate(project_, project_ / "target");
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error(), kArtifactNotRealDirectory);
    auto alias = check_artifact_candidate(project_, project_ / "alias");
    ASSERT_FALSE(alias);
    EXPECT_EQ(alias.error(), kArtifactNotRealDirectory);
    auto through = check_artifact_candidate(project_, project_ / "target" / "inner");
    ASSERT_FALSE(through);
    EXPECT_EQ(through.error(), kPathContainsLink);
}

// A tmpfs mounted on "target" is treated like a link: both the mount point and a directory inside
// it are refused with kPathContainsLink.
TEST_F(ArtifactCandidateTest, MountPointIsNeverACandidate) {
    const fs::path point = project_ / "target";
    fs::create_directories(point);
    if (::mount("sorrelbay-test", point.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << ")";
    }
    fs::create_directories(point / "debug");
    auto mounted = check_artifact_candidate(project_, point);
    auto inside = check_artifact_candidate(project_, point / "debug");
    ::umount2(point.c_str(), MNT_DETACH);
    ASSERT_FALSE(mounted);
    EXPECT_EQ(mounted.error(), kPathContainsLink);
    ASSERT_FALSE(inside);
    EXPECT_EQ(inside.error(), kPathContainsLink);
}
#endif

// A failed action names its rule and reason, counts one failed item, and reports no bytes, no
// affected items and no processes.
TEST(FailedProjectArtifactAction, OneFailedItemAndNothingReleased) {
    const auto result = failed_project_artifact_action("project.node", CleanupReasonCode::cancelled);
    EXPECT_EQ(result.rule_id, "project.node");
    EXPECT_EQ(result.action_kind, CleanupActionKind::delete_);
    EXPECT_EQ(result.status, CleanupActionStatus::failed);
    EXPECT_EQ(result.reason_code, CleanupReasonCode::cancelled);
    EXPECT_EQ(result.bytes_expected, 0u);
    EXPECT_EQ(result.released_bytes, 0u);
    EXPECT_EQ(result.affected_item_count, 0u);
    EXPECT_EQ(result.failed_item_count, 1u);
    EXPECT_TRUE(result.running_processes.empty());
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
