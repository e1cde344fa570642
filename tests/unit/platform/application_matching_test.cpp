/*
 * Tests how a package source fact is tied to an installed application record. Identifier text is
 * split at dots into lower-cased parts, with the leading part skipped in these calls and parts too
 * short to count dropped. A record's text matches when, with spaces and punctuation removed, it
 * contains any part. A fact and a record are the same application when name and version agree;
 * otherwise the record can still be a candidate through its name or identifiers, and in these
 * cases a version mismatch rules that out.
 */
#include "platform/application_matching.hpp"

#include <gtest/gtest.h>

namespace sorrelbay::platform {
namespace {

InstalledApplication record(std::string name, std::optional<std::string> version,
                            std::vector<std::string> identifiers = {}) {
    InstalledApplication application;
    application.name = std::move(name);
    application.version = std::move(version);
    application.identifiers = std::move(identifiers);
    return application;
}

PackageSourceFact fact(PackageSourceKind source, std::string identifier, std::string name,
                       std::optional<std::string> version) {
    PackageSourceFact f;
    f.source = source;
    f.identifier = std::move(identifier);
    f.name = std::move(name);
    f.version = std::move(version);
    return f;
}

TEST(ApplicationMatching, SignificantDotParts) {
    EXPECT_EQ(collect_dot_separated_parts("Microsoft.VisualStudioCode.User", 1),
              (std::vector<std::string>{"visualstudiocode", "user"}));
    EXPECT_TRUE(collect_dot_separated_parts("Git.Git", 1).empty());  // "git" is too short
    EXPECT_TRUE(collect_dot_separated_parts("Standalone", 1).empty());
    EXPECT_EQ(collect_dot_separated_parts("Vendor..\xC3\x89t\xC3\xA9s", 1), (std::vector<std::string>{"\xC3\xA9t\xC3\xA9s"}));
    EXPECT_TRUE(normalized_text_contains_any("Microsoft Visual Studio Code (User)", {"visualstudiocode"}));
    // An empty part is contained in any text, while an empty list matches nothing.
    EXPECT_TRUE(normalized_text_contains_any("anything", {""}));
    EXPECT_FALSE(normalized_text_contains_any("anything", {}));
}

TEST(ApplicationMatching, SameApplicationAndWingetCandidate) {
    const auto winget = fact(PackageSourceKind::Winget, "Vendor.CodeEditor.Insiders", "Vendor.CodeEditor.Insiders", "1.2");
    InstalledApplication other_winget_id = record("Vendor.CodeEditor.Insiders", "1.2");
    // The record refers to a different winget package, and the table below still expects it to be
    // a candidate for the fact.
    other_winget_id.package_references = {{"Vendor.Other", PackageSourceKind::Winget}};
    struct Case {
        const char* label;
        PackageSourceFact fact;
        InstalledApplication record;
        bool same;
        bool candidate;
    };
    // In the first case the fact's version is padded and the record's name upper-cased, yet both
    // count as equal.
    const Case cases[] = {
        {"name and version", fact(PackageSourceKind::Winget, "Git.Git", "Git", " 2.44 "), record("GIT", "2.44"), true,
         false},
        {"no version on the record", fact(PackageSourceKind::Steam, "570", "Dota 2", "1"), record("Dota 2", std::nullopt),
         false, false},
        {"another package of the source listed", winget, other_winget_id, false, true},
        {"segment in the record's name", winget, record("Code Editor", "1.2"), false, true},
        {"segment in an identifier", winget, record("Editor", "1.2", {"x", "codeeditor-insiders"}), false, true},
        {"versions differ", winget, record("Code Editor", "1.3"), false, false},
        {"short segments only", fact(PackageSourceKind::Winget, "GoLang.Go", "GoLang.Go", "1"), record("Go", "1"),
         false, false},
    };
    for (const auto& c : cases) {
        // The same pair answers both questions, and no case is both the same application and a
        // candidate.
        EXPECT_EQ(application_records_describe_same_application(c.fact, c.record), c.same) << c.label;
        EXPECT_EQ(match_application_record_candidate(c.fact, c.record), c.candidate) << c.label;
    }
}

}  // namespace
}  // namespace sorrelbay::platform
