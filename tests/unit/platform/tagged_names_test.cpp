#include "platform/tagged_names.hpp"

#include <gtest/gtest.h>

namespace sorrelbay::platform {
namespace {

TEST(TaggedNames, InsertKeepsOneNamePerTagInOrder) {
    std::vector<TaggedName> names;
    for (const char* name : {"zeta", "Alpha", "beta"}) insert_tagged_name(names, {name, 1});
    insert_tagged_name(names, {"ALPHA", 1});  // the same name in another case
    insert_tagged_name(names, {"Alpha", 0});  // another tag
    insert_tagged_name(names, {"alph", 1});   // a prefix sorts first
    const std::vector<TaggedName> expected{{"Alpha", 0}, {"alph", 1}, {"Alpha", 1}, {"beta", 1}, {"zeta", 1}};
    EXPECT_EQ(names, expected);
}

TEST(TaggedNames, PackageReferencesFollowTheSameRule) {
    std::vector<PackageReference> references{{"current-user:Steam App 570", PackageSourceKind::RegistryEntry}};
    insert_package_reference(references, {"570", PackageSourceKind::Steam});
    insert_package_reference(references, {"Git.Git", PackageSourceKind::Winget});
    insert_package_reference(references, {"git.git", PackageSourceKind::Winget});
    ASSERT_EQ(references.size(), 3u);
    EXPECT_EQ(references[1].kind, PackageSourceKind::Winget);
    EXPECT_EQ(references[1].package_id, "Git.Git");
    EXPECT_TRUE(has_package_reference(references, PackageSourceKind::Steam, "570"));
    EXPECT_FALSE(has_package_reference(references, PackageSourceKind::Scoop, "570"));
}

}  // namespace
}  // namespace sorrelbay::platform
