/*
 * Tests aggregate_artifact_directory, which measures one build-output directory into bytes, file
 * count, skipped count, newest modification time and the first protected name met. It reports each
 * directory it enters and each batch of files through two callbacks. The fixture swaps the
 * platform aggregation hook for one that always fails with platform_answer_, so measurements take
 * the function's own walk unless a test sets that answer or restores
 * system_artifact_aggregation_services. Tests that restore the system services compare the walk
 * with the platform road. File-system overrides from the test support make chosen paths unlistable
 * or unreadable, or give them extra attributes.
 */
#include "core/cleanup/cleaners/project_artifacts/artifact_aggregate.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "unit/core/cleanup/cleaners/project_artifacts/discovery_test_support.hpp"
#include "support/log_capture.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {
namespace {

namespace fs = std::filesystem;
using testing_support::canonical_dir;
using testing_support::make_file;

// Records one call of the batch callback, in the order received: the path passed with it, and the
// file and byte counts that batch adds.
struct Batch {
    fs::path file;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};

class ArtifactAggregateTest : public ::testing::Test {
protected:
    void SetUp() override {
        artifact_ = canonical_dir(dir_.path()) / "node_modules";
        fs::create_directories(artifact_);
        // The walk of our own stands in, as when the platform has no aggregation.
        services_ = system_artifact_aggregation_services();
        // The stub ignores its arguments and only counts calls, so every outcome here comes from
        // platform_answer_.
        services_.platform_aggregate = [this](const fs::path&, const util::CancellationCheck&,
                                              const platform::DirectoryAggregateProgress&,
                                              const platform::DirectoryAggregateNamePredicate&) {
            ++platform_calls_;
            return platform::DirectoryAggregateResult(Unexpected(platform_answer_));
        };
    }

    // Appends to directories_ and batches_ without clearing them, so a test that measures twice
    // sees the records of both runs unless it clears them first.
    ArtifactDirectoryAggregate measure(const util::CancellationCheck& cancellation = util::never_cancelled()) {
        return aggregate_artifact_directory(
            artifact_, cancellation, [this](const fs::path& d) { directories_.push_back(d); },
            [this](const fs::path& f, std::uint64_t n, std::uint64_t b) { batches_.push_back({f, n, b}); }, services_);
    }

    test::TempDir dir_;
    fs::path artifact_;
    ArtifactAggregationServices services_;
    // Kind::Unavailable by default; tests set cancelled() or failed(...) to see how each kind of
    // platform answer changes the result.
    platform::DirectoryAggregateError platform_answer_{platform::DirectoryAggregateError::Kind::Unavailable, {}};
    int platform_calls_ = 0;
    std::vector<fs::path> directories_;
    std::vector<Batch> batches_;
};

// An empty artifact gives no batch and no latest time, but still one directory callback, for the
// root itself.
TEST_F(ArtifactAggregateTest, EmptyDirectory) {
    const auto aggregate = measure();
    EXPECT_EQ(aggregate.bytes, 0u);
    EXPECT_EQ(aggregate.file_count, 0u);
    EXPECT_EQ(aggregate.skipped_count, 0u);
    EXPECT_FALSE(aggregate.latest_modification_ms);
    EXPECT_FALSE(aggregate.protected_entry);
    EXPECT_TRUE(batches_.empty());
    EXPECT_EQ(directories_.size(), 1u);
}

TEST_F(ArtifactAggregateTest, ThreeHundredFilesComeInBatchesOf128) {
    // With i % 3, the 300 files of 2 bytes are spread over pkg0, pkg1 and pkg2, so directories_
    // gets the root plus three, 4 in all.
    for (int i = 0; i < 300; ++i) make_file(artifact_ / ("pkg" + std::to_string(i % 3)) / ("f" + std::to_string(i)), "ab");
    test::LogCapture log("warn");
    const auto aggregate = measure();
    EXPECT_EQ(aggregate.file_count, 300u);
    EXPECT_EQ(aggregate.bytes, 600u);
    EXPECT_EQ(aggregate.skipped_count, 0u);
    EXPECT_TRUE(aggregate.latest_modification_ms);
    // Batches hold at most 128 files: 128 + 128 + 44 = 300, and the last carries 44 * 2 = 88
    // bytes.
    ASSERT_EQ(batches_.size(), 3u);
    EXPECT_EQ(batches_[0].files, 128u);
    EXPECT_EQ(batches_[1].files, 128u);
    EXPECT_EQ(batches_[2].files, 44u);
    EXPECT_EQ(batches_[2].bytes, 88u);
    EXPECT_FALSE(batches_[2].file.empty());
    EXPECT_EQ(directories_.size(), 4u);
    // "Unavailable" needs no warning.
    EXPECT_TRUE(log.lines().empty());
}

// protected_entry keeps the bare name, not a path, and the files under it still count: .git/HEAD
// plus index.js give 2.
TEST_F(ArtifactAggregateTest, FirstProtectedEntryIsRememberedAndStillCounted) {
    make_file(artifact_ / "pkg" / ".git" / "HEAD", "ref");
    make_file(artifact_ / "pkg" / "index.js", "js");
    const auto aggregate = measure();
    EXPECT_EQ(aggregate.protected_entry, ".git");
    EXPECT_EQ(aggregate.file_count, 2u);

    fs::remove_all(artifact_ / "pkg");
    make_file(artifact_ / "deploy-keypair.json", "k");
    // A protected name lying directly at the root is found the same way.
    EXPECT_EQ(measure().protected_entry, "deploy-keypair.json");
}

// The unlistable "a" hides its 3-byte file entirely and the unreadable "b/y" drops its 2 bytes;
// each adds one skip, leaving only "c/z" with 1 byte.
TEST_F(ArtifactAggregateTest, UnreadableEntriesRaiseTheSkippedCount) {
    make_file(artifact_ / "a" / "x", "123");
    make_file(artifact_ / "b" / "y", "45");
    make_file(artifact_ / "c" / "z", "6");
    auto overrides = std::make_shared<testing_support::FileSystemOverrides>();
    overrides->unlistable.insert(platform::platform_path_key(artifact_ / "a"));
    overrides->unreadable.insert(platform::platform_path_key(artifact_ / "b" / "y"));
    services_.files = testing_support::overridden_file_system(overrides);
    const auto aggregate = measure();
    EXPECT_EQ(aggregate.skipped_count, 2u);
    EXPECT_EQ(aggregate.file_count, 1u);
    EXPECT_EQ(aggregate.bytes, 1u);
}

// The attribute added to "cloud" makes the walk count it as one entry of its own size without
// entering it, so the 1000-byte "huge" is absent: 2 files ("cloud" and "small") and only the root
// reported as a directory.
TEST_F(ArtifactAggregateTest, PlaceholdersAreCountedByTheirOwnSizeAndNeverEntered) {
    make_file(artifact_ / "cloud" / "huge", std::string(1000, 'x'));
    make_file(artifact_ / "small", "s");
    auto overrides = std::make_shared<testing_support::FileSystemOverrides>();
    overrides->add_attributes(artifact_ / "cloud", 0x400000);
    services_.files = testing_support::overridden_file_system(overrides);
    const auto aggregate = measure();
    // read_entry_facts reads the real entry, outside the overrides, to get the own size of
    // "cloud".
    auto own = platform::read_entry_facts(artifact_ / "cloud");
    ASSERT_TRUE(own);
    EXPECT_EQ(aggregate.file_count, 2u);
    EXPECT_EQ(aggregate.bytes, own->size + 1);
    EXPECT_EQ(directories_.size(), 1u);
}

#if !defined(_WIN32)
// The symlink points at a 100000-byte tree; a total under 1000 bytes shows the link counts as one
// file of its own size, never followed.
TEST_F(ArtifactAggregateTest, LinksAreCountedByTheirOwnSizeOnBothRoads) {
    make_file(dir_.path() / "big" / "blob", std::string(100000, 'x'));
    fs::create_directory_symlink(dir_.path() / "big", artifact_ / "link");
    const auto walked = measure();
    EXPECT_EQ(walked.file_count, 1u);
    EXPECT_LT(walked.bytes, 1000u);

    services_ = system_artifact_aggregation_services();
    batches_.clear();
    const auto platform_measured = measure();
    EXPECT_EQ(platform_measured.file_count, 1u);
    EXPECT_LT(platform_measured.bytes, 1000u);
    EXPECT_EQ(platform_measured.skipped_count, 0u);
}

// A store links its files into node_modules from outside: none of those bytes would come back.
// A file linked twice inside counts once. Both roads agree.
TEST_F(ArtifactAggregateTest, HardLinkedFilesCountOnceAndOnlyWithEveryLinkInsideOnBothRoads) {
    make_file(dir_.path() / "store" / "index.js", std::string(700, 's'));
    fs::create_directories(artifact_ / "dep");
    fs::create_hard_link(dir_.path() / "store" / "index.js", artifact_ / "dep" / "index.js");
    make_file(artifact_ / ".bin" / "tool", std::string(90, 't'));
    fs::create_hard_link(artifact_ / ".bin" / "tool", artifact_ / "dep" / "tool");
    // The 700-byte index.js also has a link outside the artifact, so it adds nothing; tool's two
    // links are both inside, so its 90 bytes count once; file_count still counts all three names.
    const auto walked = measure();
    EXPECT_EQ(walked.bytes, 90u);
    EXPECT_EQ(walked.file_count, 3u);

    services_ = system_artifact_aggregation_services();
    const auto platform_measured = measure();
    EXPECT_EQ(platform_measured.bytes, 90u);
    EXPECT_EQ(platform_measured.file_count, 3u);
}

TEST_F(ArtifactAggregateTest, SpecialEntriesLeaveTheMeasurementIncomplete) {
    // A FIFO is neither a file nor a directory, so the walk lands it in skipped_count.
    ASSERT_EQ(::system(("mkfifo '" + (artifact_ / "pipe").string() + "'").c_str()), 0);
    EXPECT_EQ(measure().skipped_count, 1u);
}
#endif

// The stub's totals, skip count and flagged name pass through unchanged; the whole answer is
// reported as one batch of 2 files and 10 bytes, and its single progress call as the single
// directory callback.
TEST_F(ArtifactAggregateTest, PlatformAnswersAreTakenAsTheyCome) {
    make_file(artifact_ / "f", "abc");
    services_.platform_aggregate = [](const fs::path& root, const util::CancellationCheck&,
                                      const platform::DirectoryAggregateProgress& progress,
                                      const platform::DirectoryAggregateNamePredicate& predicate) {
        progress(root, 0, 0);
        platform::DirectoryAggregate aggregate;
        aggregate.strategy = "test";
        aggregate.total_bytes = 10;
        aggregate.total_files = 2;
        aggregate.skipped_entry_count = 1;
        // The name test ignores case here: the predicate accepts ".GIT", and the flagged name is
        // kept as spelled.
        aggregate.flagged_name = predicate(".GIT") ? std::optional<std::string>(".GIT") : std::nullopt;
        aggregate.entries = {{5, root, 4, 1}, {std::nullopt, root / "a", 6, 1}, {9, root / "b", 0, 0}};
        return platform::DirectoryAggregateResult(aggregate);
    };
    const auto aggregate = measure();
    EXPECT_EQ(aggregate.bytes, 10u);
    EXPECT_EQ(aggregate.file_count, 2u);
    EXPECT_EQ(aggregate.skipped_count, 1u);
    // Of the entry timestamps 5, none and 9, the missing one is passed over, and 9, the last and
    // the largest, becomes the latest modification.
    EXPECT_EQ(aggregate.latest_modification_ms, 9u);
    EXPECT_EQ(aggregate.protected_entry, ".GIT");
    ASSERT_EQ(batches_.size(), 1u);
    EXPECT_EQ(batches_[0].files, 2u);
    EXPECT_EQ(batches_[0].bytes, 10u);
    EXPECT_EQ(directories_.size(), 1u);
}

// A cancelled platform answer is not followed by a walk: nothing is counted, and one skip marks
// the result as incomplete.
TEST_F(ArtifactAggregateTest, CancelledPlatformMeasurementIsIncomplete) {
    make_file(artifact_ / "f", "abc");
    platform_answer_ = platform::DirectoryAggregateError::cancelled();
    const auto aggregate = measure();
    EXPECT_EQ(aggregate.bytes, 0u);
    EXPECT_EQ(aggregate.file_count, 0u);
    EXPECT_EQ(aggregate.skipped_count, 1u);
}

// Unlike Unavailable, a failed answer falls back to the walk, which counts the 3-byte file, and
// logs exactly one warning that carries the error text.
TEST_F(ArtifactAggregateTest, FailedPlatformMeasurementFallsBackWithAWarning) {
    make_file(artifact_ / "f", "abc");
    platform_answer_ = platform::DirectoryAggregateError::failed("enumerate directory aggregate root: Other");
    test::LogCapture log("warn");
    const auto aggregate = measure();
    EXPECT_EQ(aggregate.file_count, 1u);
    EXPECT_EQ(aggregate.bytes, 3u);
    EXPECT_EQ(log.matching({"project_artifact_directory_aggregate_fallback", "enumerate directory aggregate root"})
                  .size(),
              1u);
}

TEST_F(ArtifactAggregateTest, CancellationDuringTheWalkIsIncomplete) {
    make_file(artifact_ / "a" / "f", "abc");
    int calls = 0;
    // The check answers true from its third call on, so cancellation lands partway; the test only
    // requires at least one skip, because where the walk stops is not fixed.
    const auto aggregate = measure([&] { return ++calls > 2; });
    EXPECT_GE(aggregate.skipped_count, 1u);
}

TEST_F(ArtifactAggregateTest, RealPlatformMeasurementAgreesWithTheWalk) {
    make_file(artifact_ / "a" / "one", "1234");
    make_file(artifact_ / "b" / "c" / "two", "12");
    make_file(artifact_ / "three", "1");
    const auto walked = measure();
    services_ = system_artifact_aggregation_services();
    const auto measured = measure();
    EXPECT_EQ(measured.bytes, walked.bytes);
    EXPECT_EQ(measured.file_count, walked.file_count);
    EXPECT_EQ(measured.skipped_count, 0u);
    // Only the presence of a modification time is compared between the roads, not its value.
    EXPECT_EQ(measured.latest_modification_ms.has_value(), walked.latest_modification_ms.has_value());
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
