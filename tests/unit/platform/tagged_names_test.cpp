/*
 * Tests insert_package_reference, which keeps references sorted by kind and then by
 * case-insensitive name, with one entry per name and kind. It also tests has_package_reference,
 * which matches on kind and identifier.
 */
#include "platform/tagged_names.hpp"

#include <gtest/gtest.h>

namespace sorrelbay::platform {
namespace {

// The order is by tag first, so every RegistryEntry reference comes before every Winget one, and
// then by name without regard to case. A name equal apart from case to one already stored under
// the same tag is dropped, and the first spelling is kept.
TEST(TaggedNames, InsertKeepsOneNamePerTagInOrder) {
    constexpr auto kLow = PackageSourceKind::RegistryEntry;
    constexpr auto kHigh = PackageSourceKind::Winget;
    std::vector<PackageReference> names;
    for (const char* name : {"zeta", "Alpha", "beta"}) insert_package_reference(names, {name, kHigh});
    insert_package_reference(names, {"ALPHA", kHigh});  // the same name in another case
    insert_package_reference(names, {"Alpha", kLow});   // another tag
    insert_package_reference(names, {"alph", kHigh});   // a prefix sorts first
    const std::vector<PackageReference> expected{
        {"Alpha", kLow}, {"alph", kHigh}, {"Alpha", kHigh}, {"beta", kHigh}, {"zeta", kHigh}};
    EXPECT_EQ(names, expected);
}

TEST(TaggedNames, PackageReferencesFollowTheSameRule) {
    std::vector<PackageReference> references{{"current-user:Steam App 570", PackageSourceKind::RegistryEntry}};
    insert_package_reference(references, {"570", PackageSourceKind::Steam});
    insert_package_reference(references, {"Git.Git", PackageSourceKind::Winget});
    insert_package_reference(references, {"git.git", PackageSourceKind::Winget});
    ASSERT_EQ(references.size(), 3u);
    // The lower-case "git.git" was dropped, so the Winget entry keeps the spelling inserted first
    // and sorts between the RegistryEntry and Steam entries.
    EXPECT_EQ(references[1].kind, PackageSourceKind::Winget);
    EXPECT_EQ(references[1].package_id, "Git.Git");
    EXPECT_TRUE(has_package_reference(references, PackageSourceKind::Steam, "570"));
    EXPECT_FALSE(has_package_reference(references, PackageSourceKind::Scoop, "570"));
}

}  // namespace
}  // namespace sorrelbay::platform
