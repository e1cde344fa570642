#include "core/cleanup/rules/embedded_rule_files.hpp"

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sorrelbay::core::cleanup::rules {
namespace {

// The identifiers the catalog must hold, per platform.
constexpr std::array<std::string_view, 27> kLinuxIds{
    "app.blender-cache", "app.cargo-cache", "app.chrome-cache", "app.discord-cache", "app.docker-build-cache",
    "app.electron-cache", "app.firefox-cache", "app.gimp-cache", "app.gradle-cache", "app.gtk-doc-cache",
    "app.jetbrains-cache", "app.maven-cache", "app.minecraft-cache", "app.npm-cache", "app.pip-cache",
    "app.slack-cache", "app.spotify-cache", "app.vscode-cache", "app.wine-prefix-cache", "app.yarn-cache",
    "app.zoom-cache", "system.crash-dumps", "system.dns-cache", "system.font-cache", "system.gtk-icon-cache",
    "system.thumbnail-cache", "system.user-temp",
};

constexpr std::array<std::string_view, 120> kMacosIds{
    "ai.huggingface-xet-cache", "app.adobe-media-cache", "app.apple-mail-cache",
    "app.baidu-netdisk-rendering-cache", "app.chatgpt-cache", "app.clash-verge-diagnostic-cache",
    "app.claude-cache", "app.codex-diagnostic-cache", "app.core-device-cache", "app.dingtalk-content-cache",
    "app.dingtalk-diagnostic-cache", "app.discord-cache", "app.electron-productivity-cache",
    "app.figma-cache", "app.flashvoice-cache", "app.game-launcher-cache", "app.google-updater-cache",
    "app.iwork-cache", "app.lark-renderer-cache", "app.lm-studio-cache", "app.lobsterai-update-cache",
    "app.manus-rendering-cache", "app.manus-update-cache", "app.media-analysis-cache", "app.media-cache",
    "app.obs-diagnostic-cache", "app.office-cache", "app.ollama-update-cache", "app.outlook-cache",
    "app.parallels-windows-image-cache", "app.postman-cache", "app.qq-cache", "app.qq-update-cache",
    "app.qqlive-rendering-cache", "app.qwenwork-cache", "app.slack-cache", "app.teams-cache",
    "app.telegram-cache", "app.telegram-temporary-cache", "app.tencent-lemon-cache",
    "app.tencent-meeting-cache", "app.thunder-cache", "app.thunderbird-cache", "app.utools-rendering-cache",
    "app.vlc-cache", "app.wallpaper-agent-cache", "app.wechat-cache", "app.wechat-diagnostic-cache",
    "app.wecom-cache", "app.whatsapp-cache", "app.workbuddy-rendering-cache", "app.wps-cache",
    "app.wps-diagnostic-cache", "app.xmind-rendering-cache", "app.ynote-cache",
    "app.youdao-translation-cache", "app.zenaion-cache", "app.zoom-cache", "browser.360-speed-cache",
    "browser.arc-cache", "browser.brave-cache", "browser.chrome-cache", "browser.chrome-offline-cache",
    "browser.chromium-cache", "browser.edge-cache", "browser.edge-offline-cache", "browser.firefox-cache",
    "browser.opera-cache", "browser.uc-cache", "browser.vivaldi-cache",
    "container.docker-desktop-diagnostic-cache", "dev.android-cache", "dev.android-user-cache",
    "dev.browser-automation-cache", "dev.bun-cache", "dev.cargo-cache", "dev.cargo-extracted-sources",
    "dev.ccache-cache", "dev.cocoapods-cache", "dev.composer-cache", "dev.copilot-cli-cache",
    "dev.dart-analysis-cache", "dev.deno-cache", "dev.go-cache", "dev.gradle-cache", "dev.hex-cache",
    "dev.homebrew-cache", "dev.jetbrains-cache", "dev.jvm-tooling-cache", "dev.maven-cache", "dev.mise-cache",
    "dev.node-gyp-cache", "dev.node-tooling-cache", "dev.npm-cache", "dev.npx-cache", "dev.nuget-cache",
    "dev.pnpm-cache", "dev.pyinstaller-cache", "dev.python-cache", "dev.qclaw-compile-cache",
    "dev.qoder-rendering-cache", "dev.rubygems-cache", "dev.sccache-cache", "dev.swiftpm-cache",
    "dev.uv-cache", "dev.vscode-cache", "dev.xcode-auxiliary-cache", "dev.xcode-derived-data",
    "dev.xcode-simulator-cache", "dev.yarn-cache", "system.apple-intelligence-cache",
    "system.apple-media-cache", "system.darwin-user-cache", "system.geo-services-cache", "system.help-cache",
    "system.old-diagnostic-logs", "system.parsecd-cache", "system.quicklook-cache",
    "system.stale-partial-downloads", "system.user-temp",
};

constexpr std::array<std::string_view, 87> kWindowsIds{
    "ai.huggingface-xet-cache", "app.adobe-media-cache", "app.battlenet-cache", "app.chatgpt-cache",
    "app.discord-cache", "app.douyin-live-updater-cache", "app.dropbox-rendering-cache",
    "app.ea-rendering-cache", "app.electron-cache", "app.electron-updater-cache", "app.flashvoice-cache",
    "app.game-launcher-cache", "app.lumaquill-rendering-cache", "app.netease-cloud-music-cache",
    "app.notion-cache", "app.obs-diagnostic-cache", "app.postman-cache", "app.qq-rendering-cache",
    "app.signal-cache", "app.sogou-input-cache", "app.spotify-rendering-cache", "app.steam-rendering-cache",
    "app.teams-msix-cache", "app.telegram-temporary-cache", "app.tencent-meeting-cache", "app.vlc-cache",
    "app.wechat-diagnostic-cache", "app.wechat-rendering-cache", "app.wecom-diagnostic-cache",
    "app.whatsapp-rendering-cache", "app.wps-cache", "app.wps-diagnostic-cache", "app.wps-rendering-cache",
    "app.zenaion-cache", "app.zoom-diagnostic-cache", "browser.2345-cache", "browser.360-safe-cache",
    "browser.360-speed-cache", "browser.arc-cache", "browser.brave-cache", "browser.chrome-cache",
    "browser.chrome-offline-cache", "browser.chromium-cache", "browser.duckduckgo-cache",
    "browser.edge-cache", "browser.edge-offline-cache", "browser.firefox-cache", "browser.gecko-family-cache",
    "browser.opera-cache", "browser.sogou-cache", "browser.uc-cache", "browser.vivaldi-cache",
    "container.docker-desktop-rendering-cache", "dev.android-cache", "dev.android-user-cache",
    "dev.browser-automation-cache", "dev.build-accelerator-cache", "dev.cargo-cache", "dev.ccache-cache",
    "dev.copilot-cli-cache", "dev.dart-analysis-cache", "dev.editor-cache", "dev.go-cache",
    "dev.go-module-cache", "dev.gradle-cache", "dev.hex-cache", "dev.jetbrains-cache",
    "dev.jvm-tooling-cache", "dev.maven-cache", "dev.node-tooling-cache", "dev.npm-cache", "dev.nuget-cache",
    "dev.package-manager-cache", "dev.pip-cache", "dev.pnpm-cache", "dev.python-tooling-cache",
    "dev.sccache-cache", "dev.user-tool-cache", "dev.uv-cache", "dev.visual-studio-cache", "dev.yarn-cache",
    "system.crash-dumps", "system.directx-shader-cache", "system.error-reports",
    "system.stale-partial-downloads", "system.thumbnail-cache", "system.user-temp",
};

std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const auto slash = path.find('/');
        pieces.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) {
            return pieces;
        }
        path.remove_prefix(slash + 1);
    }
}

std::string_view string_at(const toml::table& table, std::string_view key) {
    return table[key].value<std::string_view>().value_or(std::string_view{});
}

TEST(EmbeddedRuleFiles, HoldsEveryPlatformsFilesInPathOrder) {
    const auto files = embedded_rule_files();
    ASSERT_EQ(files.size(), 234u);
    std::map<std::string_view, std::size_t> per_platform;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(files[i - 1].path, files[i].path) << "not in ascending byte order at " << files[i].path;
        }
        per_platform[split_path(files[i].path).front()] += 1;
    }
    EXPECT_EQ(per_platform, (std::map<std::string_view, std::size_t>{{"linux", 27}, {"macos", 120}, {"windows", 87}}));
    // Byte order puts the platforms in this order: linux, macos, windows.
    EXPECT_EQ(split_path(files.front().path).front(), "linux");
    EXPECT_EQ(split_path(files.back().path).front(), "windows");
}

TEST(EmbeddedRuleFiles, HoldsEachCatalogIdentifierExactlyOnce) {
    std::map<std::string, int> seen;
    for (const auto& file : embedded_rule_files()) {
        const auto pieces = split_path(file.path);
        ASSERT_EQ(pieces.size(), 3u) << file.path;
        std::string_view name = pieces[2];
        ASSERT_TRUE(name.ends_with(".toml")) << file.path;
        name.remove_suffix(5);
        seen[std::string(pieces[0]) + "/" + std::string(name)] += 1;
    }
    std::map<std::string, int> expected;
    const auto add = [&expected](std::string_view platform, const auto& ids) {
        for (const auto id : ids) {
            expected[std::string(platform) + "/" + std::string(id)] = 1;
        }
    };
    add("linux", kLinuxIds);
    add("macos", kMacosIds);
    add("windows", kWindowsIds);
    EXPECT_EQ(seen, expected);
}

TEST(EmbeddedRuleFiles, EachFileParsesAndAgreesWithItsPath) {
    for (const auto& file : embedded_rule_files()) {
        SCOPED_TRACE(std::string(file.path));
        toml::parse_result parsed = toml::parse(file.text, file.path);
        ASSERT_TRUE(parsed) << parsed.error().description();
        const toml::table& table = parsed.table();
        const auto pieces = split_path(file.path);
        ASSERT_EQ(pieces.size(), 3u);
        const std::string_view id = string_at(table, "id");
        EXPECT_EQ(string_at(table, "platform"), pieces[0]);
        EXPECT_EQ(string_at(table, "category"), pieces[1]);
        EXPECT_EQ(std::string(id) + ".toml", pieces[2]);
        EXPECT_EQ(table["schema_version"].value<std::int64_t>(), 3);
        EXPECT_EQ(string_at(*table["verification"].as_table(), "verified_platform"), pieces[0]);
    }
}

// Promises the schema checks do not make on their own: a root is never a whole variable folder
// except the temporary directory, and linux rules never delete whole roots.
TEST(EmbeddedRuleFiles, NoStaticRootIsABareFolderVariableExceptTemp) {
    for (const auto& file : embedded_rule_files()) {
        SCOPED_TRACE(std::string(file.path));
        toml::parse_result parsed = toml::parse(file.text, file.path);
        ASSERT_TRUE(parsed);
        const toml::array* roots = parsed.table()["roots"].as_array();
        ASSERT_NE(roots, nullptr);
        for (const auto& node : *roots) {
            const toml::table* root = node.as_table();
            ASSERT_NE(root, nullptr);
            const std::string_view kind = string_at(*root, "kind");
            const std::string_view tmpl = string_at(*root, "template");
            if (kind.empty() || kind == "static") {
                EXPECT_TRUE(tmpl.find('/') != std::string_view::npos || tmpl == "${temp}") << tmpl;
            }
        }
        if (split_path(file.path).front() == "linux") {
            EXPECT_EQ(string_at(*parsed.table()["execution"].as_table(), "kind"), "deleteMatchingContents");
        }
    }
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::rules
