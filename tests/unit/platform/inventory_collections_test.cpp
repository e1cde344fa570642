/*
 * Tests the helpers that put inventory data together: dropping blank optional strings, comparing
 * paths after canonicalisation, finding application records that match a package-source fact,
 * returning records in id order, and asking a cancellation check on every call.
 */
#include "platform/inventory_collections.hpp"

#include <gtest/gtest.h>

#include "base/cancellation.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::platform {
namespace {

namespace fs = std::filesystem;

TEST(InventoryCollections, NonEmptyOptionalStringsKeepTheirSpelling) {
    // Null, empty and whitespace-only entries, including the three-byte one, are dropped, while
    // the entries kept keep their surrounding spaces.
    const std::optional<std::string> texts[] = {std::nullopt, "  ", " a ", "", "\xE3\x80\x80", "b"};
    EXPECT_EQ(collect_nonempty_optional_strings(texts), (std::vector<std::string>{" a ", "b"}));
}

TEST(InventoryCollections, SamePathAfterCanonicalize) {
    const test::TempDir temp;
    const fs::path app = temp.path() / "app";
    fs::create_directories(app / "bin");
    fs::create_directories(temp.path() / "other");

    // The ".." is resolved against the real directory before comparing.
    EXPECT_TRUE(same_path_after_canonicalize(app / "bin" / "..", app));
    EXPECT_FALSE(same_path_after_canonicalize(temp.path() / "other", app));
    // Neither exists: compared by their keys alone.
    EXPECT_TRUE(same_path_after_canonicalize(temp.path() / "gone" / "x", temp.path() / "gone" / "x"));
    EXPECT_FALSE(same_path_after_canonicalize(temp.path() / "gone" / "x", temp.path() / "gone" / "y"));
#if !defined(_WIN32)
    // A link to the directory is the same place once canonicalised.
    fs::create_directory_symlink(app, temp.path() / "link");
    EXPECT_TRUE(same_path_after_canonicalize(temp.path() / "link", app));
#endif
}

TEST(InventoryCollections, ApplicationIdsMatchingAWingetFactInIdOrder) {
    PackageSourceFact fact;
    fact.identifier = "Vendor.CodeEditor.Insiders";
    fact.version = "1.2";
    const auto record = [](const char* name, const char* version) {
        InstalledApplication application;
        application.name = name;
        application.version = version;
        return application;
    };
    ApplicationRecordMap records;
    // A record matches when its version equals the fact's after trimming and its name fits the
    // identifier; a different version or name is left out, and the matching ids come back in id
    // order.
    records.emplace("zeta", record("Code Editor", "1.2"));
    records.emplace("alpha", record("Code Editor - Insiders", " 1.2 "));
    records.emplace("other version", record("Code Editor", "1.3"));
    records.emplace("other name", record("Sheet Editor", "1.2"));
    EXPECT_EQ(collect_application_ids_matching(records, fact), (std::vector<std::string>{"alpha", "zeta"}));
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
    // The check returns true only on its second call, so two calls show it is asked every time and
    // not cached; an empty check counts as not cancelled.
    const util::CancellationCheck check = [&] { return ++asked == 2; };
    EXPECT_FALSE(util::is_cancellation_requested(check));
    EXPECT_TRUE(util::is_cancellation_requested(check));
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(util::is_cancellation_requested(util::CancellationCheck{}));
}

}  // namespace
}  // namespace sorrelbay::platform
