/*
 * Tests ProjectRootIndexStore, which keeps the list of project roots in project-roots.json inside
 * the configured data directory. The store is built lazily from the fixture's StorageSlot and a
 * ProjectRootIndexFiles taken from the system implementation with its clock fixed at 1234. This
 * makes rotated names predictable and lets a test replace single file operations to force
 * failures. load returns the stored roots, or an error that says whether the file was moved aside.
 * update merges new roots with the loaded ones, saves through project-roots.json.tmp, and reports
 * failures only in the log.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "core/cleanup/cleaners/project_artifacts/project_root_index.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_root_index_document.hpp"
#include "platform/facade_paths.hpp"
#include "support/log_capture.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {
namespace {

namespace fs = std::filesystem;

// A store over its own data directory inside a temporary directory.
class ProjectRootIndexStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        data_ = dir_.path() / "data";
        auto configured = slot_.configure(StoragePaths{data_, dir_.path() / "cache", dir_.path() / "runtime"});
        ASSERT_TRUE(configured.has_value());
        files_ = system_project_root_index_files();
        // With the clock fixed, the first timestamped invalid name is
        // project-roots.invalid.1234.json, and 1235 is used when that name is taken.
        files_.now_unix_ms = [] { return std::uint64_t{1234}; };
    }

    // The store is created on first use, so a test that changes files_ resets store_ and the next
    // call builds a store from the changed files_.
    ProjectRootIndexStore& store() {
        if (!store_) store_ = std::make_unique<ProjectRootIndexStore>(slot_, files_);
        return *store_;
    }

    fs::path index() const { return data_ / "project-roots.json"; }
    fs::path invalid() const { return data_ / "project-roots.invalid.json"; }

    void write_index(std::string_view text) {
        fs::create_directories(data_);
        test::write_file(index(), text);
    }

    // A root of this platform: an absolute path below the temporary directory.
    fs::path root(std::string_view name) const { return dir_.path() / "projects" / fs::path(std::string(name)); }

    // Builds the expected file bytes: version 1 with each root in its display form, serialized the
    // same way the store writes.
    std::string expected_index(const std::vector<fs::path>& roots) const {
        ProjectRootIndexDocument document{1, {}};
        for (const auto& r : roots) document.roots.push_back(platform::platform_display_path(r));
        return serialize_project_root_index(document);
    }

    test::TempDir dir_;
    fs::path data_;
    StorageSlot slot_;
    ProjectRootIndexFiles files_;
    std::unique_ptr<ProjectRootIndexStore> store_;
};

TEST_F(ProjectRootIndexStoreTest, MissingIndexIsAnEmptyList) {
    auto loaded = store().load();
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    EXPECT_TRUE(loaded->empty());
    // Loading creates the data directory even when no index exists.
    EXPECT_TRUE(fs::is_directory(data_));
}

TEST_F(ProjectRootIndexStoreTest, MergeWritesSortedUniqueRootsAndLoadsThemBack) {
    const std::vector<fs::path> roots{root("b"), root("a"), root("b"), root("c")};
    // Input order and duplicates are not kept: the file holds a, b and c once each, in sorted
    // order.
    store().update(roots);
    const std::vector<fs::path> sorted{root("a"), root("b"), root("c")};
    EXPECT_EQ(test::read_file(index()), expected_index(sorted));
    EXPECT_FALSE(fs::exists(data_ / "project-roots.json.tmp"));

    auto loaded = store().load();
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    EXPECT_EQ(*loaded, sorted);

    // Merging what was loaded writes the same bytes.
    const std::string before = test::read_file(index());
    // Merging the loaded list again writes identical bytes.
    store().update(*loaded);
    EXPECT_EQ(test::read_file(index()), before);

    fs::remove(index());
    // An empty merge with no file present still writes a document with an empty roots list.
    store().update({});
    EXPECT_EQ(test::read_file(index()), "{\n  \"schema_version\": 1,\n  \"roots\": []\n}");
}

TEST_F(ProjectRootIndexStoreTest, StoredRootsAreReturnedUncheckedInFileOrder) {
    // Load returns the roots as stored, so a relative path, an unsorted order and a duplicate all
    // come back unchanged.
    write_index("{\"roots\": [\"relative\", \"/z\", \"/a\", \"/a\"], \"schema_version\": 1}");
    auto loaded = store().load();
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    EXPECT_EQ(*loaded, (std::vector<fs::path>{"relative", "/z", "/a", "/a"}));

    std::string many = "{\"schema_version\": 1, \"roots\": [";
    // 10001 roots on disk load as only the first 10000.
    for (int i = 0; i < 10001; ++i) many += (i ? ",\"r" : "\"r") + std::to_string(i) + "\"";
    many += "]}";
    write_index(many);
    loaded = store().load();
    ASSERT_TRUE(loaded.has_value());
    ASSERT_EQ(loaded->size(), 10000u);
    EXPECT_EQ(loaded->back(), fs::path("r9999"));
}

TEST_F(ProjectRootIndexStoreTest, SizeLimitIsInclusive) {
    std::string exact = "{\"schema_version\": 1, \"roots\": [\"r\"]}";
    // The document is padded with spaces to exactly kMaxProjectIndexBytes and still loads, while
    // one byte more is refused and the whole file is moved aside.
    exact.resize(kMaxProjectIndexBytes, ' ');
    write_index(exact);
    auto loaded = store().load();
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    EXPECT_EQ(loaded->size(), 1u);

    write_index(exact + " ");
    auto too_large = store().load();
    ASSERT_FALSE(too_large.has_value());
    EXPECT_EQ(too_large.error().message, "project root index exceeds the supported size");
    EXPECT_TRUE(too_large.error().moved_aside);
    EXPECT_EQ(fs::file_size(invalid()), kMaxProjectIndexBytes + 1);
}

TEST_F(ProjectRootIndexStoreTest, UndecodableIndexIsMovedAsideAndOlderOnesRotated) {
    // A document that fails to decode is moved to project-roots.invalid.json, leaving no index
    // behind.
    write_index("{\"schema_version\": -1, \"roots\": []}");
    auto first = store().load();
    ASSERT_FALSE(first.has_value());
    EXPECT_EQ(first.error().message.rfind("project root index has an invalid format: invalid value: integer `-1`", 0),
              0u)
        << first.error().message;
    EXPECT_TRUE(first.error().moved_aside);
    EXPECT_FALSE(fs::exists(index()));
    EXPECT_EQ(test::read_file(invalid()), "{\"schema_version\": -1, \"roots\": []}");

    // The next one pushes the first aside under a timestamped name; a name already taken is skipped.
    test::write_file(data_ / "project-roots.invalid.1234.json", "taken");
    write_index("{\"roots\": []}");
    auto second = store().load();
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().message.rfind("project root index has an invalid format: missing field `schema_version`", 0),
              0u);
    // The newest bad document takes the plain invalid name. The older one is pushed to 1235
    // because 1234 is already taken.
    EXPECT_EQ(test::read_file(invalid()), "{\"roots\": []}");
    EXPECT_EQ(test::read_file(data_ / "project-roots.invalid.1234.json"), "taken");
    EXPECT_EQ(test::read_file(data_ / "project-roots.invalid.1235.json"), "{\"schema_version\": -1, \"roots\": []}");
}

// A decodable document with another version is not an error: load gives an empty list and the file
// is moved aside.
TEST_F(ProjectRootIndexStoreTest, OtherSchemaVersionLoadsEmptyAndIsKeptAside) {
    write_index("{\"schema_version\": 2, \"roots\": [\"/x\"]}");
    auto loaded = store().load();
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    EXPECT_TRUE(loaded->empty());
    EXPECT_FALSE(fs::exists(index()));
    EXPECT_EQ(test::read_file(invalid()), "{\"schema_version\": 2, \"roots\": [\"/x\"]}");
}

TEST_F(ProjectRootIndexStoreTest, EntriesThatAreNotPlainFilesAreLeftAlone) {
    // A directory at the index path is reported but is neither moved nor removed.
    fs::create_directories(index());
    auto loaded = store().load();
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().message, "project root index is not a regular file");
    EXPECT_FALSE(loaded.error().moved_aside);
    EXPECT_TRUE(fs::is_directory(index()));
    EXPECT_FALSE(fs::exists(invalid()));
}

#if !defined(_WIN32)
// A symlink at the index path counts as not a regular file, and its target's content is not
// returned.
TEST_F(ProjectRootIndexStoreTest, LinkAtTheIndexIsNotFollowed) {
    fs::create_directories(data_);
    const fs::path target = dir_.path() / "elsewhere.json";
    test::write_file(target, "{\"schema_version\": 1, \"roots\": [\"/secret\"]}");
    fs::create_symlink(target, index());
    auto loaded = store().load();
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().message, "project root index is not a regular file");
    EXPECT_TRUE(fs::is_symlink(index()));
}
#endif

TEST_F(ProjectRootIndexStoreTest, LeftoverTemporaryFileIsReplaced) {
    fs::create_directories(data_);
    // A leftover temporary file from an earlier save is overwritten and is gone once the save
    // completes.
    test::write_file(data_ / "project-roots.json.tmp", "half a save");
    store().update({root("a")});
    EXPECT_EQ(test::read_file(index()), expected_index({root("a")}));
    EXPECT_FALSE(fs::exists(data_ / "project-roots.json.tmp"));
}

// A read failure that is not about the content leaves moved_aside false. update then writes
// nothing, so the stored roots survive.
TEST_F(ProjectRootIndexStoreTest, PassingReadFailureSkipsTheUpdate) {
    store().update({root("kept")});
    const std::string before = test::read_file(index());
    // From here on every read fails as if the file were locked.
    files_.read_file = [](const fs::path&, std::size_t) -> Result<std::string, platform::IoError> {
        return Unexpected(platform::IoError::from_kind(platform::IoErrorKind::ResourceBusy, "the file is locked"));
    };
    // Drops the old store so the next store() call is built with the failing read.
    store_.reset();

    auto loaded = store().load();
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().message, "failed to read the project root index: the file is locked");
    EXPECT_FALSE(loaded.error().moved_aside);

    test::LogCapture log("info");
    store().update({root("new-1"), root("new-2")});
    EXPECT_EQ(log.matching({"WARN", "project_root_index_merge_load_failed",
                            "error=\"failed to read the project root index: the file is locked\""})
                  .size(),
              1u);
    // There is no updated log and the bytes are unchanged, so the merge was abandoned rather than
    // saving only the new roots.
    EXPECT_TRUE(log.matching({"project_root_index_updated"}).empty());
    EXPECT_EQ(test::read_file(index()), before);
    EXPECT_FALSE(fs::exists(invalid()));
}

// A content failure during a merge moves the bad file aside, and the new roots are then written as
// the whole index.
TEST_F(ProjectRootIndexStoreTest, UnreadableIndexIsReplacedByTheNewProjectsAfterItWasMovedAside) {
    write_index("not json");
    test::LogCapture log("info");
    store().update({root("one"), root("two")});
    EXPECT_EQ(log.matching({"WARN", "project_root_index_merge_load_failed", "invalid format"}).size(), 1u);
    EXPECT_EQ(log.matching({"WARN", "project_root_index_moved_aside", "reason=invalidFormat"}).size(), 1u);
    EXPECT_EQ(log.matching({"INFO", "project_root_index_updated root_count=2"}).size(), 1u);
    EXPECT_EQ(test::read_file(index()), expected_index({root("one"), root("two")}));
    EXPECT_EQ(test::read_file(invalid()), "not json");
}

TEST_F(ProjectRootIndexStoreTest, MergingAStoredProjectCountsItTwiceAndSavesItOnce) {
    store().update({root("a")});
    test::LogCapture log("info");
    store().update({root("a"), root("b")});
    // root_count counts the loaded a plus both new roots, giving 3, while the saved file holds a
    // and b once each.
    EXPECT_EQ(log.matching({"project_root_index_updated root_count=3"}).size(), 1u);
    EXPECT_EQ(test::read_file(index()), expected_index({root("a"), root("b")}));
}

TEST_F(ProjectRootIndexStoreTest, SaveFailureIsLoggedAndLeavesTheIndex) {
    store().update({root("a")});
    // A directory at the temporary path makes the save fail, and the previous index is left as it
    // was.
    fs::create_directories(data_ / "project-roots.json.tmp");
    test::LogCapture log("info");
    store().update({root("b")});
    EXPECT_EQ(log.matching({"WARN", "project_root_index_save_failed",
                            "error=\"project root index temporary path is not a regular file\""})
                  .size(),
              1u);
    EXPECT_EQ(test::read_file(index()), expected_index({root("a")}));
}

// A slot that was never configured fails load, and update logs the same message.
TEST_F(ProjectRootIndexStoreTest, UnconfiguredStorageIsAnError) {
    StorageSlot empty;
    ProjectRootIndexStore unconfigured(empty, files_);
    auto loaded = unconfigured.load();
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().message, "application storage paths are not configured");
    EXPECT_FALSE(loaded.error().moved_aside);
    test::LogCapture log("info");
    unconfigured.update({root("a")});
    EXPECT_EQ(log.matching({"WARN", "project_root_index_merge_load_failed",
                            "error=\"application storage paths are not configured\""})
                  .size(),
              1u);
}

TEST_F(ProjectRootIndexStoreTest, AThreadFailingInsideTheLockPoisonsIt) {
    // An exception inside the lock poisons it: the first caller gets the exception, and later
    // loads and merges fail with the unavailable message.
    files_.entry_facts = [](const fs::path&) -> Result<platform::EntryFacts, platform::IoError> {
        throw std::bad_alloc();
    };
    EXPECT_THROW((void)store().load(), std::bad_alloc);
    auto loaded = store().load();
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().message, "project root index is temporarily unavailable");
    test::LogCapture log("info");
    store().update({root("a")});
    EXPECT_EQ(log.matching({"WARN", "project_root_index_merge_load_failed",
                            "error=\"project root index is temporarily unavailable\""})
                  .size(),
              1u);
    // The failed merge wrote no index.
    EXPECT_FALSE(fs::exists(index()));
}

#if defined(_WIN32)
TEST_F(ProjectRootIndexStoreTest, VerbatimPrefixIsNotWritten) {
    const fs::path plain = root("src");
    // A root given with the verbatim prefix is saved in its plain form.
    const fs::path verbatim = fs::path(L"\\\\?\\" + plain.wstring());
    store().update({verbatim});
    EXPECT_EQ(test::read_file(index()), expected_index({plain}));
}
#endif

}  // namespace
}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
