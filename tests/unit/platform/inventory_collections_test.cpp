#include "platform/inventory_collections.hpp"

#include <gtest/gtest.h>

#include "base/cancellation.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::platform {
namespace {

namespace fs = std::filesystem;

TEST(InventoryCollections, NonEmptyOptionalStringsKeepTheirSpelling) {
    const std::optional<std::string> texts[] = {std::nullopt, "  ", " a ", "", "\xE3\x80\x80", "b"};
    EXPECT_EQ(collect_nonempty_optional_strings(texts), (std::vector<std::string>{" a ", "b"}));
}

InstalledApplication record(std::optional<fs::path> install_location, std::vector<fs::path> executables = {}) {
    InstalledApplication out;
    out.install_location = std::move(install_location);
    out.executables = std::move(executables);
    return out;
}

TEST(InventoryCollections, ApplicationIdsAtAPathInIdOrder) {
    const test::TempDir temp;
    const fs::path app = temp.path() / "app";
    fs::create_directories(app / "bin");
    fs::create_directories(temp.path() / "other");

    ApplicationRecordMap records;
    records.emplace("zeta", record(app));
    records.emplace("alpha", record(std::nullopt, {temp.path() / "other", app / "bin" / ".."}));
    records.emplace("mid", record(temp.path() / "other"));
    records.emplace("none", record(std::nullopt));
#if !defined(_WIN32)
    // A link to the directory is the same place once canonicalised.
    fs::create_directory_symlink(app, temp.path() / "link");
    records.emplace("linked", record(temp.path() / "link"));
    // A listed path that is not valid text is passed over.
    records.emplace("bytes", record(std::nullopt, {fs::path(temp.path().native() + "/app/\xFF/..")}));
#endif
    const std::vector<std::string> ids = collect_application_ids_at_path(records, app);
#if defined(_WIN32)
    EXPECT_EQ(ids, (std::vector<std::string>{"alpha", "zeta"}));
#else
    EXPECT_EQ(ids, (std::vector<std::string>{"alpha", "linked", "zeta"}));
#endif
}

TEST(InventoryCollections, RecordsInIdOrderAndCancellationAskedEachTime) {
    ApplicationRecordMap records;
    for (const char* id : {"c", "a", "b"}) {
        InstalledApplication application;
        application.application_id = id;
        records.emplace(id, application);
    }
    const std::vector<InstalledApplication> collected = collect_application_records(std::move(records));
    ASSERT_EQ(collected.size(), 3u);
    EXPECT_EQ(collected[0].application_id, "a");
    EXPECT_EQ(collected[2].application_id, "c");

    int asked = 0;
    const util::CancellationCheck check = [&] { return ++asked == 2; };
    EXPECT_FALSE(util::is_cancellation_requested(check));
    EXPECT_TRUE(util::is_cancellation_requested(check));
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(util::is_cancellation_requested(util::CancellationCheck{}));
}

}  // namespace
}  // namespace sorrelbay::platform
