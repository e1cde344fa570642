/*
 * Tests cleanup-root validation in two layers. The first is a pure home policy over paths given by
 * the test: home_relative_components, and the automatic and custom checks with an explicit home.
 * The second is on-disk validation against real temporary trees with HOME overridden, covering
 * catalog roots, custom roots and symlink refusal. A last test injects a PathGuardSource that
 * fakes a junction, so a link can be refused without creating one. The outcome helpers reduce
 * every result to "ok" or its error text, so each case table compares plain strings. Paths and
 * separators are chosen per target under _WIN32.
 */
#include "core/cleanup/rules/root_validation.hpp"

#include <gtest/gtest.h>

#include "core/cleanup/requests/request_paths.hpp"
#include "platform/facade_paths.hpp"
#include "platform/root_protection.hpp"
#include "support/sandbox.hpp"
#include "support/entry_facts.hpp"

namespace sorrelbay::core::cleanup::rules {
namespace {

namespace fs = std::filesystem;

// Turns a check into "ok" or its error, so expected refusals can be written as the policy's own
// message constants.
std::string outcome(const RootCheck& check) { return check ? std::string("ok") : check.error(); }

template <typename T>
std::string outcome(const Result<T, std::string>& result) {
    return result ? std::string("ok") : result.error();
}

// ---- the pure home policy ----

#if defined(_WIN32)
const fs::path kHome = L"C:\\Users\\me";
// Joins by text and converts with path_from_request_text, so the rest must already use the
// platform separator; rel() provides that.
fs::path under_home(std::string_view rest) { return path_from_request_text("C:\\Users\\me\\" + std::string(rest)); }
const fs::path kOutside = L"C:\\ProgramData\\Vendor\\Cache";
#else
const fs::path kHome = "/home/me";
fs::path under_home(std::string_view rest) { return path_from_request_text("/home/me/" + std::string(rest)); }
const fs::path kOutside = "/var/cache/vendor";
#endif

std::string sep() {
#if defined(_WIN32)
    return "\\";
#else
    return "/";
#endif
}

// Swaps each '/' for the platform separator, so one slash-written case table serves both targets.
std::string rel(std::string_view slashed) {
    std::string out(slashed);
    for (char& c : out) {
        if (c == '/') c = sep()[0];
    }
    return out;
}

// The result has three states beyond an error: none for a path outside the home, an empty list for
// the home itself, and the component names for a path below it.
TEST(HomeRelativeComponents, NoneOutsideEmptyForHomeNamesBelow) {
    auto outside = home_relative_components(kOutside, kHome);
    ASSERT_TRUE(outside);
    EXPECT_FALSE(outside->has_value());

    auto home = home_relative_components(kHome, kHome);
    ASSERT_TRUE(home);
    ASSERT_TRUE(home->has_value());
    EXPECT_TRUE((*home)->empty());

    auto temp = home_relative_components(under_home(rel("AppData/Local/Temp")), kHome);
    ASSERT_TRUE(temp);
    ASSERT_TRUE(temp->has_value());
    EXPECT_EQ(**temp, (std::vector<std::string>{"AppData", "Local", "Temp"}));

#if defined(_WIN32)
    // Letter case does not make another place on windows, and the names keep the root's spelling.
    auto folded = home_relative_components(L"\\\\?\\c:\\USERS\\ME\\AppData\\Local", kHome);
    // Here the extended-length prefix, the lowercase drive letter and the uppercased directory
    // names still count as the home, and the names returned are taken from the root being checked.
    ASSERT_TRUE(folded);
    ASSERT_TRUE(folded->has_value());
    EXPECT_EQ(**folded, (std::vector<std::string>{"AppData", "Local"}));
    auto home_folded = home_relative_components(L"C:\\users\\ME", kHome);
    ASSERT_TRUE(home_folded && home_folded->has_value());
    EXPECT_TRUE((*home_folded)->empty());
#else
    // On POSIX the comparison is case-sensitive, so a different case makes a path outside the
    // home.
    auto other_case = home_relative_components("/home/ME/x", kHome);
    ASSERT_TRUE(other_case);
    EXPECT_FALSE(other_case->has_value());
#endif
}

// The last name cannot be converted to Unicode: an unpaired surrogate on Windows, and a byte that
// is invalid in UTF-8 on POSIX. The helper and both checks report the same kRootRequiresUnicode
// text.
TEST(HomeRelativeComponents, NamesBelowTheHomeMustBeUnicode) {
#if defined(_WIN32)
    std::wstring root = L"C:\\Users\\me\\bad";
    root.push_back(static_cast<wchar_t>(0xD800));  // an unpaired surrogate
    const fs::path bad = root;
#else
    const fs::path bad = std::string("/home/me/bad\xff");
#endif
    auto result = home_relative_components(bad, kHome);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kRootRequiresUnicode);
    EXPECT_EQ(outcome(check_automatic_cleanup_root(bad, kHome)), kRootRequiresUnicode);
    EXPECT_EQ(outcome(check_custom_cleanup_root(bad, kHome)), kRootRequiresUnicode);
}

TEST(HomePolicy, CatalogAndCustomRulesDifferOnlyWhereTheNameTablesDo) {
    struct Case {
        fs::path root;
        std::string automatic;
        std::string custom;
    };
    const std::string ok = "ok";
    // The two checks use different texts even where both refuse, so each expectation also shows
    // which check answered.
    const std::string a_home(kAutomaticOwnsHome), c_home(kCustomOwnsHome);
    const std::string a_prot(kAutomaticOwnsProtected), c_prot(kCustomOwnsProtected);
    const std::vector<Case> cases = {
        {kOutside, ok, ok},
        {kHome, a_home, c_home},
        {under_home(rel("AppData/Local/Temp")), ok, ok},
        {under_home(rel(".cache/tool")), ok, ok},
        {under_home(rel("Projects/app/bin")), a_prot, ok},
        {under_home(rel("src/app/target")), a_prot, ok},
        {under_home(rel("Projects/app/.git/objects")), a_prot, c_prot},
        {under_home(rel("work/x/.GIT")), a_prot, c_prot},
        {under_home(rel("OneDrive - Team/tmp")), a_prot, c_prot},
        {under_home(rel("OneDrive-Personal/tmp")), ok, ok},
        {under_home(rel(".config/tool/cache")), a_prot, c_prot},
        {under_home(rel(".ssh")), a_prot, c_prot},
        {under_home(rel(".local/share/NuGet/v3-cache")), ok, ok},
        {under_home(rel(".local/share/foo")), a_prot, ok},
        {under_home(rel("Library/Caches/com.apple.bird")), a_prot, c_prot},
        {under_home(rel("Library/Caches/Google")), ok, ok},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(check_automatic_cleanup_root(c.root, kHome)), c.automatic) << c.root;
        EXPECT_EQ(outcome(check_custom_cleanup_root(c.root, kHome)), c.custom) << c.root;
    }
}

// ---- real trees ----

#if !defined(_WIN32)

// A home of the test's own, with the user directories where the defaults put them.
struct FakeHome {
    // Members are built in declaration order: the temporary directory first, then home inside it,
    // then the environment overrides that read home.
    test::TempDir dir;
    fs::path home = dir.path() / "home";
    test::ScopedEnv home_env{"HOME", home.c_str()};
    // XDG_CONFIG_HOME is pointed inside the fake home, so the .config lookup cannot reach the real
    // user's settings.
    test::ScopedEnv config_env{"XDG_CONFIG_HOME", (home / ".config").c_str()};

    FakeHome() {
        for (const char* sub : {".cache/tool", ".ssh/keys", "Projects/app/target", "Documents/Old", "Downloads",
                                ".local/bin/tool", ".local/share/foo", "work/cache"}) {
            fs::create_directories(home / sub);
        }
        test::write_file(home / "file.txt", "x");
    }
};

// Skips when the path guard refuses the sandbox path itself, since then every root would fail for
// that reason; do/while(false) makes the macro act as a single statement.
#define SKIP_UNLESS_GUARD_ACCEPTS(dir)                                                           \
    do {                                                                                        \
        if (!ensure_root_has_no_links(dir)) GTEST_SKIP() << "the sandbox is not link-free here"; \
    } while (false)

// The platform guard answers first for the home and its user folders (user content), for "/" and
// for "/usr". Only the roots it lets through, such as .ssh/keys, target and share/foo, reach the
// automatic home policy text.
TEST(CleanupRootValidationOnDisk, CatalogRootsOnLinux) {
    FakeHome fake;
    const fs::path& home = fake.home;
    struct Case {
        fs::path root;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {home / ".cache" / "tool", "ok"},
        {home / "work" / "cache", "ok"},
        {home, std::string(platform::kRootContainsUserContent)},
        {home / "Downloads", std::string(platform::kRootContainsUserContent)},
        {home / "Documents" / "Old", std::string(platform::kRootContainsUserContent)},
        {home / ".ssh" / "keys", std::string(kAutomaticOwnsProtected)},
        {home / "Projects" / "app" / "target", std::string(kAutomaticOwnsProtected)},
        {home / ".local" / "share" / "foo", std::string(kAutomaticOwnsProtected)},
        {"/", std::string(platform::kRootIsVolumeRoot)},
        {"/usr", std::string(platform::kRootIsSystemProtected)},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(check_catalog_cleanup_root(c.root)), c.expected) << c.root;
}

// Unlike catalog roots, user content and development folders are accepted as custom roots. A
// binary folder under .local is refused as an application install, a plain file is refused as not
// being a directory, and .ssh keeps the custom protected text.
TEST(CleanupRootValidationOnDisk, CustomRootsOnLinux) {
    FakeHome fake;
    SKIP_UNLESS_GUARD_ACCEPTS(fake.home);
    const fs::path& home = fake.home;
    struct Case {
        fs::path root;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {home / ".cache" / "tool", "ok"},
        {home / "Documents" / "Old", "ok"},  // user content is open to custom rules
        {home / "Projects" / "app" / "target", "ok"},  // so are the development folders
        {home / ".ssh" / "keys", std::string(kCustomOwnsProtected)},
        {home / ".local" / "bin" / "tool", std::string(platform::kRootIsApplicationInstallation)},
        {home, std::string(platform::kRootContainsUserContent)},  // the linux guard refuses the home first
        {home / "file.txt", std::string(kCustomRootNotDirectory)},
        {"/usr", std::string(platform::kRootIsSystemProtected)},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(validate_custom_cleanup_root(c.root)), c.expected) << c.root;

    // Appending an empty component leaves a trailing separator; the result is still absolute and
    // equivalent to the path without it.
    auto resolved = validate_custom_cleanup_root(home / ".cache" / "tool" / "");
    ASSERT_TRUE(resolved) << resolved.error();
    EXPECT_TRUE(platform::platform_paths_equivalent(*resolved, home / ".cache" / "tool"));
    EXPECT_TRUE(resolved->is_absolute());

    auto missing = validate_custom_cleanup_root(home / "missing");
    ASSERT_FALSE(missing);
    // A missing root fails while its metadata is read, and the text starts with the NotFound kind.
    EXPECT_EQ(missing.error().rfind("validate path metadata: kind=NotFound", 0), 0u) << missing.error();
}

// One link is reached through a parent component and one is the last component; both are refused
// with kPathContainsLink rather than resolved.
TEST(CleanupRootValidationOnDisk, CustomRootThroughASymlinkIsRefusedNotFollowed) {
    FakeHome fake;
    SKIP_UNLESS_GUARD_ACCEPTS(fake.home);
    const fs::path& home = fake.home;
    fs::create_directory_symlink(home / ".cache", home / "cache-link");
    fs::create_directory_symlink(home / ".cache" / "tool", home / "tool-link");
    for (const fs::path& root : {home / "cache-link" / "tool", home / "tool-link"}) {
        EXPECT_EQ(outcome(validate_custom_cleanup_root(root)), kPathContainsLink) << root;
    }
}

// HOME names a symlink while the roots use the real path, so the policy must match roots against
// the home's resolved location.
TEST(CleanupRootValidationOnDisk, HomeWrittenThroughASymlinkStillGuardsItsContent) {
    test::TempDir dir;
    const fs::path real_home = dir.path() / "real-home";
    fs::create_directories(real_home / ".ssh" / "keys");
    fs::create_directories(real_home / ".cache" / "tool");
    fs::create_directory_symlink(real_home, dir.path() / "home-link");
    test::ScopedEnv home_env("HOME", (dir.path() / "home-link").c_str());
    test::ScopedEnv config_env("XDG_CONFIG_HOME", (real_home / ".config").c_str());
    // Roots are canonical, so they name the real home; the policy must still know them as the home's.
    EXPECT_EQ(outcome(check_automatic_cleanup_root_of_user(real_home / ".ssh" / "keys")), kAutomaticOwnsProtected);
    EXPECT_EQ(outcome(check_custom_cleanup_root_of_user(real_home)), kCustomOwnsHome);
    // Content that is not protected under the real home still passes, so resolving the home does
    // not refuse everything below it.
    EXPECT_EQ(outcome(check_automatic_cleanup_root_of_user(real_home / ".cache" / "tool")), "ok");
}

#else

TEST(CleanupRootValidationOnDisk, CustomRootsOnWindows) {
    test::TempDir dir;
    fs::create_directories(dir.path() / "cache");
    test::write_file(dir.path() / "file.txt", "x");

    auto resolved = validate_custom_cleanup_root(dir.path() / "cache");
    ASSERT_TRUE(resolved) << resolved.error();
    EXPECT_TRUE(platform::platform_paths_equivalent(*resolved, dir.path() / "cache"));
    EXPECT_EQ(outcome(validate_custom_cleanup_root(dir.path() / "file.txt")), kCustomRootNotDirectory);
    EXPECT_EQ(outcome(check_catalog_cleanup_root(platform::platform_system_drive_root())),
              platform::kRootIsVolumeRoot);
    // SystemRoot comes from the real process environment; the ASSERT stops the test before a null
    // pointer could reach fs::path.
    const char* windir = std::getenv("SystemRoot");
    ASSERT_NE(windir, nullptr);
    EXPECT_EQ(outcome(validate_custom_cleanup_root(fs::path(windir))), platform::kRootIsSystemProtected);
    EXPECT_EQ(outcome(check_catalog_cleanup_root(fs::path(windir))), platform::kRootIsSystemProtected);
}

#endif

// A junction on the way of a custom root is refused on both targets (injected: wine cannot make one).
TEST(CleanupRootValidation, JunctionOnTheWayOfACustomRootIsRefused) {
    const fs::path root = under_home(rel("link/cache"));
    const fs::path junction = under_home("link");
    // The fake reports the home as the current directory and keeps every path as written. Each
    // entry is a directory, and only the junction path also carries the reparse-point attribute.
    PathGuardSource fake;
    fake.current_directory = [&]() -> Result<fs::path, platform::IoError> { return kHome; };
    fake.canonicalize = [&](const fs::path& p) -> Result<fs::path, platform::IoError> { return p; };
    fake.entry_facts = [&](const fs::path& p) -> Result<platform::EntryFacts, platform::IoError> {
        std::uint32_t attributes = platform::kAttributeDirectory;
        if (p == junction) attributes |= platform::kAttributeReparsePoint;
        return test::entry_facts_of(attributes, std::nullopt, std::nullopt);
    };
    // This overload takes the injected source in place of the real file system, so the refusal
    // comes from the attribute alone.
    EXPECT_EQ(outcome(validate_custom_cleanup_root(root, fake)), kPathContainsLink);
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::rules
