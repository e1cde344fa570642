// The matcher's view of an entry, shared by the scan and the apply so both judge an entry alike.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>

#include "core/cleanup/requests/rule_entry_ownership.hpp"

namespace sorrelbay::core::cleanup {
namespace {

TEST(MatcherFacts, MissingAndFarFutureTimesNeverLookOld) {
    const auto now = std::chrono::system_clock::now();
    platform::EntryFacts facts;
    facts.size = 7;
    // Without a modification time an entry counts as modified now: no age test takes it for old.
    const auto missing = matcher_facts_of(facts);
    EXPECT_EQ(missing.size, 7U);
    EXPECT_GE(missing.last_write, now);
    // A time beyond what the clock can hold is held back, never wrapped into the past.
    facts.modified_unix_ms = std::numeric_limits<std::uint64_t>::max();
    EXPECT_GT(matcher_facts_of(facts).last_write, now);
    facts.modified_unix_ms = 1'000;
    EXPECT_EQ(matcher_facts_of(facts).last_write, std::chrono::system_clock::time_point(std::chrono::seconds(1)));
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
