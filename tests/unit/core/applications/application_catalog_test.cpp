// The catalog build and its lookups: normalised keys, versions, tools, executable name keys and
// the icon lookups with their quality and ambiguity rules.

#include "core/applications/application_catalog.hpp"

#include <gtest/gtest.h>

#include "core/applications/running_process_index.hpp"
#include "platform/facade_paths.hpp"

namespace sorrelbay::core::applications {
namespace {

// Builds a minimal application whose id is "test:" plus its name, with optional identifiers and
// version.
InstalledApplication app(std::string name, std::vector<std::string> identifiers = {},
                         std::optional<std::string> version = std::nullopt) {
    InstalledApplication a;
    // The id is built from name before name is moved out on the next line; if the two lines were
    // swapped, the id would read from a moved-from string.
    a.application_id = "test:" + name;
    a.name = std::move(name);
    a.identifiers = std::move(identifiers);
    a.version = std::move(version);
    return a;
}

DeveloperTool tool(std::string name, std::string path) {
    DeveloperTool t;
    t.name = std::move(name);
    t.executable.path = std::move(path);
    return t;
}

// Identifiers and file systems are trimmed and lowercased, and so are capabilities. Every
// application name also counts as an identifier. Versions are grouped per identifier without
// duplicates.
TEST(ApplicationCatalog, BuildNormalisesIdentifiersAndKeepsDistinctVersions) {
    PlatformApplicationInventory inventory;
    inventory.applications = {app("Docker Desktop", {" Docker.DockerDesktop "}, "4.30"),
                              app("Git A", {"git"}, "2.44"), app("Git B", {"GIT"}, "2.44"),
                              app("Git C", {"git"}, "2.45"), app("No Version", {"plain"})};
    inventory.applications_complete = true;
    inventory.file_systems = {" NTFS"};
    inventory.capabilities = {"Windows-Search"};
    inventory.system_version = " 10.0.22631 ";
    // With true as the second argument, this build reports system_complete. tools_complete still
    // comes out false because the inventory never set it.
    const ApplicationInventory catalog = build_application_catalog(inventory, true);

    EXPECT_EQ(catalog.application_count, 5u);
    ASSERT_EQ(catalog.applications.size(), 5u);
    EXPECT_EQ(catalog.applications[0].name, "Docker Desktop");
    EXPECT_TRUE(catalog.identifiers.contains("docker.dockerdesktop"));
    EXPECT_TRUE(catalog.identifiers.contains("docker desktop"));  // the name is an identifier too
    EXPECT_TRUE(catalog.identifiers.contains("plain"));
    // Lookups normalise the asked values the same way, so upper case or surrounding tabs and
    // newlines still match. It is enough for one asked value in the list to match.
    for (const std::vector<std::string>& asked : {std::vector<std::string>{"DOCKER.DOCKERDESKTOP"},
                                                 std::vector<std::string>{"x", "\tdocker.dockerdesktop\n"}}) {
        EXPECT_TRUE(catalog_contains_any_identifier(catalog, asked));
    }
    EXPECT_FALSE(catalog_contains_any_identifier(catalog, std::vector<std::string>{}));
    // Matching is by whole key only: "docker" is not a prefix match for "docker.dockerdesktop".
    EXPECT_FALSE(catalog_contains_any_identifier(catalog, std::vector<std::string>{"docker"}));

    // "git" comes from three applications: the two 2.44 entries collapse into one, and 2.45
    // follows, giving {"2.44", "2.45"}.
    EXPECT_EQ(catalog.versions_by_identifier.at("git"), (std::vector<std::string>{"2.44", "2.45"}));
    EXPECT_EQ(catalog.versions_by_identifier.at("git a"), (std::vector<std::string>{"2.44"}));
    // An application with no version adds no entry to versions_by_identifier, even though its
    // identifier is known.
    EXPECT_FALSE(catalog.versions_by_identifier.contains("plain"));
    EXPECT_TRUE(catalog.file_systems.contains("ntfs"));
    EXPECT_TRUE(catalog.capabilities.contains("windows-search"));
    // The system version is the one field copied without trimming.
    EXPECT_EQ(catalog.system_version, " 10.0.22631 ");  // kept as given
    EXPECT_TRUE(catalog.applications_complete);
    EXPECT_FALSE(catalog.tools_complete);
    EXPECT_TRUE(catalog.system_complete);
}

TEST(ApplicationCatalog, EmptyCatalogKnowsNothing) {
    const ApplicationInventory catalog = empty_application_catalog();
    EXPECT_EQ(catalog.application_count, 0u);
    EXPECT_FALSE(catalog.system_complete);
    EXPECT_FALSE(catalog.applications_complete || catalog.tools_complete || catalog.file_systems_complete ||
                 catalog.capabilities_complete);
    EXPECT_TRUE(catalog.system_version.empty());
}

// Tool names are normalised, so "Node.exe" and "node.exe" become the same key, leaving two names.
TEST(ApplicationCatalog, ToolLookupByNormalisedName) {
    PlatformApplicationInventory inventory;
    inventory.tools = {tool("conda.exe", "/bin/conda"), tool("Node.exe", "/first/node"),
                       tool("node.exe", "/second/node")};
    const ApplicationInventory catalog = build_application_catalog(std::move(inventory), true);

    EXPECT_EQ(catalog.tool_names.size(), 2u);
    const auto conda = find_tool_executable(catalog, std::vector<std::string_view>{"conda", "conda.exe"});
    ASSERT_TRUE(conda);
    EXPECT_EQ(conda->path, std::filesystem::path("/bin/conda"));
    const auto node = find_tool_executable(catalog, std::vector<std::string_view>{" NODE.EXE "});
    ASSERT_TRUE(node);
    // When two tools share a normalised name, the one listed later replaces the earlier one.
    EXPECT_EQ(node->path, std::filesystem::path("/second/node"));  // the later one wins
    EXPECT_FALSE(find_tool_executable(catalog, std::vector<std::string_view>{}));
    // Tool lookup does not strip the extension, so "node" misses the "node.exe" key.
    EXPECT_FALSE(find_tool_executable(catalog, std::vector<std::string_view>{"node"}));
}

// The catalog vouches that a tool is absent only under three conditions: the tool search was
// complete, the system was complete, and every asked name was among the names searched.
TEST(ApplicationCatalog, AbsenceOnlyOfToolsTheSearchLookedFor) {
    PlatformApplicationInventory inventory;
    inventory.tools = {tool("node.exe", "/bin/node")};
    inventory.tools_complete = true;
    inventory.tool_names_searched = {"Node.exe", "go.exe"};
    const ApplicationInventory catalog = build_application_catalog(inventory, true);
    const std::vector<std::string> go{" GO.EXE "};
    const std::vector<std::string> go_and_uv{"go.exe", "uv.exe"};
    EXPECT_TRUE(catalog_vouches_tools_absent(catalog, go));
    EXPECT_FALSE(catalog_vouches_tools_absent(catalog, go_and_uv));  // uv.exe was never looked for

    ApplicationInventory stale = catalog;
    stale.system_complete = false;
    // A copy whose system_complete is cleared no longer vouches for anything.
    EXPECT_FALSE(catalog_vouches_tools_absent(stale, go));
    inventory.tools_complete = false;
    // With tools_complete false, absence is not vouched for even when go.exe was searched.
    EXPECT_FALSE(catalog_vouches_tools_absent(build_application_catalog(inventory, true), go));
}

// The key is the last path component after either separator, trimmed and lowercased, including
// non-ASCII letters. A second key without a trailing .exe or .app is added when that suffix is
// present.
TEST(ApplicationCatalog, ExecutableNameKeys) {
    struct Case {
        const char* text;
        std::vector<std::string> keys;
    };
    // Edge cases: a trailing separator leaves only the empty key, ".exe" alone yields ".exe" and
    // an empty stem, and a name with no suffix such as "python" yields a single key.
    const Case cases[] = {
        {"C:\\Program Files\\App\\Tool.EXE", {"tool.exe", "tool"}},
        {"Notes.app", {"notes.app", "notes"}},
        {"/Applications/Foo.app", {"foo.app", "foo"}},
        {"C:/Tools/", {""}},
        {" Docker Desktop.exe ", {"docker desktop.exe", "docker desktop"}},
        {"python", {"python"}},
        {"ΣΟΦΙΑ.exe", {"σοφια.exe", "σοφια"}},
        {".exe", {".exe", ""}},
        {"", {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(executable_name_keys(c.text), c.keys) << c.text;
}

InstalledApplication with_icon(InstalledApplication a, std::string icon) {
    a.icon_path = std::filesystem::path(icon);
    return a;
}

// The icon lookup by executable name tries recorded executables first. It then tries the
// application name and then the last component of the install location. When several matches
// disagree on the icon, no icon is returned.
TEST(ApplicationCatalog, IconByExecutableName) {
    auto one = with_icon(app("One"), "one.ico");
    one.executables = {"C:\\One\\app.exe"};
    auto two = with_icon(app("Two"), "two.ico");
    two.executables = {"D:/Two/App.exe"};
    auto same = with_icon(app("Same"), "one.ico");
    same.executables = {"E:\\app.exe"};
    auto by_name = with_icon(app("Slack"), "slack.ico");
    auto by_location = with_icon(app("Something"), "code.ico");
    by_location.install_location = std::filesystem::path("C:/Programs/Code");
    auto no_icon = app("Quiet");
    no_icon.executables = {"quiet.exe"};

    using V = std::vector<InstalledApplication>;
    // Both "app.exe" entries match but carry different icons, so the answer is torn and empty.
    EXPECT_FALSE(find_application_by_executable_name(V{one, two}, "app.exe"));
    // "APP" matches through the stem key, and two matches that agree on one icon still give that
    // icon.
    EXPECT_EQ(find_application_by_executable_name(V{one, same}, "APP"), std::filesystem::path("one.ico"));
    // An executable match beats a name match, whatever the order.
    auto named_app = with_icon(app("app"), "named.ico");
    EXPECT_EQ(find_application_by_executable_name(V{named_app, one}, "app.exe"), std::filesystem::path("one.ico"));
    // With no executables recorded, the stem "slack" meets the application name "Slack".
    EXPECT_EQ(find_application_by_executable_name(V{by_name}, "slack.exe"), std::filesystem::path("slack.ico"));
    // "Code.exe" meets the last component of the install location.
    EXPECT_EQ(find_application_by_executable_name(V{by_location}, "Code.exe"), std::filesystem::path("code.ico"));
    // A match whose application has no icon gives no answer.
    EXPECT_FALSE(find_application_by_executable_name(V{no_icon}, "quiet.exe"));
    EXPECT_FALSE(find_application_by_executable_name(V{one}, "other.exe"));
}

TEST(ApplicationCatalog, IconByIdentifier) {
    auto by_key = with_icon(app("Other"), "key.ico");
    by_key.source_key = "Vendor.Tool";
    auto by_name = with_icon(app("vendor.tool"), "name.ico");
    auto by_identifier = with_icon(app("Third", {"VENDOR.TOOL"}), "id.ico");
    auto twin = with_icon(app("Fourth", {"vendor.tool"}), "twin.ico");
    using V = std::vector<InstalledApplication>;
    const std::vector<std::string> asked{" vendor.tool "};
    EXPECT_EQ(find_application_by_identifier(V{by_name, by_key}, asked), std::filesystem::path("key.ico"));
    EXPECT_EQ(find_application_by_identifier(V{by_name, by_identifier}, asked), std::filesystem::path("id.ico"));
    EXPECT_FALSE(find_application_by_identifier(V{by_identifier, twin}, asked));
    EXPECT_EQ(find_application_by_identifier(V{by_name}, asked), std::filesystem::path("name.ico"));
    EXPECT_FALSE(find_application_by_identifier(V{by_name}, std::vector<std::string>{}));
}

// Two executables with the same file name in different places; only the first of them runs.
struct RunningCode {
#if defined(_WIN32)
    std::filesystem::path image = "C:\\Apps\\Code\\Code.exe";
    std::filesystem::path other = "C:\\Apps\\Other\\Code.exe";
#else
    std::filesystem::path image = "/opt/apps/code/Code";
    std::filesystem::path other = "/opt/apps/other/Code";
#endif
    // The snapshot holds one process, named "Code", whose image path is image; other is never
    // running.
    RunningProcessIndex index = build_running_process_index(platform::ProcessSnapshot{{{"Code", image}}});
};

TEST(ApplicationCatalog, IconByRunningImagePath) {
    const RunningCode code;
    const auto& [image, other, index] = code;

    auto running = with_icon(app("Code"), "code.ico");
    running.executables = {image};
    auto elsewhere = with_icon(app("Code Copy"), "copy.ico");
    elsewhere.executables = {other};
    auto same_icon = with_icon(app("Code Twin"), "code.ico");
    same_icon.executables = {image};
    auto differing = with_icon(app("Code Other"), "other.ico");
    differing.executables = {image};
    using V = std::vector<InstalledApplication>;
    // The application whose executable equals the running image path wins over one with the same
    // file name elsewhere. The process name is compared case-insensitively.
    EXPECT_EQ(find_application_by_path(V{elsewhere, running}, "code", index), std::filesystem::path("code.ico"));
    // Two applications at the running path are accepted when they share an icon.
    EXPECT_EQ(find_application_by_path(V{running, same_icon}, "Code", index), std::filesystem::path("code.ico"));
    // Two applications at the running path with different icons leave the answer torn.
    EXPECT_FALSE(find_application_by_path(V{running, differing}, "Code", index));
    EXPECT_FALSE(find_application_by_path(V{running}, "slack", index));  // the file name must meet the process name
    // A file name that matches but sits at a path that isn't running gives nothing.
    EXPECT_FALSE(find_application_by_path(V{elsewhere}, "Code", index));
}

// The icon of a running process: its image path first (only with an index), then its executable
// name, then the identifiers; a later step runs only when the earlier ones answered nothing.
TEST(ApplicationCatalog, IconLookupOrder) {
    const RunningCode code;
    const auto& [image, other, index] = code;

    PlatformApplicationInventory inventory;
    auto running = with_icon(app("Code"), "code.ico");
    running.executables = {image};
    // Both Code applications end in a file named Code, so the name lookup sees two different
    // icons.
    auto elsewhere = with_icon(app("Code Copy"), "copy.ico");  // same file name: the name lookup is torn
    elsewhere.executables = {other};
    auto hinted = with_icon(app("Hinted", {"vendor.hint"}), "hint.ico");
    inventory.applications = {elsewhere, running, hinted};
    const ApplicationInventory catalog = build_application_catalog(inventory, true);

    const std::vector<std::string> none;
    const std::vector<std::string> hint{"Vendor.Hint"};
    // The identifiers are held by pointer to the named vectors. A null index skips the image-path
    // step.
    struct Case {
        std::string_view process;
        const std::vector<std::string>* identifiers;
        const RunningProcessIndex* index;
        std::optional<std::filesystem::path> expected;
    };
    // Traced: with the index, "Code" resolves by path to code.ico, and the hint is never
    // consulted. Without the index, the torn name lookup gives nothing, so only the hint can
    // answer. "slack" matches no path and no name, leaving the hint as the only source.
    const Case cases[] = {
        {"Code", &none, &index, std::filesystem::path("code.ico")},
        {"Code", &hint, &index, std::filesystem::path("code.ico")},
        {"Code", &none, nullptr, std::nullopt},
        {"Code", &hint, nullptr, std::filesystem::path("hint.ico")},
        {"slack", &hint, &index, std::filesystem::path("hint.ico")},
        {"slack", &none, &index, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find_application_icon(catalog, c.process, *c.identifiers, c.index), c.expected)
            << c.process << " hints=" << c.identifiers->size() << " index=" << (c.index != nullptr);
    }
    // An empty catalog has no applications, so every step comes up empty.
    EXPECT_FALSE(find_application_icon(empty_application_catalog(), "Code", hint, &index));
}

}  // namespace
}  // namespace sorrelbay::core::applications
