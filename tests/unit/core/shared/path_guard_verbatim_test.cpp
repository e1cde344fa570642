#include <gtest/gtest.h>

#include <filesystem>

#include "core/shared/path_guard.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::core {
namespace {

namespace fs = std::filesystem;

// A canonical path comes back in verbatim form on windows; checking it again must check that very
// path, not one joined to the current directory.
TEST(PathGuardCanonicalForms, CanonicalPathPassesTheGuardAgain) {
    test::TempDir dir;
    fs::create_directories(dir.path() / "project" / "target");
    auto canonical = resolve_link_free_path(dir.path() / "project");
    ASSERT_TRUE(canonical) << canonical.error().message;
    auto again = ensure_path_has_no_links(*canonical / "target");
    EXPECT_TRUE(again) << again.error().message;
    auto resolved = resolve_link_free_path(*canonical / "target");
    EXPECT_TRUE(resolved) << resolved.error().message;
}

}  // namespace
}  // namespace sorrelbay::core
