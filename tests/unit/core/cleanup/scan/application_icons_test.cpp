// The scan's icons: one request per running process over all rows, hinted by the rules that list
// it, resolved against the catalog in request order; nothing shown that the catalog does not hold.

#include "core/cleanup/scan/application_icons.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace sorrelbay::core::cleanup {
namespace {

using applications::InstalledApplication;

InstalledApplication application(std::string name, std::optional<std::string> icon) {
    InstalledApplication a;
    a.application_id = "test:" + name;
    a.name = std::move(name);
    if (icon) a.icon_path = std::filesystem::path(*icon);
    return a;
}

RuleScanResult row(std::string rule_id, std::vector<std::string> running) {
    RuleScanResult r;
    r.rule_id = std::move(rule_id);
    r.running_processes = std::move(running);
    return r;
}

std::vector<std::pair<std::string, std::string>> pairs(const std::vector<ApplicationIcon>& icons) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& icon : icons) out.emplace_back(icon.process_name, icon.icon_path);
    return out;
}

#if defined(_WIN32)
// The icon path is shown in its display form: without the verbatim prefix.
constexpr const char* kEditorIcon = "\\\\?\\C:\\Icons\\editor.ico";
constexpr const char* kEditorIconShown = "C:\\Icons\\editor.ico";
constexpr const char* kSlackIcon = "C:\\Icons\\slack.ico";
#else
constexpr const char* kEditorIcon = "/icons/editor.ico";
constexpr const char* kEditorIconShown = "/icons/editor.ico";
constexpr const char* kSlackIcon = "/icons/slack.ico";
#endif

TEST(ApplicationIcons, OneRequestPerProcessWithTheHintsOfEveryRuleInRequestOrder) {
    // Known only by an identifier that the second rule names: the request of "Code.exe" must carry
    // the hints of both rows that list it, whatever the spelling.
    auto by_hint = application("Editor", kEditorIcon);
    by_hint.identifiers = {"vendor.editor"};
    auto slack = application("Slack", kSlackIcon);
    auto quiet = application("Quiet", std::nullopt);  // no icon: never matches
    applications::PlatformApplicationInventory inventory;
    inventory.applications = {quiet, by_hint, slack};
    const auto catalog = applications::build_application_catalog(inventory, true);

    const std::vector<RuleScanResult> rows{
        row("app.one", {"Quiet", "Code.exe", "Slack"}),
        row("app.two", {"CODE.EXE"}),
        row("special.cleaner", {"Ghost"}),  // no entry in the name map: no hints
    };
    const RuleNameMap names{{"app.one", {"vendor.one"}}, {"app.two", {"Vendor.ONE", "vendor.editor"}}};

    test::LogCapture logs("debug");
    const auto icons = resolve_application_icons(rows, catalog, nullptr, names);
    EXPECT_EQ(pairs(icons), (std::vector<std::pair<std::string, std::string>>{
                                {"Code.exe", kEditorIconShown}, {"Slack", kSlackIcon}}));
    const auto lines = logs.matching({"cleanup_application_icons_resolved"});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("requested_process_count=4 resolved_count=2 unresolved_count=2"), std::string::npos)
        << lines[0];
}

TEST(ApplicationIcons, NothingInventedWithoutACatalogAnswer) {
    const std::vector<RuleScanResult> rows{row("app.one", {"Code.exe"})};
    const RuleNameMap names{{"app.one", {"vendor.editor"}}};
    // The catalog of a failed capture, and of a platform that lists no applications.
    EXPECT_TRUE(resolve_application_icons(rows, applications::empty_application_catalog(), nullptr, names).empty());
    applications::PlatformApplicationInventory tools_only;
    tools_only.tools = {{"code", {}}};
    EXPECT_TRUE(resolve_application_icons(rows, applications::build_application_catalog(tools_only, true), nullptr,
                                          names)
                    .empty());
    // Rows without running processes ask nothing.
    applications::PlatformApplicationInventory inventory;
    inventory.applications = {application("Code", "code.ico")};
    EXPECT_TRUE(resolve_application_icons({row("app.one", {})}, applications::build_application_catalog(inventory, true),
                                          nullptr, names)
                    .empty());
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
