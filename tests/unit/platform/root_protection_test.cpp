/*
 * Tests the checks that decide whether a folder may serve as a cleanup root. They refuse volume
 * roots, system folders and folders holding user content, and for custom roots also application
 * installations. The Windows and POSIX rule functions run on both targets over fixed place sets
 * from windows_places and posix_places, and each verdict goes through refusal_of. The later tests
 * call the real check of the build target on sandbox folders, with HOME and XDG_CONFIG_HOME or the
 * per-process registry replaced. The tests also fix the order of checks: the volume-root test
 * comes first, then system folders, then user-folder lookups, whose failures only show for roots
 * that pass the earlier tests.
 */
#include "platform/root_protection.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/facade_paths.hpp"
#include "platform/known_folders.hpp"
#include "support/sandbox.hpp"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace sorrelbay::platform {
namespace {

namespace fs = std::filesystem;

// ---- the Windows rules over stand-in folders, on both targets ----

WindowsProtectedPlaces windows_places() {
    // The fields are, in order: the system drive root, the Windows directory, both Program Files
    // folders and the user profile. Tests replace single fields with an Unexpected to simulate a
    // failed lookup.
    return WindowsProtectedPlaces{
        u"C:\\",
        std::u16string(u"C:\\Windows"),
        std::vector<std::u16string>{u"C:\\Program Files", u"C:\\Program Files (x86)"},
        std::u16string(u"C:\\Users\\me"),
    };
}

// Maps a verdict to one comparable string: "allowed" on success, otherwise the refusal text. Every
// refusal must carry InvalidPath and mutation_possible false, so errors with any other code have
// to be checked directly instead.
std::string refusal_of(const Result<void, PlatformError>& result) {
    if (result) return "allowed";
    EXPECT_EQ(result.error().code, PlatformErrorCode::InvalidPath) << result.error().message;
    EXPECT_FALSE(result.error().mutation_possible);
    return result.error().message;
}

// Each root is judged as a catalog root and as a custom root. Custom roots may sit inside user
// content folders under the profile, but not inside an installation folder such as
// AppData\Local\Programs.
TEST(WindowsRootProtection, RefusesEachProtectedPlaceWithItsText) {
    struct Case {
        std::u16string root;
        std::string catalog;
        std::string custom;
    };
    const std::string allowed = "allowed";
    const std::string volume(kRootIsVolumeRoot), system(kRootIsSystemProtected);
    const std::string user(kRootContainsUserContent), programs(kRootIsApplicationInstallation);
    // The cases show the matching rules. Drive letters and folder names compare case-insensitively
    // ("WINDOWS", "Me"), and a UNC share counts as a volume root. Matching works on whole
    // components, so "Documents2" and "WindowsApps" are allowed. The profile itself is allowed on
    // Windows.
    const Case cases[] = {
        {u"\\\\?\\C:\\", volume, volume},
        {u"\\\\?\\D:\\", volume, volume},
        {u"\\\\?\\UNC\\srv\\share", volume, volume},
        {u"\\\\?\\C:\\Windows", system, system},
        {u"\\\\?\\C:\\WINDOWS\\Temp", system, system},
        {u"\\\\?\\C:\\Program Files (x86)\\App\\cache", system, system},
        {u"\\\\?\\C:\\Program Files\\App", system, system},
        {u"\\\\?\\C:\\Users\\me\\Documents\\Cache", user, allowed},
        {u"\\\\?\\C:\\Users\\me\\OneDrive", user, allowed},
        {u"\\\\?\\C:\\Users\\Me\\saved games\\x", user, allowed},
        {u"\\\\?\\C:\\Users\\me\\Documents\\Old", user, allowed},
        {u"\\\\?\\C:\\Users\\me\\AppData\\Local\\Temp", allowed, allowed},
        {u"\\\\?\\C:\\Users\\me\\AppData\\Local\\Programs\\Tool", allowed, programs},
        {u"\\\\?\\C:\\Users\\me", allowed, allowed},
        {u"\\\\?\\C:\\Users\\me\\Documents2", allowed, allowed},
        {u"\\\\?\\C:\\WindowsApps", allowed, allowed},
    };
    const auto places = windows_places();
    for (const auto& c : cases) {
        EXPECT_EQ(refusal_of(check_windows_cleanup_root(c.root, places, CleanupRootKind::Catalog)), c.catalog)
            << core::windows_paths::strip_verbatim_path_prefix(c.root);
        EXPECT_EQ(refusal_of(check_windows_cleanup_root(c.root, places, CleanupRootKind::Custom)), c.custom)
            << core::windows_paths::strip_verbatim_path_prefix(c.root);
    }
}

// A failed profile lookup does not hide the system-folder verdict. It only surfaces for a root
// that passes the system checks, such as C:\Data\Cache.
TEST(WindowsRootProtection, LookupFailuresComeInTheirOrder) {
    auto places = windows_places();
    places.profile = Unexpected(PlatformError("Windows user profile is unavailable", PlatformErrorCode::InvalidPath));
    // A root inside the Windows directory is still reported as such.
    EXPECT_EQ(refusal_of(check_windows_cleanup_root(u"C:\\Windows\\Temp", places, CleanupRootKind::Catalog)),
              std::string(kRootIsSystemProtected));
    // The error is returned as is, so its message is the one set on places.profile.
    auto failed = check_windows_cleanup_root(u"C:\\Data\\Cache", places, CleanupRootKind::Catalog);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "Windows user profile is unavailable");

    // Unlike the profile, a failed Program Files lookup fails even a root inside the Windows
    // directory, and the lookup's own code (OperationFailed) comes back instead of InvalidPath.
    places.program_files =
        Unexpected(PlatformError("Windows Program Files lookup failed code=-2147024894", PlatformErrorCode::OperationFailed));
    failed = check_windows_cleanup_root(u"C:\\Windows\\Temp", places, CleanupRootKind::Catalog);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, PlatformErrorCode::OperationFailed);
    // The volume root test comes before every lookup.
    EXPECT_EQ(refusal_of(check_windows_cleanup_root(u"C:\\", places, CleanupRootKind::Catalog)),
              std::string(kRootIsVolumeRoot));
}

// "d:/" matches a system drive root of "D:\\": drive letters compare without regard to case and
// both separator kinds are accepted.
TEST(WindowsRootProtection, SystemDriveRootComparesByKey) {
    auto places = windows_places();
    places.system_drive_root = u"D:\\";
    EXPECT_EQ(refusal_of(check_windows_cleanup_root(u"d:/", places, CleanupRootKind::Catalog)),
              std::string(kRootIsVolumeRoot));
}

// ---- the linux rules over stand-in folders, on both targets ----

PosixProtectedPlaces posix_places() {
    // The fields are, in order: the home directory, further user directories (their ancestors such
    // as /data/users are refused as well) and the user content folders.
    return PosixProtectedPlaces{
        std::string("/home/me"),
        {"/data/users/me"},
        {"/home/me/Documents", "/home/me/Desktop", "/mnt/pictures"},
    };
}

// On POSIX the home directory, its ancestors and its trailing-slash form are all refused as user
// content for both kinds. Paths inside content folders are refused only for catalog roots. Paths
// under .local/bin are refused only for custom roots, as application installations. Comparison is
// byte-exact and by whole component, so "/usrlocal", "/var/cache/apt" and "/home/ME" are allowed.
TEST(PosixRootProtection, RefusesEachProtectedPlaceWithItsText) {
    struct Case {
        std::string root;
        std::string catalog;
        std::string custom;
    };
    const std::string allowed = "allowed";
    const std::string volume(kRootIsVolumeRoot), system(kRootIsSystemProtected);
    const std::string user(kRootContainsUserContent), programs(kRootIsApplicationInstallation);
    const Case cases[] = {
        {"/", volume, volume},
        {"/usr", system, system},
        {"/usr/share/cache", system, system},
        {"/etc", system, system},
        {"/bin/x", system, system},
        {"/sbin", system, system},
        {"/lib", system, system},
        {"/lib64/x", system, system},
        {"/libx32", system, system},
        {"/boot/grub", system, system},
        {"/var/lib/apt", system, system},
        {"/opt/tool/cache", system, system},
        {"/srv", system, system},
        {"/home", user, user},
        {"/home/me", user, user},
        {"/home/me/", user, user},
        {"/data/users", user, user},
        {"/data/users/me", user, user},
        {"/home/me/Documents/Cache", user, allowed},
        {"/home/me/Desktop", user, allowed},
        {"/mnt/pictures/thumbs", user, allowed},
        {"/home/me/.cache/npm", allowed, allowed},
        {"/home/me/.local/bin", allowed, programs},
        {"/data/users/me/.local/bin/tool", allowed, programs},
        {"/home/me/Documents2", allowed, allowed},
        {"/home/other/.cache", allowed, allowed},
        {"/var/cache/apt", allowed, allowed},
        {"/usrlocal", allowed, allowed},
        {"/tmp/build", allowed, allowed},
        {"/home/ME", allowed, allowed},  // byte-exact: another directory on linux
    };
    const auto places = posix_places();
    for (const auto& c : cases) {
        EXPECT_EQ(refusal_of(check_posix_cleanup_root(c.root, places, CleanupRootKind::Catalog)), c.catalog) << c.root;
        EXPECT_EQ(refusal_of(check_posix_cleanup_root(c.root, places, CleanupRootKind::Custom)), c.custom) << c.root;
    }
}

// The system list needs no home, so /usr/x is still refused as system protected. A root outside
// it, such as /tmp/x, returns the home lookup error itself.
TEST(PosixRootProtection, MissingHomeFailsAfterTheSystemChecks) {
    PosixProtectedPlaces places{Unexpected(PlatformError("user home directory is unavailable",
                                                         PlatformErrorCode::InvalidPath)),
                                {},
                                {}};
    EXPECT_EQ(refusal_of(check_posix_cleanup_root("/usr/x", places, CleanupRootKind::Catalog)),
              std::string(kRootIsSystemProtected));
    auto failed = check_posix_cleanup_root("/tmp/x", places, CleanupRootKind::Catalog);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "user home directory is unavailable");
}

// The input covers the parser's cases. It skips comment lines, expands "$HOME" only when "/" or
// the closing quote follows ("$HOMEVIDEOS" is dropped), turns \" into a quote, trims blanks around
// key, "=" and value, and drops unquoted relative values.
TEST(XdgUserDirs, ParsedWhereverTheFilePutsThem) {
    const std::string text =
        "# This file is written by xdg-user-dirs-update\n"
        "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
        "XDG_DOCUMENTS_DIR=\"/mnt/data/My Docs\"\n"
        "XDG_DOWNLOAD_DIR=\"$HOME/Net\\\"Loads\"\n"
        "XDG_MUSIC_DIR=\"$HOME\"\n"
        "XDG_PICTURES_DIR=relative\n"
        "XDG_VIDEOS_DIR=\"$HOMEVIDEOS\"\n"
        "XDG_PUBLICSHARE_DIR=\"/\"\n"
        "  XDG_TEMPLATES_DIR = \"$HOME/Vorlagen\"  \n";
    const auto configured = parse_xdg_user_dirs(text, "/home/me");
    EXPECT_EQ(configured.at("XDG_DESKTOP_DIR"), "/home/me/Desktop");
    EXPECT_EQ(configured.at("XDG_DOCUMENTS_DIR"), "/mnt/data/My Docs");
    EXPECT_EQ(configured.at("XDG_DOWNLOAD_DIR"), "/home/me/Net\"Loads");
    EXPECT_EQ(configured.at("XDG_MUSIC_DIR"), "/home/me");
    EXPECT_EQ(configured.at("XDG_TEMPLATES_DIR"), "/home/me/Vorlagen");
    EXPECT_EQ(configured.count("XDG_PICTURES_DIR"), 0u);
    EXPECT_EQ(configured.count("XDG_VIDEOS_DIR"), 0u);

    // Results follow the alphabetical order of the XDG keys. Keys missing from the parsed map fall
    // back to home plus the default name ("/home/me/Pictures", "/home/me/Videos").
    const auto dirs = xdg_user_content_dirs(configured, "/home/me");
    EXPECT_EQ(dirs, (std::vector<std::string>{"/home/me/Desktop", "/mnt/data/My Docs", "/home/me/Net\"Loads",
                                              "/home/me/Pictures", "/home/me/Vorlagen", "/home/me/Videos"}));
    // Music set to home is switched off; Public set to "/" is ignored.
}

// ---- the real check of this target ----

TEST(CleanupRootProtection, MissingRootFailsToCanonicalize) {
    // The root is canonicalized first, so a path that does not exist fails with an Io error.
    // rfind(..., 0) == 0 checks that the message starts with the canonicalize prefix.
    test::TempDir dir;
    auto result = check_cleanup_root_protection(dir.path() / "missing");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, PlatformErrorCode::Io);
    EXPECT_EQ(result.error().message.rfind("canonicalize path: kind=NotFound", 0), 0u) << result.error().message;
}

TEST(CleanupRootProtection, OrdinaryCacheFolderIsAllowed) {
    test::TempDir dir;
    const fs::path cache = dir.path() / "cache";
    fs::create_directories(cache);
    auto result = check_cleanup_root_protection(cache);
    EXPECT_TRUE(result) << result.error().message;
    auto custom = check_custom_cleanup_root_protection(cache);
    EXPECT_TRUE(custom) << custom.error().message;
}

TEST(CleanupRootProtection, SystemRootIsAVolumeRoot) {
    // The real check judges the drive root (Windows) or "/" (POSIX) as a volume root before any
    // folder lookup.
    auto result = check_cleanup_root_protection(platform_system_drive_root());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, kRootIsVolumeRoot);
}

#if defined(_WIN32)

TEST(CleanupRootProtection, WindowsFoldersOfTheSystem) {
    const char* windir = std::getenv("SystemRoot");
    ASSERT_NE(windir, nullptr);
    auto windows = check_cleanup_root_protection(fs::path(windir));
    ASSERT_FALSE(windows);
    EXPECT_EQ(windows.error().message, kRootIsSystemProtected);

    const char* program_files = std::getenv("ProgramFiles");
    ASSERT_NE(program_files, nullptr);
    const fs::path child = fs::path(program_files) / "Common Files";
    // Skipped rather than failed, since Common Files need not exist under every Program Files
    // folder.
    if (!fs::exists(child)) GTEST_SKIP() << "no Common Files folder in this prefix";
    auto result = check_custom_cleanup_root_protection(child);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, kRootIsSystemProtected);
}

// The current user's registry replaced for this process alone, with one folder of its shell
// folders set to a place that does not exist: the known-folder lookup of that folder then fails.
class MissingUserShellFolder {
public:
    // Any key left from an earlier run is deleted first. A private key tree is built under
    // HKEY_CURRENT_USER, and the named shell folder value is set to the missing path. The value
    // size counts the terminating null: ten characters give 22 bytes. RegOverridePredefKey then
    // maps HKEY_CURRENT_USER onto that key for this process.
    MissingUserShellFolder(const wchar_t* value_name, const fs::path& missing) {
        RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &user_, nullptr),
                  ERROR_SUCCESS);
        HKEY folders = nullptr;
        EXPECT_EQ(RegCreateKeyExW(user_, kShellFolders, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &folders, nullptr),
                  ERROR_SUCCESS);
        const std::wstring& text = missing.native();
        RegSetValueExW(folders, value_name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(folders);
        EXPECT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, user_), ERROR_SUCCESS);
    }
    // The override is undone before the tree is deleted, so kKey is resolved in the real
    // HKEY_CURRENT_USER again and not inside the key being removed.
    ~MissingUserShellFolder() {
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        RegCloseKey(user_);
        RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
    }
    // Copying is deleted because each copy would close the same handle and undo the same override.
    MissingUserShellFolder(const MissingUserShellFolder&) = delete;
    MissingUserShellFolder& operator=(const MissingUserShellFolder&) = delete;

private:
    static constexpr const wchar_t* kKey = L"Software\\SorrelbayTests\\RootProtectionUser";
    static constexpr const wchar_t* kShellFolders =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    // The handle is owned by this object and stays open while the override points at it.
    HKEY user_ = nullptr;
};

// The user folders are looked up whole: a local or roaming application data folder that cannot be
// found fails both checks like a missing profile, after the system folders were tested.
TEST(CleanupRootProtection, AFailingApplicationDataLookupFailsTheCheck) {
    // The cache folder exists and passes every rule, so the only reason left to fail is the
    // replaced lookup.
    test::TempDir dir;
    const fs::path cache = dir.path() / "cache";
    fs::create_directories(cache);
    const std::pair<const wchar_t*, const char*> cases[] = {
        {L"Local AppData", "Windows local application data is unavailable"},
        {L"AppData", "Windows roaming application data is unavailable"},
    };
    for (const auto& [value_name, message] : cases) {
        const MissingUserShellFolder missing(value_name, dir.path() / "missing");
        // If both lookups still succeed, the folder lookup does not read the overridden key, and
        // the test cannot tell anything.
        if (known_folder_local_app_data() && known_folder_roaming_app_data()) {
            GTEST_SKIP() << "this system's folder lookups do not read the replaced registry";
        }
        // The profile must still resolve, so the failure below is known to come from the
        // application data folder alone.
        ASSERT_TRUE(known_folder_profile());
        for (const auto check : {check_cleanup_root_protection, check_custom_cleanup_root_protection}) {
            const auto result = check(cache);
            ASSERT_FALSE(result) << message;
            EXPECT_EQ(result.error().message, message);
            EXPECT_EQ(result.error().code, PlatformErrorCode::InvalidPath);
        }
        const char* windir = std::getenv("SystemRoot");
        ASSERT_NE(windir, nullptr);
        // The system-folder verdict comes before the user-folder lookups, so the Windows directory
        // is still refused with its own text.
        EXPECT_EQ(refusal_of(check_cleanup_root_protection(fs::path(windir))), std::string(kRootIsSystemProtected));
    }
    // The override ends with each loop pass, so outside the loop the same folder passes again.
    EXPECT_TRUE(check_cleanup_root_protection(cache));
}

#else

// HOME points at a sandbox home, and user-dirs.dirs under XDG_CONFIG_HOME moves the documents
// folder outside it. Desktop keeps its default place under home.
TEST(CleanupRootProtection, LinuxHomeAndUserDirectories) {
    test::TempDir dir;
    const fs::path home = dir.path() / "home";
    const fs::path docs = dir.path() / "elsewhere" / "Docs";
    fs::create_directories(home / ".config");
    fs::create_directories(home / ".cache" / "tool");
    fs::create_directories(home / "Desktop" / "x");
    fs::create_directories(home / ".local" / "bin");
    fs::create_directories(docs / "Cache");
    test::write_file(home / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + docs.string() + "\"\n");
    test::ScopedEnv home_env("HOME", home.c_str());
    test::ScopedEnv config_env("XDG_CONFIG_HOME", (home / ".config").c_str());

    EXPECT_EQ(refusal_of(check_cleanup_root_protection(home)), std::string(kRootContainsUserContent));
    // The sandbox folder is an ancestor of the home directory, so it is refused too.
    EXPECT_EQ(refusal_of(check_cleanup_root_protection(dir.path())), std::string(kRootContainsUserContent));
    EXPECT_EQ(refusal_of(check_cleanup_root_protection(docs / "Cache")), std::string(kRootContainsUserContent));
    EXPECT_EQ(refusal_of(check_cleanup_root_protection(home / "Desktop" / "x")), std::string(kRootContainsUserContent));
    EXPECT_EQ(refusal_of(check_cleanup_root_protection(home / ".cache" / "tool")), "allowed");
    // A custom root may lie inside a user content folder, but not in ~/.local/bin, which counts as
    // an application installation.
    EXPECT_EQ(refusal_of(check_custom_cleanup_root_protection(docs / "Cache")), "allowed");
    EXPECT_EQ(refusal_of(check_custom_cleanup_root_protection(home / ".local" / "bin")),
              std::string(kRootIsApplicationInstallation));
    EXPECT_EQ(refusal_of(check_cleanup_root_protection("/usr")), std::string(kRootIsSystemProtected));
    EXPECT_EQ(refusal_of(check_cleanup_root_protection("/etc")), std::string(kRootIsSystemProtected));
}

// Roots are canonicalized before judging, so a symlink is judged by its target. A link to
// Documents/Cache under the sandbox HOME counts as user content, and a link to /etc counts as a
// system folder.
TEST(CleanupRootProtection, LinuxRootReachedThroughALinkIsJudgedWhereItIs) {
    test::TempDir dir;
    const fs::path home = dir.path() / "home";
    fs::create_directories(home / "Documents" / "Cache");
    test::ScopedEnv home_env("HOME", home.c_str());
    fs::create_directory_symlink(home / "Documents" / "Cache", dir.path() / "innocent");
    fs::create_directory_symlink("/etc", dir.path() / "etc-link");
    EXPECT_EQ(refusal_of(check_cleanup_root_protection(dir.path() / "innocent")),
              std::string(kRootContainsUserContent));
    EXPECT_EQ(refusal_of(check_cleanup_root_protection(dir.path() / "etc-link")),
              std::string(kRootIsSystemProtected));
}

#endif

}  // namespace
}  // namespace sorrelbay::platform
