#include "platform/registry_subkey_walk.hpp"

#include <gtest/gtest.h>

#include <variant>

namespace sorrelbay::platform {
namespace {

constexpr std::uint32_t kKeyDeleted = 1018;

// Answers from a script: a name, or a status code, per index; past the end "no more items".
RegistrySubkeyEnumerator scripted(std::vector<std::variant<std::u16string, std::uint32_t>> answers, int& calls) {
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
    const auto walk = walk_registry_subkey_names(
        scripted({u"b", kRegistryMoreData, std::u16string(1, char16_t(0xDC00)), u"A", u"\u00e9"}, calls));
    EXPECT_TRUE(walk.complete);
    EXPECT_EQ(walk.names, (std::vector<std::string>{"b", "A", "\xC3\xA9"}));

    const auto empty = walk_registry_subkey_names(scripted({}, calls));
    EXPECT_TRUE(empty.complete);
    EXPECT_TRUE(empty.names.empty());
}

TEST(RegistrySubkeyWalk, AFailingRegistryEndsTheWalkAtOnce) {
    int calls = 0;
    const RegistrySubkeyEnumerator deleted = [&](std::uint32_t, std::u16string&) -> std::uint32_t {
        ++calls;
        return kKeyDeleted;
    };
    const auto walk = walk_registry_subkey_names(deleted);
    EXPECT_FALSE(walk.complete);
    EXPECT_TRUE(walk.names.empty());
    EXPECT_EQ(calls, 1);

    calls = 0;
    const RegistrySubkeyEnumerator endless = [&](std::uint32_t, std::u16string&) -> std::uint32_t {
        ++calls;
        return kRegistryMoreData;
    };
    EXPECT_FALSE(walk_registry_subkey_names(endless).complete);
    EXPECT_EQ(calls, static_cast<int>(kRegistrySubkeyWalkLimit));
}

}  // namespace
}  // namespace sorrelbay::platform
