#include "core/shared/path_guard.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "support/sandbox.hpp"

#if !defined(_WIN32)
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#endif

namespace sorrelbay::core {
namespace {

namespace fs = std::filesystem;
using platform::EntryLinkFacts;
using platform::IoError;
using platform::IoErrorKind;
using platform::PlatformErrorCode;

// ---- the guard's logic over injected entries, on both targets ----

#if defined(_WIN32)
const fs::path kRoot = "C:\\";
#else
const fs::path kRoot = "/";
#endif

struct FakeTree {
    std::map<fs::path, EntryLinkFacts> entries;
    std::map<fs::path, std::vector<fs::path>> canonical_answers;  // consumed one per call
    std::optional<fs::path> cwd = kRoot / "work";
    std::set<fs::path> asked;

    void add(const fs::path& p, std::uint32_t attributes = platform::kAttributeDirectory,
             std::optional<std::uint64_t> device = std::nullopt) {
        entries[p] = EntryLinkFacts{attributes, device, std::nullopt};
    }

    PathGuardSource source() {
        return PathGuardSource{
            [this](const fs::path& p) -> Result<EntryLinkFacts, IoError> {
                asked.insert(p);
                const auto it = entries.find(p);
                if (it == entries.end()) {
                    return Unexpected(IoError::from_parts(IoErrorKind::NotFound, 2, "not found (os error 2)"));
                }
                return it->second;
            },
            [this](const fs::path& p) -> Result<fs::path, IoError> {
                auto& answers = canonical_answers[p];
                if (answers.empty()) {
                    return Unexpected(IoError::from_parts(IoErrorKind::PermissionDenied, 5, "denied (os error 5)"));
                }
                fs::path answer = answers.front();
                answers.erase(answers.begin());
                return answer;
            },
            [this]() -> Result<fs::path, IoError> {
                if (!cwd) return Unexpected(IoError::from_parts(IoErrorKind::NotFound, 2, "gone (os error 2)"));
                return *cwd;
            },
        };
    }
};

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
    const Case cases[] = {
        {"junction above", kRoot / "a", 0x10 | 0x400},
        {"link at the end", kRoot / "a" / "b" / "c", 0x400},
        {"offline file", kRoot / "a" / "b" / "c", 0x1000},
        {"recall on open", kRoot / "a" / "b", 0x10 | 0x40000},
        {"recall on data access", kRoot / "a", 0x10 | 0x400000},
        {"the root itself", kRoot, 0x10 | 0x400},
    };
    for (const auto& c : cases) {
        FakeTree tree = plain_tree();
        tree.add(c.entry, c.attributes);
        auto result = ensure_path_has_no_links(kRoot / "a" / "b" / "c", tree.source());
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error().message, kPathContainsLink) << c.what;
        EXPECT_EQ(result.error().code, PlatformErrorCode::InvalidPath);
        EXPECT_FALSE(result.error().mutation_possible);
    }
    FakeTree tree = plain_tree();
    tree.add(kRoot / "a" / "b" / "c", 0x20 | 0x01);  // archive, read-only: ordinary
    EXPECT_TRUE(ensure_path_has_no_links(kRoot / "a" / "b" / "c", tree.source()));
}

TEST(PathGuard, ChangeOfMountIsALink) {
    FakeTree tree = plain_tree();
    tree.entries[kRoot] = EntryLinkFacts{0x10, 1, 20};
    tree.entries[kRoot / "a"] = EntryLinkFacts{0x10, 1, 20};
    tree.entries[kRoot / "a" / "b"] = EntryLinkFacts{0x10, 1, 21};  // a bind mount: same device
    auto result = ensure_path_has_no_links(kRoot / "a" / "b", tree.source());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, kPathContainsLink);
}

TEST(PathGuard, ChangeOfFileSystemIsALink) {
    FakeTree tree = plain_tree();
    tree.add(kRoot, 0x10, 1);
    tree.add(kRoot / "a", 0x10, 1);
    tree.add(kRoot / "a" / "b", 0x10, 7);  // a mount
    tree.add(kRoot / "a" / "b" / "c", 0x10, 7);
    auto result = ensure_path_has_no_links(kRoot / "a" / "b" / "c", tree.source());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, kPathContainsLink);
    EXPECT_TRUE(ensure_path_has_no_links(kRoot / "a", tree.source()));
}

TEST(PathGuard, MissingEntryFailsAtMetadata) {
    FakeTree tree = plain_tree();
    tree.entries.erase(kRoot / "a" / "b" / "c");
    auto result = ensure_path_has_no_links(kRoot / "a" / "b" / "c", tree.source());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message.rfind("validate path metadata: kind=NotFound os_code=Some(2)", 0), 0u)
        << result.error().message;
    EXPECT_EQ(result.error().code, PlatformErrorCode::Io);
}

TEST(PathGuard, RelativePathIsCheckedBelowTheCurrentDirectory) {
    FakeTree tree = plain_tree();
    EXPECT_TRUE(ensure_path_has_no_links("rel", tree.source()));
    EXPECT_TRUE(tree.asked.count(kRoot / "work" / "rel"));
    EXPECT_TRUE(tree.asked.count(kRoot / "work"));

    tree.cwd.reset();
    auto result = ensure_path_has_no_links("rel", tree.source());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message.rfind("locate current directory: kind=NotFound", 0), 0u);
}

TEST(PathGuard, InteriorNulIsRefusedBeforeAnyLookup) {
    FakeTree tree = plain_tree();
    fs::path::string_type text = (kRoot / "a").native();
    text.push_back(0);
    text += (kRoot / "a").filename().native();
    auto result = ensure_path_has_no_links(fs::path(text), tree.source());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, kPathContainsNul);
    EXPECT_EQ(result.error().code, PlatformErrorCode::InvalidPath);
    EXPECT_TRUE(tree.asked.empty());
}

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
        tree.canonical_answers[target] = {target, kRoot / "elsewhere"};
        auto result = resolve_link_free_path(target, tree.source());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, kPathChangedDuringValidation);
    }
    {
        FakeTree tree = plain_tree();
        tree.canonical_answers[target] = {target};
        auto result = resolve_link_free_path(target, tree.source());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message.rfind("revalidate path: kind=PermissionDenied", 0), 0u);
        EXPECT_EQ(result.error().code, PlatformErrorCode::AccessDenied);
    }
    {
        FakeTree tree = plain_tree();
        auto result = resolve_link_free_path(target, tree.source());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message.rfind("access path: kind=PermissionDenied", 0), 0u);
    }
    {
        // Replaced by a link between the two passes.
        FakeTree tree = plain_tree();
        PathGuardSource source = tree.source();
        auto canonicalize = source.canonicalize;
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
    EXPECT_EQ(ancestors, (std::vector<fs::path>{kRoot / "a" / "b", kRoot / "a", kRoot}));
    EXPECT_EQ(collect_path_ancestors(kRoot), (std::vector<fs::path>{kRoot}));
#if defined(_WIN32)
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
        if (::stat(ancestor.c_str(), &st) == 0 && ::stat("/", &root) == 0 && st.st_dev != root.st_dev) {
            GTEST_SKIP() << "the test directory lies on another file system than /, which the guard refuses";
        }
    }
#endif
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
    auto missing = ensure_path_has_no_links(dir.path() / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message.rfind("validate path metadata: kind=NotFound", 0), 0u) << missing.error().message;
}

#if !defined(_WIN32)

TEST(PathGuardOnDisk, SymlinkAnywhereInThePathIsRefused) {
    test::TempDir dir;
    const fs::path real = dir.path() / "real";
    fs::create_directories(real / "inner" / "leaf");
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
    for (const auto& p : refused) {
        auto result = ensure_path_has_no_links(p);
        ASSERT_FALSE(result) << p;
        EXPECT_EQ(result.error().message, kPathContainsLink) << p;
        auto resolved = resolve_link_free_path(p);
        ASSERT_FALSE(resolved) << p;
        EXPECT_EQ(resolved.error().message, kPathContainsLink) << p;
    }
}

// Unmounts what the test mounted, whatever happens to the test.
class MountGuard {
public:
    explicit MountGuard(fs::path target) : target_(std::move(target)) {}
    ~MountGuard() { ::umount2(target_.c_str(), MNT_DETACH); }
    MountGuard(const MountGuard&) = delete;
    MountGuard& operator=(const MountGuard&) = delete;

private:
    fs::path target_;
};

TEST(PathGuardOnDisk, TmpfsMountBelowARootIsRefused) {
    test::TempDir dir;
    const fs::path root = dir.path() / "root";
    const fs::path tmpfs_point = root / "tmpfs";
    fs::create_directories(tmpfs_point);

    if (::mount("sorrelbay-test", tmpfs_point.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "); needs mount rights";
    }
    MountGuard tmpfs_guard(tmpfs_point);
    fs::create_directories(tmpfs_point / "cache");
    for (const auto& p : {tmpfs_point, tmpfs_point / "cache"}) {
        auto result = ensure_path_has_no_links(p);
        ASSERT_FALSE(result) << p;
        EXPECT_EQ(result.error().message, kPathContainsLink) << p;
    }

}

TEST(PathGuardOnDisk, BindMountBelowARootIsRefused) {
    test::TempDir dir;
    const fs::path bind_point = dir.path() / "root" / "bind";
    const fs::path bind_source = dir.path() / "elsewhere";
    fs::create_directories(bind_point);
    fs::create_directories(bind_source / "inside");
    if (::mount(bind_source.c_str(), bind_point.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        GTEST_SKIP() << "cannot bind-mount here (" << std::strerror(errno) << "); needs mount rights";
    }
    MountGuard bind_guard(bind_point);
    auto facts = platform::read_entry_link_facts(bind_point);
    ASSERT_TRUE(facts);
    if (!facts->mount) GTEST_SKIP() << "the kernel reports no mount id, and a bind mount keeps the device";
    for (const auto& p : {bind_point, bind_point / "inside"}) {
        auto result = ensure_path_has_no_links(p);
        ASSERT_FALSE(result) << p;
        EXPECT_EQ(result.error().message, kPathContainsLink) << p;
    }
    EXPECT_TRUE(ensure_path_has_no_links(bind_source / "inside"));
}

#endif

}  // namespace
}  // namespace sorrelbay::core
