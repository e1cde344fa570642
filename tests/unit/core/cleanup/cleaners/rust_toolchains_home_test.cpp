/*
 * Checks how resolve_rustup_home picks rustup's store: a non-empty variable is taken exactly as
 * given, even when relative; otherwise the store is ".rustup" under a non-empty home directory,
 * and with neither there is no store.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "core/cleanup/cleaners/rust_toolchains.hpp"

namespace sorrelbay::core::cleanup::cleaners::rust_toolchains {
namespace {

namespace fs = std::filesystem;

TEST(RustupHome, VariableFirstThenTheHomeDirectory) {
    struct Case {
        const char* name;
        std::optional<fs::path> variable;
        std::optional<fs::path> home;
        std::optional<fs::path> expected;
    };
    const fs::path home = fs::path("h") / "user";
    // An empty path in either input acts as if it were absent: an empty variable falls back to
    // home / ".rustup", and an empty home leaves no store at all.
    const Case cases[] = {
        {"variable wins", fs::path("store"), home, fs::path("store")},
        {"a relative variable is kept for the current directory", fs::path("rel") / "store", std::nullopt,
         fs::path("rel") / "store"},
        {"an empty variable counts as unset", fs::path(), home, home / ".rustup"},
        {"unset", std::nullopt, home, home / ".rustup"},
        {"no home directory", std::nullopt, std::nullopt, std::nullopt},
        {"an empty home directory", fs::path(), fs::path(), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve_rustup_home(c.variable, c.home), c.expected) << c.name;
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::cleaners::rust_toolchains
