/*
 * Checks how the worktree cleaner resolves its home, finds linked worktree checkouts two levels
 * below "<home>/worktrees", and decides which paths belong to a checkout it owns. make_worktree
 * builds the two-way link Git writes between a checkout's ".git" file and its administrative
 * directory; the tests break one side at a time to show what discovery refuses. A scripted
 * DiscoveryFileSystem fakes entry facts and listings, so listing and walk limits can be reached
 * without creating thousands of folders. Further tests cover the small text reader, the
 * writer-process check, and the ownership marker the project-artifacts guard combines with
 * discovery results.
 */
#include "core/cleanup/cleaners/codex_worktrees.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/cleanup/cleaners/project_artifacts/codex_worktree_guard.hpp"
#include "support/log_capture.hpp"
#include "unit/core/cleanup/cleaners/project_artifacts/discovery_test_support.hpp"

namespace sorrelbay::core::cleanup::codex_worktrees {
namespace {

namespace fs = std::filesystem;
using cleaners::project_artifacts::DiscoveryFileSystem;
using cleaners::project_artifacts::RawDirectoryListing;
using cleaners::project_artifacts::testing_support::canonical_dir;
using cleaners::project_artifacts::testing_support::FileSystemOverrides;
using cleaners::project_artifacts::testing_support::make_file;
using cleaners::project_artifacts::testing_support::overridden_file_system;

// UTF-8 text of a path, used to write file contents and failure messages the same way on every
// platform.
std::string text(const fs::path& path) {
    const auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

// A linked worktree as Git lays it out: "<repo>/.git/worktrees/<name>" holds "gitdir", naming the
// checkout's ".git" file, which names the administrative directory back.
fs::path make_worktree(const fs::path& repo, const fs::path& checkout, const std::string& name,
                       std::string_view owner_json = {}) {
    const fs::path admin = repo / ".git" / "worktrees" / name;
    fs::create_directories(admin);
    // The checkout's ".git" is a file, not a directory, and names the administrative directory
    // after "gitdir: ". Discovery rejects such a file without that prefix.
    make_file(checkout / ".git", "gitdir: " + text(admin) + "\n");
    // The back link from the administrative directory to the checkout's ".git" file. Discovery
    // requires it to name this same checkout.
    make_file(admin / "gitdir", text(checkout / ".git") + "\n");
    // The marker is written only when owner JSON is given, so an empty view means no marker file
    // at all.
    if (!owner_json.empty()) make_file(admin / kCodexOwnerMarkerName, owner_json);
    return admin;
}

// A profile lookup that always succeeds with the given folder.
Result<fs::path, platform::PlatformError> profile_at(fs::path profile) { return profile; }

#if defined(_WIN32)
const fs::path kAbsolute = L"C:\\data\\codex";
const fs::path kRoot = L"C:\\";
#else
const fs::path kAbsolute = "/data/codex";
const fs::path kRoot = "/";
#endif

TEST(CodexHome, ResolvesFromTheVariableOrTheProfile) {
    const ProfileFolderLookup profile = [] { return profile_at(kAbsolute / "user"); };
    struct Case {
        std::optional<fs::path> variable;
        std::optional<fs::path> home;  // none: refused as not absolute
    };
    // Unset or empty falls back to "<profile>/.codex". An absolute value is used verbatim,
    // trailing space included. A relative path and the bare root are both refused as not absolute.
    const std::vector<Case> cases{
        {std::nullopt, kAbsolute / "user" / ".codex"},
        {fs::path(), kAbsolute / "user" / ".codex"},  // empty counts as unset
        {kAbsolute / "home ", kAbsolute / "home "},   // used exactly as written
        {fs::path("relative") / "home", std::nullopt},
        {kRoot, std::nullopt},
    };
    for (const Case& c : cases) {
        auto home = resolve_codex_home(c.variable, profile);
        if (c.home) {
            ASSERT_TRUE(home) << text(c.variable.value_or("<unset>"));
            EXPECT_EQ(*home, *c.home);
        } else {
            // c.variable is always set here, because only the refused cases leave home empty.
            ASSERT_FALSE(home) << text(*c.variable);
            EXPECT_EQ(home.error().message, kCodexHomeNotAbsolute);
            EXPECT_EQ(home.error().code, CoreErrorCode::InvalidRequest);
        }
    }
    // A failing profile lookup passes its own message through instead of the not-absolute one.
    const ProfileFolderLookup failing = []() -> Result<fs::path, platform::PlatformError> {
        return Unexpected(platform::PlatformError("profile lookup failed", platform::PlatformErrorCode::OperationFailed));
    };
    auto failed = resolve_codex_home(std::nullopt, failing);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "profile lookup failed");
}

class CodexWorktrees : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(home());
        // The home is created first so the guard has something to check. A sandbox below a linked
        // ancestor would make discovery refuse in every test.
        if (!ensure_root_has_no_links(home())) GTEST_SKIP() << "the sandbox lies below a mount the guard refuses";
    }

    fs::path home() const { return dir_.path() / "codex-home"; }
    fs::path worktrees() const { return home() / "worktrees"; }
    fs::path repo() const { return dir_.path() / "repo"; }

    // This overload lets tests inject read failures or scripted listings; the other one uses the
    // real file system.
    Result<std::vector<fs::path>, CoreError> discover(const DiscoveryFileSystem& files) {
        return discover_codex_worktree_checkouts(home(), util::never_cancelled(), files);
    }
    Result<std::vector<fs::path>, CoreError> discover() {
        return discover(cleaners::project_artifacts::system_discovery_file_system());
    }

    test::TempDir dir_;
};

TEST_F(CodexWorktrees, OnlyConsistentLinkedWorktreesAtDepthTwoAreCheckouts) {
    // The valid case: a checkout at depth two (group, then checkout) whose ".git" file and back
    // link agree.
    make_worktree(repo(), worktrees() / "g1" / "good", "good");
    // A whole repository, not a linked worktree.
    fs::create_directories(worktrees() / "g1" / "clone" / ".git");
    // A ".git" file without the prefix.
    make_file(worktrees() / "g2" / "no-prefix" / ".git", "worktree: " + text(repo()) + "\n");
    // The administrative directory's parent spelled with a capital W.
    const fs::path capital = repo() / ".git" / "Worktrees" / "capital";
    // The parent must be spelled exactly "worktrees". With a capital W, both links agree, yet the
    // checkout is refused on every platform.
    fs::create_directories(capital);
    make_file(worktrees() / "g2" / "capital" / ".git", "gitdir: " + text(capital));
    make_file(capital / "gitdir", text(worktrees() / "g2" / "capital" / ".git"));
    // A "gitdir" that points at another checkout.
    const fs::path stolen = make_worktree(repo(), worktrees() / "g3" / "stolen", "stolen");
    // Overwrites the back link so it names the good checkout's ".git". The mismatch disqualifies
    // stolen even though its own ".git" file is fine.
    make_file(stolen / "gitdir", text(worktrees() / "g1" / "good" / ".git"));
    // Too deep, and a file at depth 2.
    make_worktree(repo(), worktrees() / "g3" / "deeper" / "nested", "nested");
    make_file(worktrees() / "g3" / "file", "x");
    // Git may write the way back relative to the administrative directory.
    const fs::path relative = make_worktree(repo(), worktrees() / "g4" / "relative", "relative");
    // Four levels up from the administrative directory (relative, worktrees, .git, repo) reach
    // dir_, then the path goes down to the checkout's ".git". So a relative back link is resolved
    // from the administrative directory.
    make_file(relative / "gitdir", "../../../../codex-home/worktrees/g4/relative/.git\n");

    auto found = discover();
    ASSERT_TRUE(found) << found.error().message;
    // Result order is not checked, so the paths are sorted before comparing. Paths come back
    // canonicalised, hence canonical_dir.
    std::vector<fs::path> sorted = *found;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<fs::path>{canonical_dir(worktrees() / "g1" / "good"),
                                             canonical_dir(worktrees() / "g4" / "relative")}));
    // verify_codex_checkout applies the same consistency check to a single checkout.
    EXPECT_TRUE(verify_codex_checkout(worktrees() / "g1" / "good"));
    EXPECT_FALSE(verify_codex_checkout(worktrees() / "g3" / "stolen"));
}

TEST_F(CodexWorktrees, MissingPlacesGiveAnEmptyList) {
    // The home exists but has no worktrees folder, which gives an empty list rather than an error.
    auto without_location = discover();
    ASSERT_TRUE(without_location);
    EXPECT_TRUE(without_location->empty());
    auto without_home = discover_codex_worktree_checkouts(dir_.path() / "absent", util::never_cancelled());
    ASSERT_TRUE(without_home);
    EXPECT_TRUE(without_home->empty());

    make_worktree(repo(), worktrees() / "g" / "c", "c");
    // Cancellation also yields an empty success, not an error, even though a checkout exists.
    auto cancelled = discover_codex_worktree_checkouts(home(), [] { return true; });
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(cancelled->empty());
}

#if !defined(_WIN32)
TEST_F(CodexWorktrees, LinkedHomesAreRefused) {
    make_worktree(repo(), dir_.path() / "real-home" / "worktrees" / "g" / "c", "c");
    // The home itself is a link, so it is refused rather than followed.
    fs::create_directory_symlink(dir_.path() / "real-home", dir_.path() / "home-link");
    auto linked = discover_codex_worktree_checkouts(dir_.path() / "home-link", util::never_cancelled());
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().message, kCodexHomeNotUnlinkedDirectory);

    // Here the home is a real directory but one of its ancestors is a link, which gets a separate
    // message.
    fs::create_directory_symlink(dir_.path(), dir_.path() / "above");
    auto below_link = discover_codex_worktree_checkouts(dir_.path() / "above" / "real-home", util::never_cancelled());
    ASSERT_FALSE(below_link);
    EXPECT_EQ(below_link.error().message, kCodexHomeLinkedAncestor);
}

TEST_F(CodexWorktrees, LinkedGroupsAndCheckoutsAreNotEntered) {
    make_worktree(repo(), dir_.path() / "elsewhere" / "c", "c");
    fs::create_directories(worktrees());
    // Neither a linked group nor a linked checkout is entered, so the checkout made elsewhere is
    // never found.
    fs::create_directory_symlink(dir_.path() / "elsewhere", worktrees() / "linked-group");
    fs::create_directories(worktrees() / "g");
    fs::create_directory_symlink(dir_.path() / "elsewhere" / "c", worktrees() / "g" / "linked-checkout");
    auto found = discover();
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->empty());
}
#endif

TEST_F(CodexWorktrees, FailuresToReadAreUnavailable) {
    fs::create_directories(worktrees() / "g");
    struct Case {
        fs::path path;
        void (*apply)(FileSystemOverrides&, const std::string&);
    };
    // One failure each: at the home, in the worktrees listing, and on an entry in a group. Every
    // one becomes the same Unavailable error instead of a partial list.
    const std::vector<Case> cases{
        {home(), [](FileSystemOverrides& o, const std::string& key) { o.unreadable.insert(key); }},
        {worktrees(), [](FileSystemOverrides& o, const std::string& key) { o.unlistable.insert(key); }},
        {worktrees() / "g", [](FileSystemOverrides& o, const std::string& key) { o.entry_error.insert(key); }},
    };
    for (const Case& c : cases) {
        auto overrides = std::make_shared<FileSystemOverrides>();
        c.apply(*overrides, platform::platform_path_key(c.path));
        test::LogCapture log("warn");
        auto found = discover(overridden_file_system(overrides));
        ASSERT_FALSE(found) << text(c.path);
        EXPECT_EQ(found.error().message, kCodexDiscoveryUnavailable);
        EXPECT_EQ(found.error().code, CoreErrorCode::Unavailable);
        // The injected failure is logged exactly once, at warn level, as PermissionDenied.
        EXPECT_EQ(log.matching({"WARN", "codex_worktree_discovery_failed error_kind=PermissionDenied"}).size(), 1u);
    }
}

// Listings scripted by depth: every path is a plain directory and nothing is a checkout.
DiscoveryFileSystem scripted_listings(std::size_t groups, std::size_t per_group) {
    // HookedDeletionFs is reused for its discovery hooks. Every facts query is rewritten to report
    // a plain directory.
    auto hooked = std::make_shared<test::HookedDeletionFs>();
    hooked->on_entry_facts = [](const fs::path&, Result<platform::EntryFacts, platform::IoError>& facts) {
        facts = platform::EntryFacts{};
        facts->attributes = platform::kAttributeDirectory;
    };
    hooked->on_directory_names = [groups, per_group](const fs::path& path,
                                                     Result<RawDirectoryListing, platform::IoError>& listing) {
        listing = RawDirectoryListing{};
        // The listing of "worktrees" yields the group names. Any other listing, which here means a
        // group's, yields per_group names.
        const std::size_t count = path.filename() == "worktrees" ? groups : per_group;
        for (std::size_t i = 0; i < count; ++i) listing->names.emplace_back("e" + std::to_string(i));
    };
    return DiscoveryFileSystem(std::move(hooked));
}

TEST_F(CodexWorktrees, ListingAndWalkLimits) {
    struct Case {
        std::size_t groups;
        std::size_t per_group;
        std::optional<std::string_view> error;
    };
    // The walk takes the location, the groups and their entries: 1 + 8 + 8 × 511 = 4097.
    const std::vector<Case> cases{
        {1, 512, std::nullopt},
        {1, 513, kCodexTooManyEntries},
        {513, 0, kCodexTooManyEntries},
        {8, 510, std::nullopt},
        {8, 511, kCodexEntryLimit},
    };
    // 1×512 passes and 1×513 fails, because the per-listing cap is hit first; 513 groups fail the
    // same way. 8×510 makes 1 + 8 + 4080 = 4089 visits and passes, while 8×511 reaches the walk
    // limit instead.
    for (const Case& c : cases) {
        auto found = discover(scripted_listings(c.groups, c.per_group));
        if (!c.error) {
            EXPECT_TRUE(found) << c.groups << "x" << c.per_group << ": " << found.error().message;
        } else {
            ASSERT_FALSE(found) << c.groups << "x" << c.per_group;
            EXPECT_EQ(found.error().message, *c.error);
            // Both kinds of limit are reported as InvalidRequest, not Unavailable.
            EXPECT_EQ(found.error().code, CoreErrorCode::InvalidRequest);
        }
    }
}

TEST_F(CodexWorktrees, AListingIsReadNoFurtherThanTheEntryOverItsLimit) {
    fs::create_directories(worktrees());
    // Creates 600 real groups, more than one listing may hold.
    for (int i = 0; i < 600; ++i) fs::create_directory(worktrees() / ("g" + std::to_string(i)));
    auto hooked = std::make_shared<test::HookedDeletionFs>();
    std::size_t largest = 0;
    // Observes the real listing without replacing it, recording the longest one returned.
    hooked->on_directory_names = [&largest](const fs::path&, Result<RawDirectoryListing, platform::IoError>& listing) {
        if (listing) largest = std::max(largest, listing->names.size());
    };
    auto found = discover(DiscoveryFileSystem(hooked));
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message, kCodexTooManyEntries);
    // Reading stops one name past the limit, which is enough to know the limit is exceeded,
    // instead of reading all 600.
    EXPECT_EQ(largest, kCodexListingEntryLimit + 1);
}

TEST_F(CodexWorktrees, AtMost256Checkouts) {
    for (int i = 0; i < 256; ++i) {
        const std::string name = "c" + std::to_string(i);
        // Alternating between two groups keeps each listing at 128 entries, well inside the
        // listing cap, so only the checkout cap is tested.
        make_worktree(repo(), worktrees() / ("g" + std::to_string(i % 2)) / name, name);
    }
    auto full = discover();
    ASSERT_TRUE(full) << full.error().message;
    EXPECT_EQ(full->size(), 256u);
    make_worktree(repo(), worktrees() / "g2" / "one-more", "one-more");
    auto over = discover();
    // A 257th checkout fails the whole discovery instead of being dropped.
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message, kCodexCheckoutLimit);
}

TEST_F(CodexWorktrees, OwnerLookupBelowTheHomeReadsNothing) {
    const fs::path absent_home = dir_.path() / "no-such-home";
    const fs::path location = absent_home / "worktrees";
    // With no home on disk, the answer comes from the path alone: anything deeper below
    // "<home>/worktrees" maps to its depth-two ancestor.
    EXPECT_EQ(find_codex_owned_checkout(location / "a" / "b" / "c", absent_home), location / "a" / "b");
    // A path at depth one maps to itself.
    EXPECT_EQ(find_codex_owned_checkout(location / "a", absent_home), location / "a");
    // A path outside the worktrees folder, with nothing on disk to read, is not owned.
    EXPECT_FALSE(find_codex_owned_checkout(dir_.path() / "elsewhere", absent_home));
}

TEST_F(CodexWorktrees, OwnerMarkerDecidesOwnershipOfAnAncestor) {
    struct Case {
        std::string_view marker;  // empty: no marker file
        bool owned;
    };
    // Only a JSON object whose ownerThreadId is a non-empty string marks ownership. An empty
    // string, a number, a missing key, an array, malformed text or no marker file all count as
    // unowned.
    const std::vector<Case> cases{
        {R"({"ownerThreadId":"thread-1"})", true},
        {R"({"ownerThreadId":""})", false},
        {R"({"ownerThreadId":7})", false},
        {R"({"other":"thread-1"})", false},
        {R"(["ownerThreadId"])", false},
        {"{not json", false},
        {"", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "w" + std::to_string(n++);
        // These checkouts live outside any home, so only the marker can make them owned.
        const fs::path checkout = dir_.path() / "checkouts" / name;
        make_worktree(repo(), checkout, name, c.marker);
        const fs::path inside = checkout / "app" / "node_modules";
        fs::create_directories(inside);
        // The lookup starts two folders inside the checkout and must climb to the ancestor holding
        // ".git" and the marker. No home is given.
        const auto owner = find_codex_owned_checkout(inside, std::nullopt);
        if (c.owned) {
            EXPECT_EQ(owner, checkout) << c.marker;
        } else {
            EXPECT_FALSE(owner) << c.marker;
        }
    }
}

TEST(CodexSmallTextFile, ReadsOnlySmallUtf8PlainFiles) {
    test::TempDir dir;
    make_file(dir.path() / "small", "gitdir: x");
    // Exactly kCodexSmallTextFileLimit bytes are accepted, and one byte more is refused.
    make_file(dir.path() / "limit", std::string(kCodexSmallTextFileLimit, 'a'));
    make_file(dir.path() / "over", std::string(kCodexSmallTextFileLimit + 1, 'a'));
    // A byte sequence that is not valid UTF-8 is refused.
    make_file(dir.path() / "latin1", "caf\xE9");
    fs::create_directories(dir.path() / "dir");
    EXPECT_EQ(read_small_text_file(dir.path() / "small"), "gitdir: x");
    EXPECT_TRUE(read_small_text_file(dir.path() / "limit"));
    EXPECT_FALSE(read_small_text_file(dir.path() / "over"));
    EXPECT_FALSE(read_small_text_file(dir.path() / "latin1"));
    EXPECT_FALSE(read_small_text_file(dir.path() / "dir"));
    EXPECT_FALSE(read_small_text_file(dir.path() / "absent"));
#if !defined(_WIN32)
    fs::create_symlink(dir.path() / "small", dir.path() / "link");
    // A link to a readable small file is refused as well, not followed.
    EXPECT_FALSE(read_small_text_file(dir.path() / "link"));
#endif
}

Result<applications::RunningProcessIndex, std::string> index_of(std::vector<std::string> names) {
    platform::ProcessSnapshot snapshot;
    // Only the names matter here; the second field is left empty.
    for (auto& name : names) snapshot.processes.push_back({std::move(name), std::nullopt});
    return applications::build_running_process_index(snapshot);
}

TEST(CodexWriterProcesses, NamesInTheirOrder) {
    EXPECT_EQ(codex_writer_process_names(), (std::vector<std::string>{"Codex", "ChatGPT"}));
    // Matching drops the ".exe" suffix and ignores case.
    auto one = running_codex_writer_processes([] { return index_of({"explorer.exe", "Codex.exe"}); });
    ASSERT_TRUE(one);
    EXPECT_EQ(*one, std::vector<std::string>{"Codex"});
    // The result follows the order of codex_writer_process_names, not the order in the snapshot.
    auto both = running_codex_writer_processes([] { return index_of({"chatgpt.EXE", "Codex.exe"}); });
    ASSERT_TRUE(both);
    EXPECT_EQ(*both, (std::vector<std::string>{"Codex", "ChatGPT"}));
    // A failed snapshot is returned as the snapshot's error, not as an empty list.
    auto failed = running_codex_writer_processes(
        []() -> Result<applications::RunningProcessIndex, std::string> { return Unexpected(std::string("no snapshot")); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "no snapshot");
}

// The guard's input: discovered checkouts first, then ownership read from the worktree itself; a
// failed process snapshot is a failed check, never "nothing runs".
TEST_F(CodexWorktrees, GuardCandidatesAndWriterCheck) {
    using cleaners::project_artifacts::CodexWriterProcessCheck;
    const fs::path owned = dir_.path() / "owned";
    // An owned checkout outside the home, which can be recognised only through its marker.
    make_worktree(repo(), owned, "owned", R"({"ownerThreadId":"t"})");
    // A checkout under the canonical home, as discovery would list it. Nothing is created on disk
    // for it.
    const fs::path listed = canonical_dir(home()) / "worktrees" / "g" / "listed";
    const std::vector<fs::path> paths{owned / "target", listed / "node_modules", dir_.path() / "plain" / "target"};
    const std::vector<fs::path> checkouts{listed};
    using cleaners::project_artifacts::find_checkout_holding;
    // paths[0] is in no listed checkout, but the marker lookup still claims it.
    EXPECT_FALSE(find_checkout_holding(paths[0], checkouts));
    EXPECT_EQ(find_codex_owned_checkout(paths[0], home()), owned);
    // paths[1] lies inside the listed checkout and is matched to it as its ancestor.
    EXPECT_EQ(find_checkout_holding(paths[1], checkouts), listed);
    EXPECT_FALSE(find_checkout_holding(paths[2], checkouts));
    // paths[2] is neither under a listed checkout nor under a marker, so neither lookup claims it.
    EXPECT_FALSE(find_codex_owned_checkout(paths[2], home()));

    // When a snapshot is available, the state is checked and the matching names are reported.
    const auto running = cleaners::project_artifacts::check_codex_writer_processes([] { return index_of({"Codex"}); });
    EXPECT_EQ(running.state, CodexWriterProcessCheck::State::checked);
    EXPECT_EQ(running.process_names, std::vector<std::string>{"Codex"});
    const auto failed = cleaners::project_artifacts::check_codex_writer_processes(
        []() -> Result<applications::RunningProcessIndex, std::string> { return Unexpected(std::string("x")); });
    EXPECT_EQ(failed.state, CodexWriterProcessCheck::State::failed);
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::codex_worktrees
