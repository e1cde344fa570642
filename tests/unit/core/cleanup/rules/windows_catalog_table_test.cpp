// The compiled windows catalog against the published rule table, row by row: every field that
// decides what a rule cleans, when it may run and how it is offered.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "catalog_fixture.hpp"
#include "core/cleanup/rules/rule_catalog.hpp"

namespace sorrelbay::core::cleanup::rules {
namespace {

using C = SourceCategory;
using R = SourceRisk;

// Expected values for one compiled rule and its declarative source. The loop in
// EveryRowMatchesTheCompiledRuleAndItsSource pairs rows with rules and sources by position alone,
// so a row's place in the table matters as much as its fields.
struct WindowsRuleRow {
    // Compared with ASSERT_EQ, so a mismatch ends the test instead of comparing every later field
    // against the wrong rule.
    const char* id;
    // Stored as a source category and converted with category_of_source before it is compared with
    // the compiled rule's category.
    C category;
    R risk;
    bool default_selected;
    bool recommended_selected;
    // True expects CleanupExecutionKind::DeleteWholeRoot and false expects DeleteMatchingContents.
    bool whole_root;
    bool requires_app_close;
    std::uint32_t rule_version;
    const char* verified_at;
    // Compared as a whole vector with required_stopped_processes, so order and spelling must match
    // exactly. An empty list goes with requires_app_close false, as CatalogFiguresAddUp checks.
    std::vector<std::string> processes;
    // Checked with ASSERT_EQ against source.roots.size(), because the counting loop indexes those
    // roots.
    std::size_t root_entries;     // [[roots]] tables
    // Counted from roots whose kind is DeclarativeRootKind::ChildDirectories. These never compile
    // in the fixture, so the rule is expected to have root_entries - dynamic_entries compiled
    // roots.
    std::size_t dynamic_entries;  // of them child-directory roots
    // When true, every root must be verified_rebuildable, and the rebuildable list is not read.
    bool all_rebuildable;
    // Compared with the positions collected as r + 1. With root_entries 5 and {1, 2, 3, 5}, roots
    // one to three and five must be flagged and root four must not be. An empty list with
    // all_rebuildable false means that no root is flagged.
    std::vector<std::size_t> rebuildable;  // 1-based positions when not all
};

// Catalog order: category name, then id, both as bytes.
const std::vector<WindowsRuleRow>& windows_rule_table() {
    // A function-local static, built on the first call and reused. The reference returned below
    // stays valid for the rest of the run.
    static const std::vector<WindowsRuleRow> rows{
    {"ai.huggingface-xet-cache", C::Ai, R::Recoverable, false, false, false, false, 1, "2026-07-18", {}, 1, 0, false, {}},
    {"app.adobe-media-cache", C::Application, R::Recoverable, false, true, false, true, 2, "2026-07-17", {"Adobe Premiere Pro.exe", "AfterFX.exe", "Adobe Media Encoder.exe"}, 2, 0, true, {}},
    {"app.battlenet-cache", C::Application, R::Safe, false, true, false, true, 2, "2026-08-10", {"Battle.net.exe", "Agent.exe"}, 3, 1, false, {}},
    {"app.chatgpt-cache", C::Application, R::Safe, false, true, false, true, 2, "2026-08-11", {"ChatGPT.exe", "Codex.exe"}, 19, 1, false, {}},
    {"app.discord-cache", C::Application, R::Safe, false, true, false, true, 1, "2026-08-11", {"Discord.exe"}, 11, 0, false, {}},
    {"app.douyin-live-updater-cache", C::Application, R::Recoverable, false, true, true, true, 3, "2026-07-27", {"webcast_mate.exe", "webcast_mate_updater.exe"}, 1, 0, true, {}},
    {"app.dropbox-rendering-cache", C::Application, R::Safe, false, true, false, true, 2, "2026-08-10", {"Dropbox.exe"}, 9, 1, false, {}},
    {"app.ea-rendering-cache", C::Application, R::Safe, false, true, false, true, 2, "2026-08-10", {"EADesktop.exe", "EACefSubProcess.exe", "EALocalHostSvc.exe"}, 2, 1, false, {}},
    {"app.electron-cache", C::Application, R::Safe, false, true, false, true, 9, "2026-08-10", {"Slack.exe", "Teams.exe", "Figma.exe", "Obsidian.exe", "Insomnia.exe", "Claude.exe", "GitHubDesktop.exe"}, 2, 2, false, {}},
    {"app.electron-updater-cache", C::Application, R::Recoverable, false, true, true, true, 1, "2026-08-11", {"Ferncall.exe", "Tidemark.exe", "Lumaquill.exe"}, 3, 0, true, {}},
    {"app.flashvoice-cache", C::Application, R::Safe, false, true, false, true, 1, "2026-08-11", {"FlashVoice.exe"}, 18, 0, false, {}},
    {"app.game-launcher-cache", C::Application, R::Safe, false, true, false, true, 3, "2026-08-10", {"EpicGamesLauncher.exe", "EpicWebHelper.exe", "UbisoftConnect.exe", "upc.exe"}, 6, 0, false, {5}},
    {"app.lumaquill-rendering-cache", C::Application, R::Safe, false, true, false, true, 1, "2026-08-11", {"Lumaquill.exe"}, 23, 0, false, {}},
    {"app.netease-cloud-music-cache", C::Application, R::Safe, false, true, false, true, 1, "2026-08-11", {"cloudmusic.exe"}, 11, 0, false, {}},
    {"app.notion-cache", C::Application, R::Safe, false, true, false, true, 1, "2026-08-11", {"Notion.exe"}, 12, 1, false, {}},
    {"app.obs-diagnostic-cache", C::Application, R::Safe, true, true, false, true, 1, "2026-07-18", {"obs64.exe", "obs32.exe"}, 1, 1, false, {}},
    {"app.postman-cache", C::Application, R::Safe, false, true, false, true, 1, "2026-08-11", {"Postman.exe"}, 11, 1, false, {}},
    {"app.qq-rendering-cache", C::Application, R::Safe, false, true, false, true, 1, "2026-08-11", {"QQ.exe"}, 12, 1, false, {}},
    {"app.signal-cache", C::Application, R::Safe, false, true, false, true, 1, "2026-08-11", {"Signal.exe"}, 11, 0, false, {}},
    {"app.sogou-input-cache", C::Application, R::Safe, false, true, false, true, 1, "2026-08-11", {"SGMyInput.exe", "SGTool.exe", "SGWebRender.exe", "SogouCloud.exe", "SogouImeBroker.exe", "SOGOUSmartAssistant.exe"}, 1, 0, false, {}},
    {"app.spotify-rendering-cache", C::Application, R::Safe, false, true, false, true, 2, "2026-08-10", {"Spotify.exe"}, 15, 0, false, {}},
    {"app.steam-rendering-cache", C::Application, R::Safe, false, true, false, true, 2, "2026-08-10", {"steam.exe", "steamwebhelper.exe"}, 9, 0, false, {}},
    {"app.teams-msix-cache", C::Application, R::Safe, false, true, false, true, 3, "2026-07-18", {"ms-teams.exe"}, 4, 1, false, {}},
    {"app.telegram-temporary-cache", C::Application, R::Safe, false, true, false, true, 2, "2026-08-10", {"Telegram.exe"}, 2, 0, false, {}},
    {"app.tencent-meeting-cache", C::Application, R::Safe, false, true, false, true, 1, "2026-08-11", {"WeMeetApp.exe", "WeMeetCrashHandler.exe"}, 3, 1, false, {}},
    {"app.vlc-cache", C::Application, R::Safe, false, true, false, true, 2, "2026-08-10", {"vlc.exe"}, 2, 0, false, {}},
    {"app.wechat-diagnostic-cache", C::Application, R::Safe, true, true, false, true, 1, "2026-07-27", {"Weixin.exe", "WeChat.exe"}, 1, 1, false, {}},
    {"app.wechat-rendering-cache", C::Application, R::Safe, false, true, false, true, 2, "2026-08-15", {"Weixin.exe", "WeChat.exe"}, 4, 3, false, {}},
    {"app.wecom-diagnostic-cache", C::Application, R::Safe, false, true, false, true, 1, "2026-08-11", {"WXWork.exe"}, 1, 0, false, {}},
    {"app.whatsapp-rendering-cache", C::Application, R::Safe, false, true, false, true, 1, "2026-08-11", {"WhatsApp.Root.exe", "WhatsApp.exe"}, 17, 0, false, {}},
    {"app.wps-cache", C::Application, R::Safe, true, true, false, true, 1, "2026-08-11", {"wpsoffice.exe", "wps.exe", "et.exe", "wpp.exe", "wpspdf.exe", "wpscloudsvr.exe", "wpscenter.exe", "promecefpluginhost.exe", "ksomisc.exe", "wpsupdate.exe"}, 1, 0, false, {}},
    {"app.wps-diagnostic-cache", C::Application, R::Safe, false, true, false, true, 2, "2026-08-11", {"wpsoffice.exe", "wps.exe", "et.exe", "wpp.exe", "wpspdf.exe", "wpscloudsvr.exe", "wpscenter.exe", "promecefpluginhost.exe", "ksomisc.exe", "wpsupdate.exe"}, 1, 0, false, {}},
    {"app.wps-rendering-cache", C::Application, R::Safe, true, true, false, true, 1, "2026-08-11", {"wpsoffice.exe", "wps.exe", "et.exe", "wpp.exe", "wpspdf.exe", "wpscloudsvr.exe", "wpscenter.exe", "promecefpluginhost.exe", "ksomisc.exe", "wpsupdate.exe"}, 1, 0, false, {}},
    {"app.zenaion-cache", C::Application, R::Safe, false, true, false, true, 1, "2026-08-11", {"ZenAI.exe", "zenai-host.exe"}, 15, 0, false, {}},
    {"app.zoom-diagnostic-cache", C::Application, R::Safe, true, true, false, true, 1, "2026-07-18", {"Zoom.exe"}, 1, 0, false, {}},
    {"browser.2345-cache", C::Browser, R::Safe, true, true, false, true, 1, "2026-08-21", {"2345Explorer.exe"}, 3, 1, false, {}},
    {"browser.360-safe-cache", C::Browser, R::Safe, true, true, false, true, 1, "2026-08-21", {"360se.exe"}, 2, 1, false, {}},
    {"browser.360-speed-cache", C::Browser, R::Safe, true, true, false, true, 1, "2026-08-15", {"360ChromeX.exe"}, 4, 1, false, {}},
    {"browser.arc-cache", C::Browser, R::Safe, true, true, false, true, 1, "2026-07-18", {"Arc.exe"}, 4, 1, false, {}},
    {"browser.brave-cache", C::Browser, R::Safe, true, true, false, true, 1, "2026-07-18", {"Brave Browser", "brave.exe"}, 8, 1, false, {}},
    {"browser.chrome-cache", C::Browser, R::Safe, true, true, false, true, 1, "2026-07-18", {"Google Chrome", "chrome.exe"}, 8, 1, false, {}},
    {"browser.chrome-offline-cache", C::Browser, R::Recoverable, false, true, false, true, 2, "2026-09-04", {"Google Chrome", "chrome.exe"}, 1, 1, true, {}},
    {"browser.chromium-cache", C::Browser, R::Safe, true, true, false, true, 1, "2026-07-18", {"Chromium", "chromium.exe"}, 8, 1, false, {}},
    {"browser.duckduckgo-cache", C::Browser, R::Safe, true, true, false, true, 1, "2026-07-18", {"DuckDuckGo.exe"}, 1, 1, false, {}},
    {"browser.edge-cache", C::Browser, R::Safe, true, true, false, true, 1, "2026-07-18", {"Microsoft Edge", "msedge.exe"}, 8, 1, false, {}},
    {"browser.edge-offline-cache", C::Browser, R::Recoverable, false, true, false, true, 2, "2026-09-04", {"Microsoft Edge", "msedge.exe"}, 1, 1, true, {}},
    {"browser.firefox-cache", C::Browser, R::Safe, true, true, false, true, 1, "2026-07-18", {"firefox.exe"}, 1, 1, false, {}},
    {"browser.gecko-family-cache", C::Browser, R::Safe, true, true, false, true, 1, "2026-07-18", {"floorp.exe", "librewolf.exe", "waterfox.exe", "thunderbird.exe"}, 4, 4, false, {}},
    {"browser.opera-cache", C::Browser, R::Safe, true, true, false, true, 2, "2026-07-18", {"opera.exe"}, 18, 0, false, {}},
    {"browser.sogou-cache", C::Browser, R::Safe, true, true, false, true, 1, "2026-08-15", {"SogouExplorer.exe"}, 4, 1, false, {}},
    {"browser.uc-cache", C::Browser, R::Safe, true, true, false, true, 1, "2026-08-14", {"uc.exe", "uc_proxy.exe"}, 5, 1, false, {}},
    {"browser.vivaldi-cache", C::Browser, R::Safe, true, true, false, true, 1, "2026-07-18", {"Vivaldi", "vivaldi.exe"}, 8, 1, false, {}},
    {"container.docker-desktop-rendering-cache", C::Container, R::Safe, false, false, false, true, 1, "2026-08-10", {"Docker Desktop.exe"}, 9, 0, false, {}},
    {"dev.android-cache", C::Development, R::Recoverable, false, false, false, true, 1, "2026-07-18", {"studio64.exe"}, 3, 0, false, {}},
    {"dev.android-user-cache", C::Development, R::Recoverable, false, false, false, true, 1, "2026-07-18", {"studio64.exe"}, 2, 0, false, {}},
    {"dev.browser-automation-cache", C::Development, R::Recoverable, false, false, false, true, 2, "2026-07-18", {"cypress.exe", "playwright.exe"}, 5, 0, false, {1, 2, 3, 5}},
    {"dev.build-accelerator-cache", C::Development, R::Recoverable, false, false, false, true, 1, "2026-07-18", {"sccache.exe", "terraform.exe"}, 2, 0, false, {}},
    {"dev.cargo-cache", C::Development, R::Recoverable, false, false, false, false, 1, "2026-07-18", {}, 4, 0, false, {2, 3, 4}},
    {"dev.ccache-cache", C::Development, R::Recoverable, false, false, false, true, 1, "2026-07-18", {"ccache.exe"}, 1, 0, false, {}},
    {"dev.copilot-cli-cache", C::Development, R::Recoverable, false, false, true, true, 2, "2026-07-18", {"copilot.exe"}, 1, 0, true, {}},
    {"dev.dart-analysis-cache", C::Development, R::Recoverable, false, true, true, true, 2, "2026-08-03", {"dart", "flutter"}, 1, 0, true, {}},
    {"dev.editor-cache", C::Development, R::Recoverable, false, false, false, true, 2, "2026-08-10", {"Code.exe", "Cursor.exe", "Windsurf.exe", "VSCodium.exe"}, 1, 1, false, {}},
    {"dev.go-cache", C::Development, R::Recoverable, false, false, true, false, 2, "2026-07-18", {}, 1, 0, true, {}},
    {"dev.go-module-cache", C::Development, R::Recoverable, false, false, false, false, 1, "2026-07-18", {}, 1, 0, false, {}},
    {"dev.gradle-cache", C::Development, R::Recoverable, false, false, false, true, 1, "2026-07-18", {"gradle.exe", "java.exe"}, 4, 0, false, {2, 3, 4}},
    {"dev.hex-cache", C::Development, R::Recoverable, false, false, false, true, 1, "2026-07-18", {"beam.smp.exe"}, 1, 0, false, {}},
    {"dev.jetbrains-cache", C::Development, R::Recoverable, false, false, false, true, 1, "2026-07-18", {"idea64.exe", "studio64.exe", "pycharm64.exe", "webstorm64.exe"}, 2, 2, true, {}},
    {"dev.jvm-tooling-cache", C::Development, R::Recoverable, false, false, false, true, 1, "2026-07-18", {"java.exe"}, 3, 0, false, {1, 2}},
    {"dev.maven-cache", C::Development, R::Recoverable, false, false, true, false, 2, "2026-07-18", {}, 1, 0, true, {}},
    {"dev.node-tooling-cache", C::Development, R::Recoverable, false, false, false, false, 1, "2026-07-18", {}, 3, 0, false, {1}},
    {"dev.npm-cache", C::Development, R::Recoverable, false, false, false, false, 1, "2026-07-18", {}, 2, 0, false, {}},
    {"dev.nuget-cache", C::Development, R::Recoverable, false, false, true, true, 3, "2026-08-03", {"dotnet", "nuget", "msbuild"}, 4, 0, true, {}},
    {"dev.package-manager-cache", C::Development, R::Recoverable, false, false, true, false, 2, "2026-07-18", {}, 3, 0, true, {}},
    {"dev.pip-cache", C::Development, R::Recoverable, false, false, false, false, 1, "2026-07-18", {}, 1, 0, false, {}},
    {"dev.pnpm-cache", C::Development, R::Recoverable, false, false, true, false, 2, "2026-07-18", {}, 1, 0, true, {}},
    {"dev.python-tooling-cache", C::Development, R::Recoverable, false, false, false, false, 3, "2026-08-21", {}, 3, 0, false, {}},
    {"dev.sccache-cache", C::Development, R::Recoverable, false, false, false, true, 1, "2026-07-18", {"sccache.exe"}, 1, 0, false, {}},
    {"dev.user-tool-cache", C::Development, R::Recoverable, false, false, false, false, 1, "2026-07-18", {}, 9, 0, false, {3}},
    {"dev.uv-cache", C::Development, R::Recoverable, false, true, true, true, 2, "2026-08-03", {"uv"}, 1, 0, true, {}},
    {"dev.visual-studio-cache", C::Development, R::Recoverable, false, false, false, true, 1, "2026-07-18", {"devenv.exe"}, 2, 1, false, {2}},
    {"dev.yarn-cache", C::Development, R::Recoverable, false, false, false, false, 1, "2026-07-18", {}, 2, 0, false, {}},
    {"system.crash-dumps", C::System, R::Safe, true, true, false, false, 1, "2026-07-17", {}, 1, 0, false, {}},
    {"system.directx-shader-cache", C::System, R::Safe, true, true, false, false, 2, "2026-07-18", {}, 10, 0, false, {}},
    {"system.error-reports", C::System, R::Safe, true, true, false, false, 1, "2026-07-18", {}, 6, 0, false, {}},
    {"system.stale-partial-downloads", C::System, R::Recoverable, false, false, false, false, 1, "2026-07-17", {}, 1, 0, false, {}},
    {"system.thumbnail-cache", C::System, R::Safe, true, true, false, false, 1, "2026-07-18", {}, 1, 0, false, {}},
    {"system.user-temp", C::System, R::Safe, true, true, false, false, 1, "2026-07-18", {}, 1, 0, false, {}},
    };
    return rows;
}

// Holds the fixture environment that every test here compiles the catalog against.
class WindowsCatalogTable : public ::testing::Test {
protected:
    // A fixture environment in which no child directory exists, which is why dynamic roots add
    // nothing to the compiled roots.
    fixtures::FixtureEnvironment fixture;

    CatalogCompileContext context() const {
        // Pairs the fixture's environment with the platform path key rules and leaves the third
        // member null.
        return CatalogCompileContext{fixture.environment(), platform_path_key_rules(), nullptr};
    }
};

// Walks the table, the compiled catalog and the Windows declarative sources in step. Every field a
// row names is checked, along with the values that the table holds fixed for every rule.
TEST_F(WindowsCatalogTable, EveryRowMatchesTheCompiledRuleAndItsSource) {
    auto compiled = compile_rule_catalog(context());
    // Streams the compile error into the failure message, so a broken catalog shows why it failed
    // rather than a bare false.
    ASSERT_TRUE(compiled.has_value()) << compiled.error();
    // The sources are read separately from the compiled rules, because root kinds and rebuildable
    // flags are checked on the declarations themselves.
    const auto& sources = embedded_declarative_catalog().sources(SourcePlatform::Windows);
    ASSERT_TRUE(sources.has_value());
    const auto& rows = windows_rule_table();
    // Both size checks must pass before the loop. Indexing by i is only meaningful when all three
    // sequences have the same length and order.
    ASSERT_EQ(compiled->size(), rows.size());
    ASSERT_EQ(sources->size(), rows.size());

    for (std::size_t i = 0; i < rows.size(); ++i) {
        const WindowsRuleRow& row = rows[i];
        const CompiledCleanupRule& rule = (*compiled)[i];
        const DeclarativeRuleSource& source = (*sources)[i];
        // Every failure inside this iteration is tagged with the row's id, which names the rule
        // that drifted.
        SCOPED_TRACE(row.id);
        // The identifier is checked first and with ASSERT. A row inserted or missing in the table
        // leaves every later index misaligned, and it stops here.
        ASSERT_EQ(rule.id, row.id);
        EXPECT_EQ(rule.category, category_of_source(row.category));
        EXPECT_EQ(rule.risk, row.risk);
        EXPECT_EQ(rule.default_selected, row.default_selected);
        EXPECT_EQ(rule.recommended_selected, row.recommended_selected);
        EXPECT_EQ(rule.execution_kind,
                  row.whole_root ? CleanupExecutionKind::DeleteWholeRoot : CleanupExecutionKind::DeleteMatchingContents);
        EXPECT_EQ(rule.requires_app_close, row.requires_app_close);
        EXPECT_EQ(rule.rule_version, row.rule_version);
        EXPECT_EQ(rule.verified_at, row.verified_at);
        EXPECT_EQ(rule.required_stopped_processes, row.processes);
        // Schema version, lifecycle and directory ownership are not columns of the table, because
        // every Windows rule is expected to share the same values.
        EXPECT_EQ(rule.schema_version, 3u);
        EXPECT_EQ(rule.lifecycle, SourceLifecycle::Verified);
        EXPECT_FALSE(rule.owns_directories);

        ASSERT_EQ(source.roots.size(), row.root_entries);
        // The counts are taken from the source declaration. The compiled rule holds only the
        // static roots that were produced.
        std::size_t dynamic = 0;
        std::vector<std::size_t> rebuildable;
        for (std::size_t r = 0; r < source.roots.size(); ++r) {
            if (source.roots[r].kind == DeclarativeRootKind::ChildDirectories) ++dynamic;
            // Stored 1-based so the result compares directly with the table's rebuildable column.
            if (source.roots[r].verified_rebuildable) rebuildable.push_back(r + 1);
        }
        EXPECT_EQ(dynamic, row.dynamic_entries);
        if (row.all_rebuildable) {
            // Only the count is compared. With 4 roots all flagged, the vector holds 4 positions
            // and equals source.roots.size().
            EXPECT_EQ(rebuildable.size(), source.roots.size());
        } else {
            EXPECT_EQ(rebuildable, row.rebuildable);
        }
        // No child directory exists in the fixture: only the static roots are compiled.
        EXPECT_EQ(rule.roots.size(), row.root_entries - row.dynamic_entries);
    }
}

// Checks cross-field rules on every compiled rule, then fixes the catalog totals. Adding a rule or
// flipping a flag in the table requires updating these figures as well.
TEST_F(WindowsCatalogTable, CatalogFiguresAddUp) {
    auto compiled = compile_rule_catalog(context());
    ASSERT_TRUE(compiled.has_value()) << compiled.error();
    std::size_t default_count = 0, recommended = 0, safe = 0, close = 0, whole_root = 0;
    for (const auto& rule : *compiled) {
        // Booleans and comparison results convert to 0 or 1, so each sum counts the rules with
        // that property.
        default_count += rule.default_selected;
        recommended += rule.recommended_selected;
        safe += rule.risk == SourceRisk::Safe;
        close += rule.requires_app_close;
        whole_root += rule.execution_kind == CleanupExecutionKind::DeleteWholeRoot;
        // A rule selected by default must also be Safe and recommended. Ticking a Recoverable rule
        // by default, or one that is not recommended, fails here.
        if (rule.default_selected) {
            EXPECT_EQ(rule.risk, SourceRisk::Safe) << rule.id;
            EXPECT_TRUE(rule.recommended_selected) << rule.id;
        }
        // Checked in both directions: a rule needing the app closed must name at least one
        // process, and a rule naming processes must need the app closed.
        EXPECT_EQ(rule.requires_app_close, !rule.required_stopped_processes.empty()) << rule.id;
        // Whole-root deletion must use the match-everything matcher and is never selected by
        // default.
        if (rule.execution_kind == CleanupExecutionKind::DeleteWholeRoot) {
            EXPECT_EQ(rule.matcher.kind, CompiledMatcherKind::All) << rule.id;
            EXPECT_FALSE(rule.default_selected) << rule.id;
        }
    }
    // The totals depend on each other. Turning one default-selected Safe row into Recoverable
    // would fail both the default and the safe counts, as well as the Safe check above.
    EXPECT_EQ(compiled->size(), 87u);
    EXPECT_EQ(default_count, 25u);
    EXPECT_EQ(recommended, 58u);
    EXPECT_EQ(safe, 52u);
    EXPECT_EQ(close, 68u);
    EXPECT_EQ(whole_root, 10u);
    // These pin both ends of the ordering, so a change to the sort by category name and then id
    // shows up even when every row still matches by position.
    EXPECT_EQ(compiled->front().id, "ai.huggingface-xet-cache");
    EXPECT_EQ((*compiled)[1].id, "app.adobe-media-cache");
    EXPECT_EQ(compiled->back().id, "system.user-temp");
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::rules
