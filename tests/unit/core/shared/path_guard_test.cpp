/*
 * Tests the path guard, which walks a path's components down from its root and refuses any
 * component that is a link, carries refused attributes, or changes file system or mount. The first
 * part feeds the guard a FakeTree through a PathGuardSource, whose four callbacks answer metadata
 * lookups, canonicalization, the current directory, and whether a mount point is a whole file
 * system. FakeTree records every path it is asked about and hands out canonical answers one per
 * call, so tests can see what was looked up and make answers differ between passes. The second
 * part runs the default source against real directories, symlinks, and, where the system allows
 * it, tmpfs and bind mounts. Each check has three forms: a bare path, a root, and a path inside a
 * root.
 */
#include "core/shared/path_guard.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "support/entry_facts.hpp"
#include "support/sandbox.hpp"

#if !defined(_WIN32)
#include <sys/stat.h>

#include "support/scoped_mount.hpp"
#endif

namespace sorrelbay::core {
namespace {

namespace fs = std::filesystem;
using platform::EntryFacts;
using platform::IoError;
using platform::IoErrorKind;
using platform::PlatformErrorCode;

// ---- the guard's logic over injected entries, on both targets ----

#if defined(_WIN32)
const fs::path kRoot = "C:\\";
#else
// Every walk in the fake trees ends at this entry, so each tree must contain it.
const fs::path kRoot = "/";
#endif

struct FakeTree {
    // Any path missing from this map fails its metadata lookup with NotFound and os code 2.
    std::map<fs::path, EntryFacts> entries;
    // A path whose answers are used up fails with PermissionDenied, so resolving needs two
    // answers, one for each canonicalization.
    std::map<fs::path, std::vector<fs::path>> canonical_answers;  // consumed one per call
    // Relative paths are joined to this directory; resetting it makes the current-directory lookup
    // fail with NotFound.
    std::optional<fs::path> cwd = kRoot / "work";
    // Holds every path whose metadata was requested, so tests can check which components the guard
    // looked at.
    std::set<fs::path> asked;
    std::set<fs::path> whole_file_systems;  // mount points of whole file systems, as the table lists
    // When set, the mount query fails with PermissionDenied and os code 13.
    bool mount_table_unreadable = false;

    // Adds or replaces an entry. By default it is a plain directory with no device and no mount
    // id; the mount id is the third argument of entry_facts_of.
    void add(const fs::path& p, std::uint32_t attributes = platform::kAttributeDirectory,
             std::optional<std::uint64_t> device = std::nullopt) {
        entries[p] = test::entry_facts_of(attributes, device, std::nullopt);
    }

    // The lambdas capture this, so each call reads the tree as it is at that moment, and the
    // source must not outlive the tree.
    PathGuardSource source() {
        return PathGuardSource{
            [this](const fs::path& p) -> Result<EntryFacts, IoError> {
                asked.insert(p);
                const auto it = entries.find(p);
                if (it == entries.end()) {
                    return Unexpected(IoError::from_parts(IoErrorKind::NotFound, 2, "not found (os error 2)"));
                }
                return it->second;
            },
            [this](const fs::path& p) -> Result<fs::path, IoError> {
                // operator[] creates an empty list for a path that has no answers, and that empty
                // list then fails as denied.
                auto& answers = canonical_answers[p];
                if (answers.empty()) {
                    return Unexpected(IoError::from_parts(IoErrorKind::PermissionDenied, 5, "denied (os error 5)"));
                }
                fs::path answer = answers.front();
                // Removing the front answer makes the next canonicalization of the same path
                // return the next one.
                answers.erase(answers.begin());
                return answer;
            },
            [this]() -> Result<fs::path, IoError> {
                if (!cwd) return Unexpected(IoError::from_parts(IoErrorKind::NotFound, 2, "gone (os error 2)"));
                return *cwd;
            },
            [this](const fs::path& p, const EntryFacts&) -> Result<bool, IoError> {
                if (mount_table_unreadable) {
                    return Unexpected(IoError::from_parts(IoErrorKind::PermissionDenied, 13, "denied (os error 13)"));
                }
                // Only paths listed in whole_file_systems count as whole file systems; any other
                // mount is reported as not whole.
                return whole_file_systems.contains(p);
            },
        };
    }
};

// Plain directories for /a/b/c, plus the current directory /work with a child named rel.
FakeTree plain_tree() {
    FakeTree tree;
    tree.add(kRoot);
    tree.add(kRoot / "a");
    tree.add(kRoot / "a" / "b");
    tree.add(kRoot / "a" / "b" / "c");
    tree.add(kRoot / "work");
    tree.add(kRoot / "work" / "rel");
    return tree;
}

TEST(PathGuard, RefusedAttributesAnywhereOnThePath) {
    struct Case {
        const char* what;
        fs::path entry;
        std::uint32_t attributes;
    };
    // Each case gives one entry on the way to /a/b/c attributes the guard rejects. The refusal is
    // the same link message wherever that entry sits, including at the root.
    const Case cases[] = {
        {"junction above", kRoot / "a", 0x10 | 0x400},
        {"link at the end", kRoot / "a" / "b" / "c", 0x400},
        {"offline file", kRoot / "a" / "b" / "c", 0x1000},
        {"recall on open", kRoot / "a" / "b", 0x10 | 0x40000},
        {"recall on data access", kRoot / "a", 0x10 | 0x400000},
        {"the root itself", kRoot, 0x10 | 0x400},
    };
    for (const auto& c : cases) {
        // A fresh tree for each case keeps one case's attributes from carrying over into the next.
        FakeTree tree = plain_tree();
        tree.add(c.entry, c.attributes);
        auto result = ensure_path_has_no_links(kRoot / "a" / "b" / "c", tree.source());
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error().message, kPathContainsLink) << c.what;
        EXPECT_EQ(result.error().code, PlatformErrorCode::InvalidPath);
        // A refused path is reported as InvalidPath with mutation_possible false.
        EXPECT_FALSE(result.error().mutation_possible);
    }
    FakeTree tree = plain_tree();
    tree.add(kRoot / "a" / "b" / "c", 0x20 | 0x01);  // archive, read-only: ordinary
    EXPECT_TRUE(ensure_path_has_no_links(kRoot / "a" / "b" / "c", tree.source()));
}

// A change of file system (or, with the same device, of mount) met at one component, checked
// with and without a root.
TEST(PathGuard, ChangeOfFileSystemIsAcceptedOnlyAtAWholeFileSystemAboveTheRoot) {
    // Selects which pair of check and resolve functions a case calls.
    enum class Form { NoRoot, Root, InRoot };
    const fs::path a = kRoot / "a";
    const fs::path b = a / "b";
    const fs::path c = b / "c";
    struct Case {
        const char* what;
        fs::path changed_at;
        bool whole;       // the table lists a whole file system mounted there
        bool same_device; // only the mount id changes
        Form form;
        fs::path path;
        fs::path root;
        bool accepted;
    };
    // As these rows show, a change is accepted only when the table lists a whole file system
    // strictly above the named root and the path lies inside that root. A change with no root, at
    // the root, or below the root is refused.
    const Case cases[] = {
        {"no root: refused even for a whole file system", a, true, false, Form::NoRoot, b, {}, false},
        {"whole file system above the root", a, true, false, Form::Root, b, {}, true},
        {"same device, other mount, above the root", a, true, true, Form::Root, b, {}, true},
        {"bind mount above the root", a, false, false, Form::Root, b, {}, false},
        {"bind mount of the same device above the root", a, false, true, Form::Root, b, {}, false},
        {"the root is the mount point", b, true, false, Form::Root, b, {}, false},
        {"inside a root below the mount", a, true, false, Form::InRoot, c, b, true},
        {"the mount is the root of the path", b, true, false, Form::InRoot, c, b, false},
        {"the mount lies below the root", c, true, false, Form::InRoot, c, b, false},
        {"the path is not inside the root", a, true, false, Form::InRoot, c, kRoot / "x" / "y", false},
    };
    for (const auto& t : cases) {
        FakeTree tree = plain_tree();
        for (const fs::path& p : {kRoot, a, b, c}) {
            // A path counts as changed if it equals the change point or starts with it plus a
            // separator. With a change at /a, the text of /a/b starts with "/a/", so it counts,
            // while a sibling such as /ab would not.
            const bool changed = p == t.changed_at || p.native().starts_with((t.changed_at / "").native());
            // Unchanged entries get device 1 and mount id 10. Changed entries get mount id 20 and
            // device 2, or keep device 1 when same_device is set.
            tree.entries[p] = test::entry_facts_of(platform::kAttributeDirectory, changed && !t.same_device ? 2u : 1u,
                                             changed ? 20u : 10u);
        }
        if (t.whole) tree.whole_file_systems.insert(t.changed_at);
        const PathGuardSource source = tree.source();
        Result<void, platform::PlatformError> checked;
        Result<fs::path, platform::PlatformError> resolved = fs::path();
        // Two identical canonical answers let the resolve functions pass both canonicalizations,
        // so only the mount rule decides the outcome.
        tree.canonical_answers[t.path] = {t.path, t.path};
        switch (t.form) {
            case Form::NoRoot:
                checked = ensure_path_has_no_links(t.path, source);
                resolved = resolve_link_free_path(t.path, source);
                break;
            case Form::Root:
                checked = ensure_root_has_no_links(t.path, source);
                resolved = resolve_link_free_root(t.path, source);
                break;
            case Form::InRoot:
                checked = ensure_path_in_root_has_no_links(t.path, t.root, source);
                resolved = resolve_link_free_path_in_root(t.path, t.root, source);
                break;
        }
        // The check and the resolve functions must agree in every case, including on the refusal
        // message.
        EXPECT_EQ(checked.has_value(), t.accepted) << t.what;
        EXPECT_EQ(resolved.has_value(), t.accepted) << t.what;
        if (!t.accepted) {
            EXPECT_EQ(checked.error().message, kPathContainsLink) << t.what;
            EXPECT_EQ(resolved.error().message, kPathContainsLink) << t.what;
        }
    }
}

TEST(PathGuard, UnreadableMountTableFailsTheCheck) {
    FakeTree tree = plain_tree();
    // The device changes from 1 to 2 at /a, so the guard has to consult the mount table. That read
    // fails and is reported as AccessDenied under the "read mount table" step.
    tree.entries[kRoot] = test::entry_facts_of(platform::kAttributeDirectory, 1, std::nullopt);
    tree.entries[kRoot / "a"] = test::entry_facts_of(platform::kAttributeDirectory, 2, std::nullopt);
    tree.entries[kRoot / "a" / "b"] = test::entry_facts_of(platform::kAttributeDirectory, 2, std::nullopt);
    tree.mount_table_unreadable = true;
    auto result = ensure_root_has_no_links(kRoot / "a" / "b", tree.source());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message.rfind("read mount table: kind=PermissionDenied", 0), 0u) << result.error().message;
    EXPECT_EQ(result.error().code, PlatformErrorCode::AccessDenied);

    // A source that cannot tell mounts accepts none.
    tree.mount_table_unreadable = false;
    // blind is a copy of the source with the mount callback removed. With /a listed as whole, the
    // same root passes through the full source and is refused through blind.
    tree.whole_file_systems.insert(kRoot / "a");
    PathGuardSource blind = tree.source();
    blind.whole_file_system_mount = nullptr;
    EXPECT_TRUE(ensure_root_has_no_links(kRoot / "a" / "b", tree.source()));
    EXPECT_FALSE(ensure_root_has_no_links(kRoot / "a" / "b", blind));
}

TEST(PathGuard, MissingEntryFailsAtMetadata) {
    FakeTree tree = plain_tree();
    tree.entries.erase(kRoot / "a" / "b" / "c");
    auto result = ensure_path_has_no_links(kRoot / "a" / "b" / "c", tree.source());
    ASSERT_FALSE(result);
    // The message names the step first, then the IoError kind and its os code; the error code is
    // Io.
    EXPECT_EQ(result.error().message.rfind("validate path metadata: kind=NotFound os_code=Some(2)", 0), 0u)
        << result.error().message;
    EXPECT_EQ(result.error().code, PlatformErrorCode::Io);
}

TEST(PathGuard, RelativePathIsCheckedBelowTheCurrentDirectory) {
    FakeTree tree = plain_tree();
    // rel is placed under the current directory /work, so both /work/rel and its parent /work are
    // looked up.
    EXPECT_TRUE(ensure_path_has_no_links("rel", tree.source()));
    EXPECT_TRUE(tree.asked.count(kRoot / "work" / "rel"));
    EXPECT_TRUE(tree.asked.count(kRoot / "work"));

    tree.cwd.reset();
    auto result = ensure_path_has_no_links("rel", tree.source());
    ASSERT_FALSE(result);
    // Without a current directory a relative path cannot be placed, so the check fails at that
    // step.
    EXPECT_EQ(result.error().message.rfind("locate current directory: kind=NotFound", 0), 0u);
}

TEST(PathGuard, InteriorNulIsRefusedBeforeAnyLookup) {
    FakeTree tree = plain_tree();
    // Builds "/a", a NUL, then "a". The guard refuses this before any metadata lookup, which the
    // empty asked set confirms.
    fs::path::string_type text = (kRoot / "a").native();
    text.push_back(0);
    text += (kRoot / "a").filename().native();
    auto result = ensure_path_has_no_links(fs::path(text), tree.source());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, kPathContainsNul);
    EXPECT_EQ(result.error().code, PlatformErrorCode::InvalidPath);
    EXPECT_TRUE(tree.asked.empty());
}

// Across these cases, a failed first canonicalization is reported under "access path", a failed
// second one under "revalidate path", and two differing answers as kPathChangedDuringValidation.
TEST(PathGuard, ResolveChecksTwiceAndComparesTheCanonicalForms) {
    const fs::path target = kRoot / "a" / "b";
    {
        FakeTree tree = plain_tree();
        tree.canonical_answers[target] = {target, target};
        auto result = resolve_link_free_path(target, tree.source());
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(*result, target);
    }
    {
        FakeTree tree = plain_tree();
        // The second answer differs from the first, as if the path had moved between the two
        // passes.
        tree.canonical_answers[target] = {target, kRoot / "elsewhere"};
        auto result = resolve_link_free_path(target, tree.source());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, kPathChangedDuringValidation);
    }
    {
        FakeTree tree = plain_tree();
        // With only one answer, the second canonicalization fails as denied and maps to
        // AccessDenied.
        tree.canonical_answers[target] = {target};
        auto result = resolve_link_free_path(target, tree.source());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message.rfind("revalidate path: kind=PermissionDenied", 0), 0u);
        EXPECT_EQ(result.error().code, PlatformErrorCode::AccessDenied);
    }
    {
        FakeTree tree = plain_tree();
        // With no answers at all, the very first canonicalization fails.
        auto result = resolve_link_free_path(target, tree.source());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message.rfind("access path: kind=PermissionDenied", 0), 0u);
    }
    {
        // Replaced by a link between the two passes.
        FakeTree tree = plain_tree();
        PathGuardSource source = tree.source();
        auto canonicalize = source.canonicalize;
        // The wrapper turns the target into a linked entry on each call before canonicalizing. The
        // refusal shows that a link check runs after canonicalization, not only before it.
        source.canonicalize = [&tree, canonicalize, target](const fs::path& p) {
            tree.add(target, 0x10 | 0x400);
            return canonicalize(p);
        };
        tree.canonical_answers[target] = {target, target};
        auto result = resolve_link_free_path(target, source);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, kPathContainsLink);
    }
}

TEST(PathGuard, AncestorsFromThePathUpToTheRoot) {
    const auto ancestors = collect_path_ancestors(kRoot / "a" / "b");
    // Ancestors run from the path itself up to and including the root; the root on its own yields
    // only itself.
    EXPECT_EQ(ancestors, (std::vector<fs::path>{kRoot / "a" / "b", kRoot / "a", kRoot}));
    EXPECT_EQ(collect_path_ancestors(kRoot), (std::vector<fs::path>{kRoot}));
#if defined(_WIN32)
    // Verbatim and UNC prefixes are kept, and the share root, written with a trailing separator,
    // is the last ancestor listed.
    EXPECT_EQ(collect_path_ancestors("\\\\?\\C:\\x\\y"),
              (std::vector<fs::path>{"\\\\?\\C:\\x\\y", "\\\\?\\C:\\x", "\\\\?\\C:\\"}));
    EXPECT_EQ(collect_path_ancestors("\\\\srv\\share\\x"), (std::vector<fs::path>{"\\\\srv\\share\\x", "\\\\srv\\share\\"}));
#endif
}

// ---- real trees ----

TEST(PathGuardOnDisk, PlainDirectoryPassesAndResolves) {
    test::TempDir dir;
    const fs::path plain = dir.path() / "a" / "b";
    fs::create_directories(plain);
#if !defined(_WIN32)
    // Where the build tree itself sits below a mount, every path in it crosses a file system.
    for (const auto& ancestor : collect_path_ancestors(plain)) {
        struct stat st {}, root {};
        // If any ancestor's st_dev differs from that of /, the guard would see a change of file
        // system, so the test skips instead of failing.
        if (::stat(ancestor.c_str(), &st) == 0 && ::stat("/", &root) == 0 && st.st_dev != root.st_dev) {
            GTEST_SKIP() << "the test directory lies on another file system than /, which the guard refuses";
        }
    }
#endif
    // These overloads take no source, so they work on the real file system.
    auto checked = ensure_path_has_no_links(plain);
    EXPECT_TRUE(checked) << checked.error().message;
    auto resolved = resolve_link_free_path(plain);
    ASSERT_TRUE(resolved) << resolved.error().message;
#if defined(_WIN32)
    // The verbatim form, which the library's own path type does not call absolute.
    EXPECT_EQ(resolved->native().rfind(L"\\\\?\\", 0), 0u);
#else
    EXPECT_TRUE(resolved->is_absolute());
#endif
    // A missing last component fails at the metadata step with NotFound, just as it does with the
    // fake tree.
    auto missing = ensure_path_has_no_links(dir.path() / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message.rfind("validate path metadata: kind=NotFound", 0), 0u) << missing.error().message;
}

#if !defined(_WIN32)

TEST(PathGuardOnDisk, SymlinkAnywhereInThePathIsRefused) {
    test::TempDir dir;
    const fs::path real = dir.path() / "real";
    fs::create_directories(real / "inner" / "leaf");
    // The tree has symlinks in each position: an ancestor, the middle of the path, the end, a link
    // to a file, and a dangling link.
    fs::create_directory_symlink(real, dir.path() / "link");                 // a symlinked ancestor
    fs::create_directory_symlink(real / "inner", real / "middle-link");     // a symlink in the middle
    fs::create_directory_symlink(real / "inner" / "leaf", real / "inner" / "leaf-link");  // at the end
    test::write_file(real / "file", "x");
    fs::create_symlink(real / "file", real / "file-link");
    fs::create_symlink(real / "nowhere", real / "dangling");

    const fs::path refused[] = {
        dir.path() / "link" / "inner" / "leaf",
        dir.path() / "link",
        real / "middle-link" / "leaf",
        real / "inner" / "leaf-link",
        real / "file-link",
        real / "dangling",
    };
    // Both the check and the resolve refuse every path with the link message; the dangling link is
    // refused even though its target does not exist.
    for (const auto& p : refused) {
        auto result = ensure_path_has_no_links(p);
        ASSERT_FALSE(result) << p;
        EXPECT_EQ(result.error().message, kPathContainsLink) << p;
        auto resolved = resolve_link_free_path(p);
        ASSERT_FALSE(resolved) << p;
        EXPECT_EQ(resolved.error().message, kPathContainsLink) << p;
    }
}

// A tmpfs is a whole file system: a root below its mount point is accepted, the mount point itself
// as a root is not, and nothing crosses it below a root.
TEST(PathGuardOnDisk, WholeFileSystemMountedAboveARoot) {
    test::TempDir dir;
    // Every later path lies below the temporary directory, so the test skips unless that directory
    // itself passes as a root.
    if (!ensure_root_has_no_links(dir.path())) GTEST_SKIP() << "the sandbox is not link-free here";
    const fs::path point = dir.path() / "mnt";
    fs::create_directories(point);
    const auto mount = test::ScopedMount::tmpfs(point);
    // If the tmpfs could not be mounted, the test skips and reports the mount's error.
    if (!mount.mounted()) GTEST_SKIP() << mount.error();
    const fs::path root = point / "root";
    fs::create_directories(root / "cache");

    EXPECT_TRUE(ensure_root_has_no_links(root));
    auto resolved = resolve_link_free_root(root);
    ASSERT_TRUE(resolved) << resolved.error().message;
    // The resolved root equals the canonical form of the same path.
    EXPECT_EQ(*resolved, fs::canonical(root));
    EXPECT_TRUE(ensure_path_in_root_has_no_links(root / "cache", root));
    EXPECT_TRUE(resolve_link_free_path_in_root(root / "cache", root));
    // The tmpfs mount point itself is reported as acceptable above a root.
    auto accepted = mount_point_accepted_above_root(point);
    ASSERT_TRUE(accepted) << accepted.error().message;
    EXPECT_TRUE(*accepted);

    // All three checks run while the array is being built, before the loop inspects their results.
    const std::pair<const char*, Result<void, platform::PlatformError>> refused[] = {
        {"the mount point as the root", ensure_root_has_no_links(point)},
        {"the mount below the root", ensure_path_in_root_has_no_links(root / "cache", dir.path())},
        {"no root named", ensure_path_has_no_links(root)},
    };
    for (const auto& [what, result] : refused) {
        ASSERT_FALSE(result) << what;
        EXPECT_EQ(result.error().message, kPathContainsLink) << what;
    }
}

TEST(PathGuardOnDisk, BindMountAboveARootIsRefused) {
    test::TempDir dir;
    if (!ensure_root_has_no_links(dir.path())) GTEST_SKIP() << "the sandbox is not link-free here";
    const fs::path point = dir.path() / "bind";
    const fs::path source = dir.path() / "elsewhere";
    fs::create_directories(point);
    fs::create_directories(source / "inside");
    const auto mount = test::ScopedMount::bind(source, point);
    if (!mount.mounted()) GTEST_SKIP() << mount.error();
    auto facts = platform::read_entry_facts(point);
    ASSERT_TRUE(facts);
    if (!facts->mount) GTEST_SKIP() << "the kernel reports no mount id, and a bind mount keeps the device";

    // Both a root inside the bind mount and the mount point itself are refused.
    for (const auto& root : {point / "inside", point}) {
        auto result = ensure_root_has_no_links(root);
        ASSERT_FALSE(result) << root;
        EXPECT_EQ(result.error().message, kPathContainsLink) << root;
    }
    auto accepted = mount_point_accepted_above_root(point);
    ASSERT_TRUE(accepted) << accepted.error().message;
    // A bind mount is not accepted above a root, unlike the tmpfs in the previous test.
    EXPECT_FALSE(*accepted);
    // The same directory reached through its source path passes, so the refusals come from the
    // bind mount alone.
    EXPECT_TRUE(ensure_root_has_no_links(source / "inside"));
}

#endif

}  // namespace
}  // namespace sorrelbay::core
