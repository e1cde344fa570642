/*
 * Tests walk_registry_subkey_names and walk_registry_subkeys, which call an enumerator with
 * increasing indices until it answers kRegistryNoMoreItems and convert each UTF-16 name to UTF-8.
 * Names that cannot be converted and failing statuses are passed over, and only
 * kRegistryFailuresInARow consecutive failures end a walk, marked incomplete. The callback form
 * hands each name in both encodings and each skipped status to the caller.
 */
#include "platform/registry_subkey_walk.hpp"

#include <gtest/gtest.h>

#include <variant>

namespace sorrelbay::platform {
namespace {

// A failing status that the script hands back in place of a name.
constexpr std::uint32_t kKeyDeleted = 1018;

// Answers from a script: a name, or a status code, per index; past the end "no more items".
RegistrySubkeyEnumerator scripted(std::vector<std::variant<std::u16string, std::uint32_t>> answers, int& calls) {
    // The script is moved into the lambda, while calls is captured by reference so a test can
    // count enumerator calls; a returned 0 means `name` was filled.
    return [answers = std::move(answers), &calls](std::uint32_t index, std::u16string& name) -> std::uint32_t {
        ++calls;
        if (index >= answers.size()) return kRegistryNoMoreItems;
        if (const auto* code = std::get_if<std::uint32_t>(&answers[index])) return *code;
        name = std::get<std::u16string>(answers[index]);
        return 0;
    };
}

TEST(RegistrySubkeyWalk, EnumerationOrderWithUnreadableNamesSkipped) {
    int calls = 0;
    // The kRegistryMoreData answer and the lone low surrogate 0xDC00 are both dropped; the rest
    // keep enumeration order, unsorted, and é becomes the UTF-8 bytes C3 A9.
    const auto walk = walk_registry_subkey_names(
        scripted({u"b", kRegistryMoreData, std::u16string(1, char16_t(0xDC00)), u"A", u"\u00e9"}, calls));
    EXPECT_TRUE(walk.complete);
    EXPECT_EQ(walk.names, (std::vector<std::string>{"b", "A", "\xC3\xA9"}));

    // An empty script answers "no more items" at index 0, which counts as a complete walk with no
    // names.
    const auto empty = walk_registry_subkey_names(scripted({}, calls));
    EXPECT_TRUE(empty.complete);
    EXPECT_TRUE(empty.names.empty());
}

// A subkey that fails to enumerate is passed over like an unreadable name; only a registry that
// keeps failing ends the walk, incomplete.
TEST(RegistrySubkeyWalk, AFailedSubkeyIsSkippedAndOnlyEndlessFailuresEndTheWalk) {
    int calls = 0;
    std::vector<std::uint32_t> skipped;
    std::vector<std::string> names;
    // The name callback gets the UTF-16 name and its UTF-8 text; the skip callback gets each
    // failing status in order.
    const bool complete = walk_registry_subkeys(
        scripted({u"a", kKeyDeleted, u"b", kRegistryMoreData, u"c"}, calls),
        [&](std::u16string_view, std::string text) { names.push_back(std::move(text)); },
        [&](std::uint32_t status) { skipped.push_back(status); });
    EXPECT_TRUE(complete);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(skipped, (std::vector<std::uint32_t>{kKeyDeleted, kRegistryMoreData}));

    for (const std::uint32_t status : {kKeyDeleted, kRegistryMoreData}) {
        calls = 0;
        const RegistrySubkeyEnumerator failing = [&](std::uint32_t, std::u16string&) -> std::uint32_t {
            ++calls;
            return status;
        };
        // An enumerator that always fails is called exactly kRegistryFailuresInARow times before
        // the walk gives up.
        const auto walk = walk_registry_subkey_names(failing);
        EXPECT_FALSE(walk.complete);
        EXPECT_TRUE(walk.names.empty());
        EXPECT_EQ(calls, static_cast<int>(kRegistryFailuresInARow));
    }

    // Failures that are not in a row never end it.
    std::vector<std::variant<std::u16string, std::uint32_t>> answers;
    // Failures at even indices and names at odd ones never make two failures in a row, so integer
    // division of the entry count by two gives the names kept.
    for (std::uint32_t i = 0; i < 3 * kRegistryFailuresInARow; ++i) {
        if (i % 2 == 0) {
            answers.emplace_back(kKeyDeleted);
        } else {
            answers.emplace_back(u"k");
        }
    }
    const auto alternating = walk_registry_subkey_names(scripted(std::move(answers), calls));
    EXPECT_TRUE(alternating.complete);
    EXPECT_EQ(alternating.names.size(), 3u * kRegistryFailuresInARow / 2);
}

}  // namespace
}  // namespace sorrelbay::platform
