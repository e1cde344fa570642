// The index shared by several stores, as by several processes: each store has its own mutex, so
// only the lock file keeps their merges apart.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/cleanup/cleaners/project_artifacts/project_root_index.hpp"
#include "core/shared/state_files.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {
namespace {

namespace fs = std::filesystem;

class ProjectRootIndexLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(slot_.configure(StoragePaths{data(), dir_.path() / "cache", runtime()}).has_value());
    }
    fs::path data() const { return dir_.path() / "data"; }
    fs::path runtime() const { return dir_.path() / "runtime"; }
    fs::path root(const std::string& name) const { return dir_.path() / "projects" / name; }

    test::TempDir dir_;
    StorageSlot slot_;
};

TEST_F(ProjectRootIndexLockTest, MergesFromSeparateStoresLoseNoRoot) {
    constexpr int kStores = 4;
    constexpr int kUpdates = 15;
    std::vector<std::thread> threads;
    for (int s = 0; s < kStores; ++s) {
        threads.emplace_back([this, s] {
            ProjectRootIndexStore store(slot_);
            for (int u = 0; u < kUpdates; ++u) {
                store.update({root("s" + std::to_string(s) + "-" + std::to_string(u))});
            }
        });
    }
    for (auto& t : threads) t.join();

    ProjectRootIndexStore reader(slot_);
    auto loaded = reader.load();
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    EXPECT_EQ(loaded->size(), static_cast<std::size_t>(kStores * kUpdates));
    EXPECT_FALSE(fs::exists(data() / "project-roots.json.tmp"));
    EXPECT_FALSE(fs::exists(data() / "project-roots.invalid.json"));
}

TEST_F(ProjectRootIndexLockTest, AMergeWaitsWhileAnotherHolderHasTheLock) {
    auto held = lock_state_file(runtime(), kProjectRootIndexLockFileName);
    ASSERT_TRUE(held.has_value()) << held.error().error.display();
    // What the other holder is writing; the waiting merge must neither remove nor reuse it.
    fs::create_directories(data());
    test::write_file(data() / "project-roots.json.tmp", "another writer's half");

    std::atomic<bool> saved{false};
    std::thread saver([&] {
        ProjectRootIndexStore store(slot_);
        store.update({root("a")});
        saved = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(saved.load());
    EXPECT_EQ(test::read_file(data() / "project-roots.json.tmp"), "another writer's half");
    EXPECT_FALSE(fs::exists(data() / "project-roots.json"));

    // The holder is gone (as a killed process would be): its leftover is overwritten.
    held->close();
    saver.join();
    EXPECT_TRUE(saved.load());
    EXPECT_FALSE(fs::exists(data() / "project-roots.json.tmp"));
    ProjectRootIndexStore reader(slot_);
    auto loaded = reader.load();
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    EXPECT_EQ(*loaded, std::vector<fs::path>{root("a")});
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
