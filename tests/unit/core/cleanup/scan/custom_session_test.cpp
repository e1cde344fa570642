/*
 * Tests the store of custom cleanup sessions. publish takes the requested rules, the active rules,
 * whether standard rules are included, exclusion paths and a recorded-directory map, and returns a
 * scan identifier counted from 1 or an error. sessions() lists at most the eight newest, newest
 * first, each with a shared pointer to its recorded map. After mark_poisoned, both calls fail from
 * then on. The process-wide store, reached through publish_custom_session and
 * custom_session_store(), is shared between tests, so only relative identifiers are checked there.
 */
#include "core/cleanup/scan/custom_session.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/log_capture.hpp"

namespace sorrelbay::core::cleanup {
namespace {

// Rules are compared by value later, so two calls with the same id and directories give equal
// rules.
CustomCleanupRule rule(std::string id, std::vector<std::string> directories = {"/data/cache"}) {
    CustomCleanupRule r;
    r.identifier = std::move(id);
    r.name = "Rule";
    r.directories = std::move(directories);
    r.filename_patterns = {"*.log"};
    return r;
}

// Records a failed expectation and returns 0 if publication fails, so the identifier comparisons
// still report a mismatch.
std::uint64_t publish_plain(CustomSessionStore& store) {
    auto id = store.publish({rule("a")}, {rule("a")}, true, {}, {});
    EXPECT_TRUE(id);
    return id ? *id : 0;
}

TEST(CustomSessionStore, IdentifiersCountFromOneAndTheEightNewestStay) {
    CustomSessionStore store;
    EXPECT_EQ(publish_plain(store), 1u);
    EXPECT_EQ(publish_plain(store), 2u);
    // Together with the two calls above, this makes nine publications. Identifier 1 drops out and
    // 2 through 9 remain, listed newest first.
    for (int i = 0; i < 7; ++i) publish_plain(store);
    auto sessions = store.sessions();
    ASSERT_TRUE(sessions);
    std::vector<std::uint64_t> ids;
    for (const auto& s : *sessions) ids.push_back(s.scan_id);
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{9, 8, 7, 6, 5, 4, 3, 2}));
}

TEST(CustomSessionStore, KeepsWhatTheScanUsedAndLogsTheCounts) {
    test::LogCapture capture("sorrelbay_core::cleanup::custom_session=info");
    CustomSessionStore store;
    RecordedDirectoryMap recorded;
    // Three directories for one rule and four for the other make the empty_directory_count=7 in
    // the published log line.
    for (int i = 0; i < 3; ++i) recorded["custom.a"]["/d/a" + std::to_string(i)] = {1, static_cast<std::uint64_t>(i)};
    for (int i = 0; i < 4; ++i) recorded["custom.b"]["/d/b" + std::to_string(i)] = {2, static_cast<std::uint64_t>(i)};
    // Every requested rule was dropped: the session is still published, with no active rule.
    auto id = store.publish({rule("a"), rule("b")}, {}, false, {"/keep"}, recorded);
    ASSERT_TRUE(id);
    EXPECT_EQ(capture.matching({"custom_cleanup_session_published scan_id=1 rule_count=2 include_standard_rules=false "
                                "empty_directory_count=7"})
                  .size(),
              1u);
    auto sessions = store.sessions();
    ASSERT_TRUE(sessions);
    ASSERT_EQ(sessions->size(), 1u);
    const CustomCleanupSession& s = sessions->front();
    EXPECT_EQ(s.requested_rules, (std::vector<CustomCleanupRule>{rule("a"), rule("b")}));
    EXPECT_TRUE(s.active_rules.empty());
    EXPECT_FALSE(s.include_standard_rules);
    EXPECT_EQ(s.exclusion_paths, std::vector<std::string>{"/keep"});
    ASSERT_NE(s.recorded_directories, nullptr);
    EXPECT_EQ(*s.recorded_directories, recorded);
}

TEST(CustomSessionStore, RecordedMapOutlivesTheSessionWhileSomeoneHoldsIt) {
    CustomSessionStore store;
    RecordedDirectoryMap recorded;
    recorded["custom.a"]["/d/x"] = {7, 8};
    ASSERT_TRUE(store.publish({rule("a")}, {rule("a")}, true, {}, recorded));
    // A copy of the shared pointer taken before the session is evicted.
    std::shared_ptr<const RecordedDirectoryMap> held = store.sessions()->front().recorded_directories;
    // Eight more publications make nine. Session 1 leaves the store, and the oldest kept, listed
    // last, is 2.
    for (int i = 0; i < 8; ++i) publish_plain(store);  // the first session is released
    EXPECT_EQ(store.sessions()->back().scan_id, 2u);
    // The held map still compares equal after its session is gone, because the shared ownership
    // keeps it alive.
    EXPECT_EQ(*held, recorded);
}

TEST(CustomSessionStore, PoisonedStoreRefusesEveryLaterPublication) {
    CustomSessionStore store;
    EXPECT_EQ(publish_plain(store), 1u);
    store.mark_poisoned();
    // The refusal is repeated to show that poisoning lasts, with the same error each time.
    for (int i = 0; i < 2; ++i) {
        auto id = store.publish({rule("a")}, {}, true, {}, {});
        ASSERT_FALSE(id);
        EXPECT_EQ(id.error(), kCustomSessionUnavailable);
    }
    ASSERT_FALSE(store.sessions());
}

TEST(CustomSessionStore, ConcurrentPublicationsGetDistinctIdentifiers) {
    CustomSessionStore store;
    std::vector<std::uint64_t> ids(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < ids.size(); ++t) {
        // The result is dereferenced without a check, so this relies on every concurrent
        // publication succeeding.
        threads.emplace_back([&, t] { ids[t] = *store.publish({rule("a")}, {}, true, {}, {}); });
    }
    for (auto& th : threads) th.join();
    std::sort(ids.begin(), ids.end());
    // After sorting, the identifiers are exactly 1 to 8 with no duplicate or gap. Eight sessions
    // also fit within the retention limit, so none is dropped.
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(store.sessions()->size(), 8u);
}

TEST(CustomSessionStore, ProcessWideStoreHandsOutIncreasingIdentifiers) {
    auto first = publish_custom_session({rule("a")}, {}, true, {}, {});
    auto second = publish_custom_session({rule("a")}, {}, true, {}, {});
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first + 1);
    // The newest session is listed first, so the front holds the second identifier.
    EXPECT_EQ(custom_session_store().sessions()->front().scan_id, *second);
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
