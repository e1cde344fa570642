/*
 * Checks how the system volume root is derived from a Windows directory string and how the
 * Windows.old probe reports state and reason on a temporary volume. The root cases cover drive
 * letters, extended-length prefixes, drive-relative, UNC, device and relative paths. The probe
 * runs against the real deletion file system, and FailingStatFs scripts stat errors so permission
 * problems and other failures can be told apart.
 */
#include "platform/disk_cleanup_locations.hpp"

#include <gtest/gtest.h>

#include "base/path_text.hpp"
#include "support/sandbox.hpp"
#include "unit/core/filesystem/deletion_test_support.hpp"

namespace sorrelbay::platform {
namespace {

namespace fs = std::filesystem;

TEST(SystemVolumeRoot, DriveLetterWithRootOnly) {
    struct Case {
        std::string_view windows_directory;
        std::string expected;  // the root, or the failure text
    };
    const std::vector<Case> cases{
        {"C:\\Windows", "C:\\"},
        {"d:\\windows", "D:\\"},
        {"\\\\?\\e:\\Windows", "E:\\"},
        {"C:Windows", "Windows system directory has no drive root"},
        {"\\\\server\\share\\Windows", "Windows system directory is not on a local drive"},
        {"\\\\?\\UNC\\server\\share\\Windows", "Windows system directory is not on a local drive"},
        {"\\\\.\\pipe\\Windows", "Windows system directory is not on a local drive"},
        {"\\Windows", "Windows system directory is not absolute"},
        {"Windows", "Windows system directory is not absolute"},
        {"", "Windows system directory is not absolute"},
    };
    for (const auto& c : cases) {
        const auto root = system_volume_root_of(c.windows_directory);
        // The result holds either the root or the failure text, so one expected string per case
        // covers both outcomes.
        EXPECT_EQ(root ? *root : root.error(), c.expected) << c.windows_directory;
    }
}

// The probe's stat answers an error of the test's choosing.
class FailingStatFs : public test::HookedDeletionFs {
public:
    explicit FailingStatFs(IoErrorKind kind) : kind_(kind) {}
    // Every stat fails with the chosen kind; all other operations come from the hooked base.
    IoResult<EntryFacts> stat_path(const fs::path&) override {
        return Unexpected(test::io_error(kind_, "scripted failure"));
    }

private:
    IoErrorKind kind_;
};

TEST(WindowsOldProbe, StatesAndReasons) {
    test::TempDir volume;
    // The root gets a trailing separator, matching the "C:\" shape that system_volume_root_of
    // returns.
    const std::string root = util::path_text_lossy(volume.path()) + std::string(1, fs::path::preferred_separator);
    DeletionFileSystem& real = system_deletion_file_system();

    auto probe = probe_windows_old(root, real);
    EXPECT_EQ(probe.state, WindowsOldState::Absent);

    fs::create_directory(volume.path() / "Windows.old");
    probe = probe_windows_old(root, real);
    EXPECT_EQ(probe.state, WindowsOldState::Present);
    EXPECT_EQ(probe.reason, "directoryPresent");

    fs::remove(volume.path() / "Windows.old");
    // A regular file named Windows.old is neither absent nor a previous installation.
    test::write_file(volume.path() / "Windows.old", "not a directory");
    probe = probe_windows_old(root, real);
    EXPECT_EQ(probe.state, WindowsOldState::Unavailable);
    EXPECT_EQ(probe.reason, "unexpectedEntryType");

    probe = probe_windows_old(Unexpected(std::string("Windows system directory is unavailable")), real);
    EXPECT_EQ(probe.reason, "volumeUnavailable");

    // A permission error still counts as Present, with accessRestricted as the reason, while any
    // other stat error gives Unavailable with probeFailed.
    FailingStatFs denied(IoErrorKind::PermissionDenied);
    probe = probe_windows_old(root, denied);
    EXPECT_EQ(probe.state, WindowsOldState::Present);
    EXPECT_EQ(probe.reason, "accessRestricted");

    FailingStatFs broken(IoErrorKind::Other);
    probe = probe_windows_old(root, broken);
    EXPECT_EQ(probe.state, WindowsOldState::Unavailable);
    EXPECT_EQ(probe.reason, "probeFailed");
}

#if !defined(_WIN32)
// A symbolic link named Windows.old is reported as unexpectedEntryType even though its target is a
// directory, so the probe judges the entry itself rather than what it points to.
TEST(WindowsOldProbe, ALinkToADirectoryIsNotAPreviousInstallation) {
    test::TempDir volume;
    fs::create_directory(volume.path() / "elsewhere");
    fs::create_directory_symlink(volume.path() / "elsewhere", volume.path() / "Windows.old");
    const auto probe = probe_windows_old(volume.path().string() + "/", system_deletion_file_system());
    EXPECT_EQ(probe.state, WindowsOldState::Unavailable);
    EXPECT_EQ(probe.reason, "unexpectedEntryType");
}
#endif

}  // namespace
}  // namespace sorrelbay::platform
