/*
 * Tests how operations become lock files on disk and how those locks contend, both within one
 * process and across processes. operation_lock_requests yields the ordered files to lock: the kind
 * file comes first and the resource files follow. OperationCoordinator::begin_operation takes
 * those files in that order through a StorageSlot configured under a temporary directory, and the
 * returned ticket holds them until it is destroyed. acquire_operation_process_lock is also called
 * directly to set up blockers. The TwoProcesses cases run a separate sorrelbay_lock_holder program
 * and coordinate with it through ready, release and result files in the temporary directory.
 */
#include "core/shared/operation_lock_files.hpp"

#include <gtest/gtest.h>

#include <optional>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "core/shared/operation_coordinator.hpp"
#include "support/child_process.hpp"
#include "support/log_capture.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::core {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using K = OperationKind;

// Turns each request into a string such as "operation-kind-cleanup_scan.lock X", so both file
// order and mode compare as one vector.
std::vector<std::string> names_of(const std::vector<OperationLockRequest>& requests) {
    std::vector<std::string> out;
    for (const auto& r : requests) out.push_back(r.file_name + (r.mode == AccessMode::Shared ? " S" : " X"));
    return out;
}

// In every case shown, the kind file is first and exclusive, even when the kind's resources are
// taken shared. cleanup_scan has no requirements, yet it still gets its kind file.
TEST(OperationLockRequests, KindLockFirstThenResourcesByName) {
    using V = std::vector<std::string>;
    EXPECT_EQ(names_of(operation_lock_requests(K::cleanup_scan, operation_requirements(K::cleanup_scan).requirements)),
              V({"operation-kind-cleanup_scan.lock X"}));
    EXPECT_EQ(names_of(operation_lock_requests(K::privacy_execution,
                                               operation_requirements(K::privacy_execution).requirements)),
              V({"operation-kind-privacy_execution.lock X", "operation-resource-filesystem_mutation.lock X",
                 "operation-resource-privacy_data.lock X"}));
    EXPECT_EQ(names_of(operation_lock_requests(K::application_preparation,
                                               operation_requirements(K::application_preparation).requirements)),
              V({"operation-kind-application_preparation.lock X", "operation-resource-application_inventory.lock S",
                 "operation-resource-application_lifecycle.lock S"}));
}

// Each test gets a fresh temporary directory and a StorageSlot that is configured for an app
// directory inside it.
class LockFiles : public ::testing::Test {
protected:
    LockFiles() {
        auto paths = new_storage_paths(dir_.path() / "app", dir_.path() / "app");
        // A failed path setup or configure is only recorded as a failure here, so the test body
        // still runs with whatever state slot_ holds.
        EXPECT_TRUE(paths && slot_.configure(*paths));
        // This is where the lock files are expected. The fixture never creates the directory, so
        // tests can check that locking creates it.
        runtime_ = dir_.path() / "app" / "runtime";
    }

    test::TempDir dir_;
    StorageSlot slot_;
    fs::path runtime_;
};

TEST_F(LockFiles, CleanupHoldsEmptyKindAndResourceFilesThatOutliveIt) {
    OperationCoordinator coordinator(slot_);
    // The runtime directory is absent before the first lock, so begin_operation itself has to
    // create it.
    EXPECT_FALSE(fs::exists(runtime_));
    {
        auto ticket = coordinator.begin_operation(K::cleanup);
        ASSERT_TRUE(ticket) << ticket.error().message;
        // cleanup requires a single resource, so its ticket holds two files: the kind file, then
        // filesystem_mutation.
        ASSERT_EQ(ticket->lock_files().size(), 2u);
        EXPECT_EQ(ticket->lock_files()[0].file_name(), "operation-kind-cleanup.lock");
        EXPECT_EQ(ticket->lock_files()[1].file_name(), "operation-resource-filesystem_mutation.lock");
    }
    std::vector<std::string> files;
    // This runs after the ticket has left scope, so it lists the files that remain once the locks
    // were released.
    for (const auto& entry : fs::directory_iterator(runtime_)) {
        files.push_back(entry.path().filename().string());
        // Locking writes nothing into the files it creates.
        EXPECT_EQ(fs::file_size(entry.path()), 0u);
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"operation-kind-cleanup.lock",
                                               "operation-resource-filesystem_mutation.lock"}));
#if !defined(_WIN32)
    struct stat st {};
    ASSERT_EQ(::stat(runtime_.c_str(), &st), 0);
    // On POSIX, the runtime directory created by locking must grant access to its owner only,
    // which is mode 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
#endif
}

TEST_F(LockFiles, ExclusiveLockIsContendedAndLogged) {
    test::LogCapture logs;
    auto first = acquire_operation_process_lock(slot_, "operation-kind-cleanup_scan.lock", K::cleanup_scan,
                                                AccessMode::Exclusive);
    ASSERT_TRUE(first) << first.error().message;
    auto second = acquire_operation_process_lock(slot_, "operation-kind-cleanup_scan.lock", K::cleanup_scan,
                                                 AccessMode::Exclusive);
    // The same file taken exclusively is refused while first holds it, even though both requests
    // come from the same process.
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code, CoreErrorCode::Conflict);
    // The refusal message names the requested kind and the file that could not be locked.
    EXPECT_EQ(second.error().message,
              "another SorrelBay operation is already running; requested=cleanup_scan "
              "lock=operation-kind-cleanup_scan.lock");
    // Exactly one INFO line is logged for the contention, carrying the same kind and file.
    EXPECT_EQ(logs.matching({"INFO", "operation_process_lock_contended operation_kind=cleanup_scan "
                                     "lock=operation-kind-cleanup_scan.lock"})
                  .size(),
              1u);
    // Dropping the holder frees the file for the next taker.
    first->drop();
    EXPECT_TRUE(acquire_operation_process_lock(slot_, "operation-kind-cleanup_scan.lock", K::cleanup_scan,
                                               AccessMode::Exclusive));
}

TEST_F(LockFiles, SharedLocksCoexistAndExcludeAnExclusiveOne) {
    const std::string name = "operation-resource-application_inventory.lock";
    auto a = acquire_operation_process_lock(slot_, name, K::application_scan, AccessMode::Shared);
    auto b = acquire_operation_process_lock(slot_, name, K::application_leftover_scan, AccessMode::Shared);
    ASSERT_TRUE(a) << a.error().message;
    ASSERT_TRUE(b) << b.error().message;
    // The two shared holders coexist, but an exclusive request for the same file is refused with
    // Conflict while either of them holds it.
    auto x = acquire_operation_process_lock(slot_, name, K::applications, AccessMode::Exclusive);
    ASSERT_FALSE(x);
    EXPECT_EQ(x.error().code, CoreErrorCode::Conflict);
}

// privacy_execution locks its kind file, then filesystem_mutation, then privacy_data. Blocking
// only the last file makes the refusal happen after two locks have already been taken.
TEST_F(LockFiles, RefusedSecondResourceReleasesTheLocksTakenBeforeIt) {
    OperationCoordinator coordinator(slot_);
    auto blocker = acquire_operation_process_lock(slot_, "operation-resource-privacy_data.lock", K::privacy_scan,
                                                  AccessMode::Exclusive);
    ASSERT_TRUE(blocker);
    auto ticket = coordinator.begin_operation(K::privacy_execution);
    ASSERT_FALSE(ticket);
    // The error names the file that was refused, not the first file that was locked.
    EXPECT_EQ(ticket.error().message,
              "another SorrelBay operation is already running; requested=privacy_execution "
              "lock=operation-resource-privacy_data.lock");
    // A refused begin_operation leaves no operation counted as active in the coordinator.
    EXPECT_EQ(coordinator.active_count(), 0u);
    // The kind and filesystem locks taken first were released.
    EXPECT_TRUE(acquire_operation_process_lock(slot_, "operation-kind-privacy_execution.lock", K::cleanup,
                                               AccessMode::Exclusive));
    EXPECT_TRUE(acquire_operation_process_lock(slot_, "operation-resource-filesystem_mutation.lock", K::cleanup,
                                               AccessMode::Exclusive));
}

// The kind file is created beforehand with content, as if left behind by an earlier run.
TEST_F(LockFiles, LeftBehindLockFileIsReusedWithoutTruncation) {
    fs::create_directories(runtime_);
    test::write_file(runtime_ / "operation-kind-cleanup_scan.lock", "left behind");
    OperationCoordinator coordinator(slot_);
    {
        auto ticket = coordinator.begin_operation(K::cleanup_scan);
        ASSERT_TRUE(ticket) << ticket.error().message;
    }
    // After a full lock and release cycle the content is unchanged, so locking neither truncates
    // nor rewrites an existing file.
    EXPECT_EQ(test::read_file(runtime_ / "operation-kind-cleanup_scan.lock"), "left behind");
}

TEST_F(LockFiles, UncreatableRuntimeDirectoryIsUnavailable) {
    // The data base is a file, so nothing can be created below it.
    test::write_file(dir_.path() / "file", "x");
    StorageSlot slot;
    auto paths = new_storage_paths(dir_.path() / "file", dir_.path() / "file");
    // Configuring the slot still succeeds; the failure only surfaces when locking tries to create
    // the directory.
    ASSERT_TRUE(paths && slot.configure(*paths));
    auto lock = acquire_operation_process_lock(slot, "operation-kind-cleanup.lock", K::cleanup, AccessMode::Exclusive);
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().code, CoreErrorCode::Unavailable);
    // The message starts with a fixed prefix, and the underlying error text follows it.
    EXPECT_EQ(lock.error().message.rfind("failed to create the operation lock directory: ", 0), 0u)
        << lock.error().message;
}

TEST(LockFilesStorage, NotConfiguredFailsBeforeTouchingDisk) {
    StorageSlot empty;
    // With no paths configured, acquisition fails with a fixed message rather than with a
    // file-system error.
    auto lock = acquire_operation_process_lock(empty, "operation-kind-cleanup.lock", K::cleanup, AccessMode::Exclusive);
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().message, "application storage paths are not configured");
}

// ---- two real processes ----

class TwoProcesses : public LockFiles {
protected:
    fs::path holder() const { return test::sibling_program("sorrelbay_lock_holder"); }
    fs::path base() const { return dir_.path() / "app"; }

    // Starts a holder of `kind` and waits until it holds the operation.
    std::unique_ptr<test::ChildProcess> start_holder(K kind, const std::string& tag) {
        // The holder receives the base twice, as the fixture passes it to new_storage_paths, then
        // the kind name and the ready, release and result paths. The test waits up to 60 seconds
        // for the ready file; on timeout it prints the result file to show why the holder stopped.
        auto child = std::make_unique<test::ChildProcess>(
            holder(), std::vector<fs::path>{base(), base(), std::string(operation_kind_name(kind)),
                                            dir_.path() / (tag + ".ready"), dir_.path() / (tag + ".release"),
                                            dir_.path() / (tag + ".result")});
        EXPECT_TRUE(child->started()) << holder();
        EXPECT_TRUE(test::wait_for_file(dir_.path() / (tag + ".ready"), 60s))
            << test::read_file(dir_.path() / (tag + ".result"));
        return child;
    }

    void release_holder(test::ChildProcess& child, const std::string& tag) {
        // Writing the release file lets the holder end its operation. It must then exit with code
        // 0 within 60 seconds.
        test::write_file(dir_.path() / (tag + ".release"), "go");
        EXPECT_EQ(child.wait_for(60s), std::optional<int>(0));
    }

    // Runs a second process that asks for `kind` once and ends; returns its exit code and message.
    std::pair<std::optional<int>, std::string> ask_once(K kind, const std::string& tag) {
        // The child gets "-" where a release path would go and finishes on its own. Its result
        // file is read once the wait returns, whatever the exit code was.
        test::ChildProcess child(holder(), {base(), base(), std::string(operation_kind_name(kind)),
                                            dir_.path() / (tag + ".ready"), "-", dir_.path() / (tag + ".result")});
        EXPECT_TRUE(child.started());
        const auto code = child.wait_for(60s);
        return {code, test::read_file(dir_.path() / (tag + ".result"))};
    }
};

TEST_F(TwoProcesses, SecondProcessAskingForTheSameScanIsRefusedAtOnce) {
    auto first = start_holder(K::cleanup_scan, "first");

    auto [code, message] = ask_once(K::cleanup_scan, "second");
    // A refused second process exits with code 5 and writes to its result file the same conflict
    // message that begin_operation returns in this process.
    EXPECT_EQ(code, std::optional<int>(5));
    EXPECT_EQ(message,
              "another SorrelBay operation is already running; requested=cleanup_scan "
              "lock=operation-kind-cleanup_scan.lock");

    // This process is refused the same way through its own coordinator.
    OperationCoordinator coordinator(slot_);
    // The lock is held by another process, yet this process's own coordinator refuses with the
    // same error.
    auto here = coordinator.begin_operation(K::cleanup_scan);
    ASSERT_FALSE(here);
    EXPECT_EQ(here.error().code, CoreErrorCode::Conflict);
    EXPECT_EQ(here.error().message,
              "another SorrelBay operation is already running; requested=cleanup_scan "
              "lock=operation-kind-cleanup_scan.lock");

    release_holder(*first, "first");
    // The kind file stays on disk after the holder has released it and exited.
    EXPECT_TRUE(fs::exists(runtime_ / "operation-kind-cleanup_scan.lock"));
    // Once the holder has exited, this process can take the same kind; after keeps it held until
    // the end of the test.
    auto after = coordinator.begin_operation(K::cleanup_scan);
    EXPECT_TRUE(after) << after.error().message;
    // cleanup needs the cleanup kind file and filesystem_mutation, and the held cleanup_scan uses
    // neither, so the third process succeeds with exit code 0.
    auto [code_after, message_after] = ask_once(K::cleanup, "third");
    EXPECT_EQ(code_after, std::optional<int>(0)) << message_after;
}

TEST_F(TwoProcesses, LockOfAKilledProcessIsFreedAndItsFileReused) {
    {
        // start_holder returns only after the ready file appears, so the holder has taken both of
        // its locks before it is killed.
        auto killed = start_holder(K::cleanup, "killed");
        // Leaving the scope kills the holder without letting it release anything.
    }
    OperationCoordinator coordinator(slot_);
    // This succeeds only if the killed process's locks were dropped with it; the files it left
    // behind are reused.
    auto here = coordinator.begin_operation(K::cleanup);
    EXPECT_TRUE(here) << here.error().message;
}

TEST_F(TwoProcesses, SharedInventoryLockLetsBothScansRun) {
    auto first = start_holder(K::application_scan, "first");
    OperationCoordinator coordinator(slot_);
    // The holder's application_scan and this process's application_leftover_scan both take the
    // inventory file shared, and each also takes its own kind file.
    auto here = coordinator.begin_operation(K::application_leftover_scan);
    EXPECT_TRUE(here) << here.error().message;
    // An exclusive user of the inventory is refused while either holds it.
    auto [code, message] = ask_once(K::applications, "second");
    EXPECT_EQ(code, std::optional<int>(5));
    // applications gets its own kind file and is then refused at the inventory file, which it
    // wants exclusively.
    EXPECT_EQ(message,
              "another SorrelBay operation is already running; requested=applications "
              "lock=operation-resource-application_inventory.lock");
    // The holder is released while this process still holds here.
    release_holder(*first, "first");
}

}  // namespace
}  // namespace sorrelbay::core
