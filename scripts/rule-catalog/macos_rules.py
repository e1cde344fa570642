"""The macos rules. Roots stay inside Library/Caches, Library/Logs, a sandbox container's Caches or Logs,
named cache folders below Application Support, a tool's own cache folder, or the per-user cache of
the system (DARWIN_USER_CACHE_DIR)."""

from catalog_model import (C9, children, leaves, m_all_of, m_not, m_older, m_depth, m_values, rule, static,
                           when)

DATE = "2026-12-12"

REF_LIBRARY = ("https://developer.apple.com/library/archive/documentation/FileManagement/Conceptual/"
               "FileSystemProgrammingGuide/MacOSXDirectories/MacOSXDirectories.html")
REF_CHROMIUM_DIRS = "https://chromium.googlesource.com/chromium/src/+/main/docs/user_data_dir.md"
CHROMIUM_PROFILE = dict(names=["Default", "Guest Profile", "System Profile"], prefixes=["Profile "])
PROFILE_CACHES = ["Code Cache", "GPUCache", "DawnCache", "DawnGraphiteCache", "DawnWebGPUCache",
                  "GrShaderCache", "GraphiteDawnCache", "Shared Dictionary/cache"]
SHELL_CACHES = ["ShaderCache", "GrShaderCache", "GraphiteDawnCache", "component_crx_cache", "extensions_crx_cache"]
ELECTRON = ["Cache", "Code Cache", "GPUCache", "DawnGraphiteCache", "DawnWebGPUCache", "Shared Dictionary/cache",
            "logs"]


def mac(rule_id, category, risk, selection, roots, **kw):
    return rule(rule_id, "macos", category, risk, selection, roots, verified_at=DATE, **kw)


def ev_caches(app):
    return (app + " keeps only data it downloads or rebuilds again in its folder under ~/Library/Caches, "
            "which macOS treats as purgeable; documents and settings live elsewhere.")


def ev_container(app):
    return (app + " is sandboxed; the Caches (and Logs) folders inside its container's Library hold only "
            "data the app rebuilds, never the container's documents or settings.")


def ev_electron(app):
    return (app + " is an Electron app; only the Chromium cache, GPU cache and log folders in its "
            "Application Support folder are listed, not its local storage or settings.")


def ev_logs(app):
    return app + " writes diagnostic logs to these folders; only log folders are listed."


def app_caches(app_id, bundles, app_names, processes, evidence_name, extra_roots=(), **kw):
    roots = [static("${user_library}/Caches/" + b) for b in bundles] + list(extra_roots)
    return mac(app_id, "application", "safe", "recommended", roots, processes=processes,
               applicability=when(apps=app_names), evidence=ev_caches(evidence_name),
               references=[REF_LIBRARY], **kw)


def container(app_id, bundles, app_names, processes, evidence_name, logs=False, category="application"):
    roots = []
    for b in bundles:
        roots.append(static("${user_library}/Containers/" + b + "/Data/Library/Caches"))
        if logs:
            roots.append(static("${user_library}/Containers/" + b + "/Data/Library/Logs"))
    return mac(app_id, category, "safe", "recommended", roots, processes=processes,
               applicability=when(apps=app_names), evidence=ev_container(evidence_name),
               references=[REF_LIBRARY])


def electron(app_id, folder, app_names, processes, evidence_name, leaves_list=ELECTRON, extra_roots=()):
    roots = leaves("${application_support}/" + folder, leaves_list) + list(extra_roots)
    return mac(app_id, "application", "safe", "recommended", roots, processes=processes,
               applicability=when(apps=app_names), evidence=ev_electron(evidence_name))


def chromium_browser(rule_id, caches_dir, support_dir, apps, processes, name):
    roots = [static("${user_library}/Caches/" + caches_dir)]
    roots += leaves("${application_support}/" + support_dir, SHELL_CACHES)
    roots.append(children("${application_support}/" + support_dir, PROFILE_CACHES, **CHROMIUM_PROFILE))
    return mac(rule_id, "browser", "safe", "default", roots, processes=processes, applicability=when(apps=apps),
               evidence="On macOS " + name + " keeps its HTTP cache under ~/Library/Caches and its code, GPU and "
                        "shader caches in the profile folders; bookmarks, history, passwords and cookies are not listed.",
               references=[REF_CHROMIUM_DIRS])


def offline_cache(rule_id, support_dir, apps, processes, name):
    return mac(rule_id, "browser", "recoverable", "recommended",
               [children("${application_support}/" + support_dir, ["Service Worker/CacheStorage"],
                         rebuildable=True, **CHROMIUM_PROFILE)],
               processes=processes, applicability=when(apps=apps),
               evidence="Service Worker CacheStorage in " + name + " profiles holds offline copies that sites "
                        "store for themselves; sites download them again, but offline use is lost until they do.",
               references=[REF_CHROMIUM_DIRS])


RULES = [
    # ---- ai ----
    mac("ai.huggingface-xet-cache", "ai", "recoverable", "-", [static("${home}/.cache/huggingface/xet")],
        matcher=m_all_of(m_values("pathSegmentIn", "chunk_cache", "shard_cache", "logs"),
                         m_not(m_values("pathSegmentIn", "staging"))),
        evidence="The Hugging Face Xet storage backend keeps downloaded chunks, shard metadata and logs under "
                 "~/.cache/huggingface/xet and fetches them again; the staging area of running uploads is excluded.",
        references=["https://huggingface.co/docs/huggingface_hub/guides/manage-cache"]),

    # ---- application ----
    mac("app.adobe-media-cache", "application", "recoverable", "recommended",
        [static("${application_support}/Adobe/Common/Media Cache Files", True),
         static("${application_support}/Adobe/Common/Media Cache", True)],
        processes=["Adobe Premiere Pro", "After Effects", "Adobe Media Encoder"],
        applicability=when(apps=["Adobe Premiere Pro", "Adobe After Effects", "Adobe Media Encoder"]),
        evidence="Premiere Pro, After Effects and Media Encoder keep conformed audio and peak files in the "
                 "Media Cache folders and regenerate them from the source media.",
        references=["https://helpx.adobe.com/premiere-pro/using/preferences.html"]),
    container("app.apple-mail-cache", ["com.apple.mail"], ["com.apple.mail", "Mail"], ["Mail"], "Mail"),
    app_caches("app.baidu-netdisk-rendering-cache", ["com.baidu.BaiduNetdisk-mac"],
               ["com.baidu.BaiduNetdisk-mac", "BaiduNetdisk"], ["BaiduNetdisk_mac"], "Baidu Netdisk"),
    app_caches("app.chatgpt-cache", ["com.openai.chat", "com.openai.codex"], ["com.openai.chat", "ChatGPT", "Codex"],
               ["ChatGPT", "Codex"], "The ChatGPT and Codex desktop app"),
    mac("app.clash-verge-diagnostic-cache", "application", "safe", "recommended",
        [static("${application_support}/io.github.clash-verge-rev.clash-verge-rev/logs")],
        processes=["clash-verge"], applicability=when(apps=["io.github.clash-verge-rev.clash-verge-rev", "Clash Verge"]),
        evidence=ev_logs("Clash Verge Rev")),
    electron("app.claude-cache", "Claude", ["com.anthropic.claudefordesktop", "Claude"], ["Claude"],
             "Claude for desktop", extra_roots=[static("${user_library}/Logs/Claude")]),
    mac("app.codex-diagnostic-cache", "application", "safe", "recommended", [static("${home}/.codex/log")],
        processes=["codex"], applicability=when(exes=["codex"]),
        evidence="The Codex CLI writes its diagnostic log files to ~/.codex/log; sessions and configuration "
                 "beside it are not roots."),
    container("app.core-device-cache", ["com.apple.CoreDevice.CoreDeviceService"], ["com.apple.dt.Xcode", "Xcode"],
              ["CoreDeviceService"], "The CoreDevice service of Xcode"),
    container("app.dingtalk-content-cache", ["com.alibaba.DingTalkMac"], ["com.alibaba.DingTalkMac", "DingTalk"],
              ["DingTalk"], "DingTalk"),
    mac("app.dingtalk-diagnostic-cache", "application", "safe", "recommended",
        [static("${user_library}/Containers/com.alibaba.DingTalkMac/Data/Library/Logs"),
         static("${user_library}/Logs/DingTalk")],
        processes=["DingTalk"], applicability=when(apps=["com.alibaba.DingTalkMac", "DingTalk"]),
        evidence=ev_logs("DingTalk")),
    electron("app.discord-cache", "discord", ["com.hnc.Discord", "Discord"], ["Discord"], "Discord"),
    mac("app.electron-productivity-cache", "application", "safe", "recommended",
        [leaves("${application_support}/" + folder, ["Cache", "Code Cache", "GPUCache", "logs"])
         for folder in ("Notion", "obsidian", "Linear", "Todoist", "Trello")],
        processes=["Notion", "Obsidian", "Linear", "Todoist", "Trello"],
        evidence="Notion, Obsidian, Linear, Todoist and Trello are Electron apps; only their Chromium cache, "
                 "crash-report and log folders are listed, never their vaults, local storage or settings."),
    app_caches("app.figma-cache", ["com.figma.Desktop"], ["com.figma.Desktop", "Figma"], ["Figma"], "Figma",
               extra_roots=leaves("${application_support}/Figma", ["Cache", "Code Cache", "GPUCache"])),
    app_caches("app.flashvoice-cache", ["com.flashvoices"], ["FlashVoice", "com.flashvoices"], ["FlashVoice"],
               "FlashVoice"),
    mac("app.game-launcher-cache", "application", "safe", "recommended",
        [static("${user_library}/Caches/com.epicgames.EpicGamesLauncher"),
         static("${application_support}/Epic/EpicGamesLauncher/Saved/webcache"),
         static("${application_support}/Epic/EpicGamesLauncher/Saved/Logs"),
         static("${application_support}/Steam/appcache"),
         static("${application_support}/Steam/logs")],
        processes=["EpicGamesLauncher", "steam_osx"],
        applicability=when(apps=["com.epicgames.EpicGamesLauncher", "com.valvesoftware.steam", "Steam"]),
        evidence="The Epic Games launcher and Steam keep web caches, app metadata caches and logs in these "
                 "folders; games, save files and library folders are elsewhere."),
    app_caches("app.google-updater-cache", ["com.google.SoftwareUpdate", "com.google.Keystone"],
               ["com.google.Keystone", "Google Updater"], ["GoogleUpdater"], "Google's software updater"),
    mac("app.iwork-cache", "application", "safe", "recommended",
        [static("${user_library}/Containers/" + b + "/Data/Library/Caches")
         for b in ("com.apple.iWork.Pages", "com.apple.iWork.Numbers", "com.apple.iWork.Keynote")],
        processes=["Pages", "Numbers", "Keynote"],
        applicability=when(apps=["com.apple.iWork.Pages", "com.apple.iWork.Numbers", "com.apple.iWork.Keynote"]),
        evidence=ev_container("Pages, Numbers and Keynote are each"), references=[REF_LIBRARY]),
    app_caches("app.lark-renderer-cache", ["com.bytedance.macos.feishu", "com.larksuite.larkApp"],
               ["com.bytedance.macos.feishu", "com.larksuite.larkApp", "Lark", "Feishu"], ["Lark", "Feishu"],
               "Lark (Feishu)"),
    electron("app.lm-studio-cache", "LM Studio", ["ai.elementlabs.lmstudio", "LM Studio"], ["LM Studio"],
             "LM Studio", leaves_list=["Cache", "Code Cache", "GPUCache", "DawnGraphiteCache", "DawnWebGPUCache",
                                       "logs"]),
    mac("app.lobsterai-update-cache", "application", "recoverable", "-",
        [static("${user_library}/Caches/lobsterai-updater", True)],
        processes=["LobsterAI"], applicability=when(apps=["LobsterAI"]), whole_root=True,
        evidence="electron-updater keeps downloaded LobsterAI updates in ~/Library/Caches/lobsterai-updater and "
                 "downloads them again when an update is offered.",
        references=["https://www.electron.build/auto-update"]),
    electron("app.manus-rendering-cache", "Manus", ["Manus"], ["Manus"], "Manus"),
    mac("app.manus-update-cache", "application", "recoverable", "-",
        [static("${user_library}/Caches/manus-updater", True)],
        processes=["Manus"], applicability=when(apps=["Manus"]), whole_root=True,
        evidence="electron-updater keeps downloaded Manus updates in ~/Library/Caches/manus-updater and "
                 "downloads them again when an update is offered.",
        references=["https://www.electron.build/auto-update"]),
    container("app.media-analysis-cache", ["com.apple.mediaanalysisd"], ["com.apple.Photos"], [],
              "The media analysis service"),
    app_caches("app.media-cache", ["com.apple.Music", "com.apple.TV", "com.apple.podcasts"],
               ["com.apple.Music", "com.apple.TV", "com.apple.podcasts"], ["Music", "TV", "Podcasts"],
               "Music, TV and Podcasts each"),
    mac("app.obs-diagnostic-cache", "application", "safe", "default",
        leaves("${application_support}/obs-studio", ["logs", "profiler_data", "crashes"]),
        matcher=m_older(14), processes=["OBS"], applicability=when(apps=["com.obsproject.obs-studio", "OBS"]),
        evidence="OBS Studio writes session logs, profiler data and crash reports here; only files older than "
                 "14 days are selected.", references=["https://obsproject.com/kb/obs-studio-log-files"]),
    container("app.office-cache", ["com.microsoft.Word", "com.microsoft.Excel", "com.microsoft.Powerpoint"],
              ["com.microsoft.Word", "com.microsoft.Excel", "com.microsoft.Powerpoint"],
              ["Microsoft Word", "Microsoft Excel", "Microsoft PowerPoint"], "Each Microsoft Office app"),
    app_caches("app.ollama-update-cache", ["com.electron.ollama", "ollama"], ["com.electron.ollama", "Ollama"],
               ["Ollama"], "The Ollama app's updater"),
    container("app.outlook-cache", ["com.microsoft.Outlook"], ["com.microsoft.Outlook", "Microsoft Outlook"],
              ["Microsoft Outlook"], "Outlook"),
    app_caches("app.parallels-windows-image-cache", ["com.parallels.desktop.console"],
               ["com.parallels.desktop.console", "Parallels Desktop"], ["prl_client_app"], "Parallels Desktop"),
    electron("app.postman-cache", "Postman", ["com.postmanlabs.mac", "Postman"], ["Postman"], "Postman"),
    container("app.qq-cache", ["com.tencent.qq"], ["com.tencent.qq", "QQ"], ["QQ"], "QQ"),
    app_caches("app.qq-update-cache", ["com.tencent.qq.updater"], ["com.tencent.qq", "QQ"], ["QQ"],
               "QQ's updater"),
    container("app.qqlive-rendering-cache", ["com.tencent.tenvideo"], ["com.tencent.tenvideo", "Tencent Video"],
              ["QQLive"], "Tencent Video"),
    electron("app.qwenwork-cache", "Qwen", ["Qwen"], ["Qwen"], "Qwen"),
    electron("app.slack-cache", "Slack", ["com.tinyspeck.slackmacgap", "Slack"], ["Slack"], "Slack",
             extra_roots=leaves("${user_library}/Containers/com.tinyspeck.slackmacgap/Data/Library/Application Support/Slack",
                                ["Cache", "Code Cache", "GPUCache", "logs"])),
    mac("app.teams-cache", "application", "safe", "recommended",
        [static("${user_library}/Containers/com.microsoft.teams2/Data/Library/Caches")]
        + leaves("${application_support}/Microsoft/Teams", ["Cache", "Code Cache", "GPUCache", "logs"]),
        processes=["MSTeams", "Microsoft Teams"],
        applicability=when(apps=["com.microsoft.teams2", "Microsoft Teams"]),
        evidence="Microsoft Teams keeps caches in its container's Caches folder and, for the classic client, "
                 "Chromium caches and logs in Application Support; chats live on the service."),
    app_caches("app.telegram-cache", ["ru.keepcoder.Telegram", "com.tdesktop.Telegram"],
               ["ru.keepcoder.Telegram", "com.tdesktop.Telegram", "Telegram"], ["Telegram"], "Telegram"),
    mac("app.telegram-temporary-cache", "application", "safe", "recommended",
        leaves("${application_support}/Telegram Desktop/tdata", ["temp", "dumps"]),
        matcher=m_values("extensionIn", "dmp", "tmp", "png", "ico", "ics"), processes=["Telegram"],
        applicability=when(apps=["com.tdesktop.Telegram", "Telegram Desktop"]),
        evidence="Telegram Desktop writes temporary files and crash dumps in tdata/temp and tdata/dumps; only "
                 "dump, temporary and image files there are selected."),
    app_caches("app.tencent-lemon-cache", ["com.tencent.Lemon"], ["com.tencent.Lemon", "Tencent Lemon"], ["Tencent Lemon"],
               "Tencent Lemon"),
    container("app.tencent-meeting-cache", ["com.tencent.meeting"], ["com.tencent.meeting", "Tencent Meeting"],
              ["TencentMeeting"], "Tencent Meeting", logs=True),
    app_caches("app.thunder-cache", ["com.xunlei.Thunder"], ["com.xunlei.Thunder", "Thunder"], ["Thunder"],
               "Thunder (Xunlei)"),
    mac("app.thunderbird-cache", "application", "safe", "recommended",
        [children("${user_library}/Caches/Thunderbird/Profiles", ["cache2", "startupCache"], every=True)],
        processes=["thunderbird"], applicability=when(apps=["org.mozilla.thunderbird", "Thunderbird"]),
        evidence="Thunderbird keeps each profile's disk and startup caches under ~/Library/Caches/Thunderbird; "
                 "mail stores live in the profile under Application Support and are never roots.",
        references=["https://support.mozilla.org/en-US/kb/profiles-where-thunderbird-stores-user-data"]),
    electron("app.utools-rendering-cache", "uTools", ["uTools"], ["uTools"], "uTools"),
    app_caches("app.vlc-cache", ["org.videolan.vlc"], ["org.videolan.vlc", "VLC"], ["VLC"], "VLC"),
    container("app.wallpaper-agent-cache", ["com.apple.wallpaper.agent"], [], [], "The wallpaper agent"),
    container("app.wechat-cache", ["com.tencent.xinWeChat"], ["com.tencent.xinWeChat", "WeChat"], ["WeChat"], "WeChat"),
    mac("app.wechat-diagnostic-cache", "application", "safe", "recommended",
        [static("${user_library}/Containers/com.tencent.xinWeChat/Data/Library/Logs")],
        processes=["WeChat"], applicability=when(apps=["com.tencent.xinWeChat", "WeChat"]),
        evidence=ev_logs("WeChat") + " Chat history is stored elsewhere."),
    container("app.wecom-cache", ["com.tencent.WeWorkMac"], ["com.tencent.WeWorkMac", "WeCom"], ["企业微信"], "WeCom"),
    container("app.whatsapp-cache", ["net.whatsapp.WhatsApp"], ["net.whatsapp.WhatsApp", "WhatsApp"], ["WhatsApp"],
              "WhatsApp"),
    electron("app.workbuddy-rendering-cache", "WorkBuddy", ["WorkBuddy"], ["WorkBuddy"], "WorkBuddy"),
    container("app.wps-cache", ["com.kingsoft.wpsoffice.mac"], ["com.kingsoft.wpsoffice.mac", "WPS Office"],
              ["wpsoffice"], "WPS Office"),
    mac("app.wps-diagnostic-cache", "application", "safe", "recommended",
        [static("${user_library}/Containers/com.kingsoft.wpsoffice.mac/Data/Library/Logs")],
        processes=["wpsoffice"], applicability=when(apps=["com.kingsoft.wpsoffice.mac", "WPS Office"]),
        evidence=ev_logs("WPS Office")),
    electron("app.xmind-rendering-cache", "Xmind", ["net.xmind.vana.app", "Xmind"], ["Xmind"], "Xmind",
             leaves_list=["Cache", "Code Cache", "GPUCache", "logs"]),
    container("app.ynote-cache", ["com.youdao.note.YoudaoNoteMac"], ["com.youdao.note.YoudaoNoteMac", "Youdao Note"],
              ["YoudaoNote"], "Youdao Note"),
    container("app.youdao-translation-cache", ["com.youdao.YoudaoDict"], ["com.youdao.YoudaoDict", "Youdao Dictionary"],
              ["YoudaoDict"], "Youdao Dictionary"),
    app_caches("app.zenaion-cache", ["bot.zenai"], ["ZenAion", "ZenAI"], ["ZenAI"], "ZenAion"),
    app_caches("app.zoom-cache", ["us.zoom.xos"], ["us.zoom.xos", "Zoom"], ["zoom.us"], "Zoom",
               extra_roots=[static("${user_library}/Logs/zoom.us")]),

    # ---- browser ----
    chromium_browser("browser.360-speed-cache", "360Chrome", "360Chrome", ["360 Extreme Browser", "360Chrome"],
                     ["360Chrome"], "360 Extreme Browser"),
    chromium_browser("browser.arc-cache", "Arc", "Arc/User Data", ["company.thebrowser.Browser", "Arc"], ["Arc"], "Arc"),
    chromium_browser("browser.brave-cache", "BraveSoftware/Brave-Browser", "BraveSoftware/Brave-Browser",
                     ["com.brave.Browser", "Brave Browser"], ["Brave Browser"], "Brave"),
    chromium_browser("browser.chrome-cache", "Google/Chrome", "Google/Chrome", ["com.google.Chrome", "Google Chrome"],
                     ["Google Chrome"], "Google Chrome"),
    offline_cache("browser.chrome-offline-cache", "Google/Chrome", ["com.google.Chrome", "Google Chrome"],
                  ["Google Chrome"], "Google Chrome"),
    chromium_browser("browser.chromium-cache", "Chromium", "Chromium", ["org.chromium.Chromium", "Chromium"],
                     ["Chromium"], "Chromium"),
    chromium_browser("browser.edge-cache", "Microsoft Edge", "Microsoft Edge", ["com.microsoft.edgemac", "Microsoft Edge"],
                     ["Microsoft Edge"], "Microsoft Edge"),
    offline_cache("browser.edge-offline-cache", "Microsoft Edge", ["com.microsoft.edgemac", "Microsoft Edge"],
                  ["Microsoft Edge"], "Microsoft Edge"),
    mac("browser.firefox-cache", "browser", "safe", "default",
        [children("${user_library}/Caches/Firefox/Profiles", ["cache2", "startupCache", "thumbnails"], every=True)],
        processes=["firefox"], applicability=when(apps=["org.mozilla.firefox", "Firefox"]),
        evidence="Firefox on macOS keeps each profile's disk cache, startup cache and thumbnails under "
                 "~/Library/Caches/Firefox/Profiles; bookmarks and passwords stay in Application Support.",
        references=["https://support.mozilla.org/en-US/kb/profiles-where-firefox-stores-user-data"]),
    chromium_browser("browser.opera-cache", "com.operasoftware.Opera", "com.operasoftware.Opera",
                     ["com.operasoftware.Opera", "Opera"], ["Opera"], "Opera"),
    chromium_browser("browser.uc-cache", "com.uc.UCBrowser", "UCBrowser", ["com.uc.UCBrowser", "UC Browser"],
                     ["UC Browser"], "UC Browser"),
    chromium_browser("browser.vivaldi-cache", "Vivaldi", "Vivaldi", ["com.vivaldi.Vivaldi", "Vivaldi"], ["Vivaldi"],
                     "Vivaldi"),

    # ---- container ----
    mac("container.docker-desktop-diagnostic-cache", "container", "safe", "-",
        [static("${user_library}/Containers/com.docker.docker/Data/log"),
         static("${user_library}/Caches/com.docker.docker")],
        processes=["Docker Desktop"], applicability=when(apps=["com.docker.docker", "Docker"]),
        evidence="Docker Desktop writes host and VM logs to Data/log in its container and caches under "
                 "~/Library/Caches; the VM disk image in Data/vms is not a root.",
        references=["https://docs.docker.com/desktop/troubleshoot-and-support/troubleshoot/"]),

    # ---- development ----
    mac("dev.android-cache", "development", "recoverable", "-",
        leaves("${user_library}/Android/sdk", [".temp", "temp"]),
        processes=["studio"],
        evidence="The Android SDK manager uses .temp and temp below the SDK for downloads in progress; "
                 "installed SDK packages are not touched."),
    mac("dev.android-user-cache", "development", "recoverable", "-", leaves("${home}/.android", ["cache", "build-cache"]),
        processes=["studio"],
        evidence="The Android tools keep repository metadata in ~/.android/cache and the legacy build cache in "
                 "~/.android/build-cache; both are recreated on demand."),
    mac("dev.browser-automation-cache", "development", "recoverable", "-",
        [static("${user_library}/Caches/ms-playwright"), static("${user_library}/Caches/ms-playwright-go"),
         static("${user_library}/Caches/Cypress"), static("${home}/.cache/selenium")],
        evidence="Playwright and Cypress download browsers into ~/Library/Caches and Selenium Manager drivers "
                 "into ~/.cache/selenium; they download them again on the next run.",
        references=["https://playwright.dev/docs/browsers", "https://www.selenium.dev/documentation/selenium_manager/"]),
    mac("dev.bun-cache", "development", "recoverable", "-", [static("${home}/.bun/install/cache")],
        applicability=when(exes=["bun"]),
        evidence="Bun keeps downloaded packages in its global cache ~/.bun/install/cache and fetches them again.",
        references=["https://bun.sh/docs/install/cache"]),
    mac("dev.cargo-cache", "development", "recoverable", "-",
        [static("${home}/.cargo/registry/cache"), static("${home}/.cargo/git/db", True),
         static("${home}/.rustup/downloads", True)],
        applicability=when(exes=["cargo"]),
        evidence="Cargo keeps downloaded .crate files and git databases in CARGO_HOME and rustup keeps "
                 "downloads; both fetch them again when needed.",
        references=["https://doc.rust-lang.org/cargo/guide/cargo-home.html"]),
    mac("dev.cargo-extracted-sources", "development", "recoverable", "-",
        [static("${home}/.cargo/registry/src", True), static("${home}/.cargo/git/checkouts", True)],
        applicability=when(exes=["cargo"]),
        evidence="Cargo extracts crate sources into registry/src and git checkouts into git/checkouts and "
                 "extracts them again from its caches.",
        references=["https://doc.rust-lang.org/cargo/guide/cargo-home.html"]),
    mac("dev.ccache-cache", "development", "recoverable", "-", [static("${user_library}/Caches/ccache")],
        matcher=m_not(m_values("nameEquals", "ccache.conf")), processes=["ccache"],
        applicability=when(exes=["ccache"]),
        evidence="ccache 4 keeps compiler results in ~/Library/Caches/ccache on macOS and recompiles on a "
                 "miss; its ccache.conf is kept.", references=["https://ccache.dev/manual/latest.html"]),
    mac("dev.cocoapods-cache", "development", "recoverable", "-", [static("${user_library}/Caches/CocoaPods")],
        applicability=when(exes=["pod"]),
        evidence="CocoaPods caches downloaded pods and spec repositories in ~/Library/Caches/CocoaPods; "
                 "pod cache clean removes them.", references=["https://guides.cocoapods.org/terminal/commands.html"]),
    mac("dev.composer-cache", "development", "recoverable", "-",
        [static("${user_library}/Caches/composer"), static("${home}/.composer/cache")],
        applicability=when(exes=["composer"]),
        evidence="Composer keeps downloaded package archives and metadata in its cache directory and fetches "
                 "them again.", references=["https://getcomposer.org/doc/03-cli.md#composer-cache-dir"]),
    mac("dev.copilot-cli-cache", "development", "recoverable", "-",
        [static("${user_library}/Caches/copilot", True)], processes=["copilot"], whole_root=True,
        applicability=when(exes=["copilot"]),
        evidence="The Copilot CLI keeps downloaded runtime packages in its cache folder and downloads them "
                 "again on the next start; configuration and sessions in ~/.copilot are not roots."),
    mac("dev.dart-analysis-cache", "development", "recoverable", "recommended",
        [static("${home}/.dartServer", True)], processes=["dart", "flutter"], whole_root=True,
        applicability=when(exes=["dart", "flutter"]),
        evidence="The Dart analysis server keeps its analysis cache in ~/.dartServer and rebuilds it when an "
                 "editor opens a project."),
    mac("dev.deno-cache", "development", "recoverable", "-", [static("${user_library}/Caches/deno")],
        applicability=when(exes=["deno"]),
        evidence="Deno's DENO_DIR defaults to ~/Library/Caches/deno on macOS and holds remote modules and "
                 "compiled code that Deno fetches again.", references=["https://docs.deno.com/runtime/fundamentals/modules/"]),
    mac("dev.go-cache", "development", "recoverable", "-", [static("${user_library}/Caches/go-build", True)],
        whole_root=True, applicability=when(exes=["go"]),
        evidence="GOCACHE defaults to ~/Library/Caches/go-build on macOS; it only speeds up builds and go "
                 "clean -cache removes it.", references=["https://pkg.go.dev/cmd/go#hdr-Build_and_test_caching"]),
    mac("dev.gradle-cache", "development", "recoverable", "-",
        [static("${home}/.gradle/caches"), static("${home}/.gradle/daemon", True),
         static("${home}/.gradle/workers", True), static("${home}/.gradle/notifications", True)],
        processes=["gradle", "java"], applicability=when(exes=["gradle", "java"]),
        evidence="Gradle keeps dependency and build caches, daemon logs, worker state and notifications in its "
                 "user home and recreates them on the next build.",
        references=["https://docs.gradle.org/current/userguide/directory_layout.html"]),
    mac("dev.hex-cache", "development", "recoverable", "-", [static("${home}/.hex/packages", True)],
        processes=["beam.smp"], applicability=when(exes=["mix"]),
        evidence="Hex keeps downloaded package tarballs in ~/.hex/packages and downloads them again when mix "
                 "needs them.", references=["https://hex.pm/docs/usage"]),
    mac("dev.homebrew-cache", "development", "recoverable", "-",
        [static("${user_library}/Caches/Homebrew"), static("${user_library}/Logs/Homebrew")],
        applicability=when(exes=["brew"]),
        evidence="HOMEBREW_CACHE defaults to ~/Library/Caches/Homebrew and build logs go to "
                 "~/Library/Logs/Homebrew; brew cleanup removes both.", references=["https://docs.brew.sh/Manpage"]),
    mac("dev.jetbrains-cache", "development", "recoverable", "-",
        [children("${user_library}/Caches/JetBrains", ["caches", "index", "tmp", "compile-server"], every=True,
                  rebuildable=True),
         static("${user_library}/Logs/JetBrains", True),
         children("${user_library}/Caches/Google", ["caches", "index", "tmp", "compile-server"],
                  prefixes=["AndroidStudio"], rebuildable=True)],
        processes=["idea", "pycharm", "webstorm", "clion", "goland", "studio"],
        evidence="JetBrains IDEs keep caches, indexes, temporary and compile-server data in "
                 "~/Library/Caches/<vendor>/<product> and logs in ~/Library/Logs/JetBrains.",
        references=["https://www.jetbrains.com/help/idea/directories-used-by-the-ide-to-store-settings-caches-plugins-and-logs.html"]),
    mac("dev.jvm-tooling-cache", "development", "recoverable", "-",
        [static("${home}/.sbt/boot", True), static("${home}/.ivy2/cache"), static("${user_library}/Caches/Coursier")],
        processes=["java"],
        evidence="sbt, Ivy and Coursier keep downloaded launchers and dependencies in these folders and fetch "
                 "them again on the next build.", references=["https://get-coursier.io/docs/cache"]),
    mac("dev.maven-cache", "development", "recoverable", "-", [static("${home}/.m2/repository", True)],
        applicability=when(exes=["mvn"]),
        evidence="Maven's local repository ~/.m2/repository caches downloaded artifacts that Maven fetches "
                 "again; settings.xml beside it is not a root.",
        references=["https://maven.apache.org/guides/introduction/introduction-to-repositories.html"]),
    mac("dev.mise-cache", "development", "recoverable", "-", [static("${user_library}/Caches/mise")],
        applicability=when(exes=["mise"]),
        evidence="mise keeps downloaded tool archives and metadata in its cache directory, ~/Library/Caches/mise "
                 "on macOS, and mise cache clear removes it.", references=["https://mise.jdx.dev/directories.html"]),
    mac("dev.node-gyp-cache", "development", "recoverable", "-",
        [static("${user_library}/Caches/node-gyp"), static("${home}/.node-gyp", True)],
        applicability=when(exes=["node", "npm"]),
        evidence="node-gyp downloads Node.js headers into its devdir (~/Library/Caches/node-gyp, formerly "
                 "~/.node-gyp) and downloads them again.", references=["https://github.com/nodejs/node-gyp"]),
    mac("dev.node-tooling-cache", "development", "recoverable", "-",
        [static("${home}/.cache/node/corepack"), static("${user_library}/Caches/electron")],
        applicability=when(exes=["node", "npm"]),
        evidence="Corepack keeps package-manager releases in ~/.cache/node/corepack and Electron's downloader "
                 "its archives in ~/Library/Caches/electron; both download them again.",
        references=["https://github.com/nodejs/corepack", "https://github.com/electron/get"]),
    mac("dev.npm-cache", "development", "recoverable", "-",
        [static("${home}/.npm/_cacache"), static("${home}/.npm/_logs")], applicability=when(exes=["npm"]),
        evidence="npm keeps its content-addressable cache in ~/.npm/_cacache and debug logs in ~/.npm/_logs.",
        references=["https://docs.npmjs.com/cli/v10/commands/npm-cache"]),
    mac("dev.npx-cache", "development", "recoverable", "-", [static("${home}/.npm/_npx", True)],
        applicability=when(exes=["npx"]),
        evidence="npx installs packages it runs into ~/.npm/_npx and installs them again on the next run.",
        references=["https://docs.npmjs.com/cli/v10/commands/npx"]),
    mac("dev.nuget-cache", "development", "recoverable", "-",
        [static("${home}/.nuget/packages", True), static("${home}/.local/share/NuGet/v3-cache", True),
         static("${home}/.local/share/NuGet/http-cache", True)],
        processes=["dotnet"], whole_root=True, applicability=when(exes=["dotnet"]),
        evidence="NuGet's global packages folder and HTTP cache are recreated by the next restore.",
        references=["https://learn.microsoft.com/en-us/nuget/consume-packages/managing-the-global-packages-and-cache-folders"]),
    mac("dev.pnpm-cache", "development", "recoverable", "-",
        [static("${user_library}/pnpm/store", True), static("${user_library}/Caches/pnpm", True)],
        whole_root=True, applicability=when(exes=["pnpm"]),
        evidence="pnpm's content-addressable store (~/Library/pnpm/store) and metadata cache hold packages that "
                 "pnpm downloads again.", references=["https://pnpm.io/npmrc#store-dir"]),
    mac("dev.pyinstaller-cache", "development", "recoverable", "-",
        [static("${application_support}/pyinstaller", True)], whole_root=True, applicability=when(exes=["pyinstaller"]),
        evidence="PyInstaller keeps its bootloader and binary cache in ~/Library/Application Support/pyinstaller "
                 "and rebuilds it on the next build.",
        references=["https://pyinstaller.org/en/stable/usage.html"]),
    mac("dev.python-cache", "development", "recoverable", "-",
        [static("${user_library}/Caches/pip"), static("${user_library}/Caches/pypoetry"),
         static("${home}/.cache/pre-commit")],
        applicability=when(exes=["python3", "pip3"]),
        evidence="pip and Poetry keep download caches in ~/Library/Caches on macOS and pre-commit its hook "
                 "environments in ~/.cache/pre-commit; all are fetched again.",
        references=["https://pip.pypa.io/en/stable/topics/caching/"]),
    mac("dev.qclaw-compile-cache", "development", "recoverable", "-",
        [static("${user_library}/Caches/qclaw", True)], whole_root=True, applicability=when(exes=["qclaw"]),
        evidence="QClaw keeps compiled artifacts in its cache folder and compiles them again on the next run."),
    mac("dev.qoder-rendering-cache", "development", "safe", "recommended",
        leaves("${application_support}/Qoder", ELECTRON + ["CachedData"]), processes=["Qoder"],
        applicability=when(apps=["Qoder"]), evidence=ev_electron("The Qoder editor")),
    mac("dev.rubygems-cache", "development", "recoverable", "-",
        [static("${home}/.gem/specs", True), static("${home}/.bundle/cache")],
        applicability=when(exes=["gem", "bundle"]),
        evidence="RubyGems caches gem specifications in ~/.gem/specs and Bundler downloads in ~/.bundle/cache; "
                 "both are fetched again.", references=["https://guides.rubygems.org/command-reference/"]),
    mac("dev.sccache-cache", "development", "recoverable", "-", [static("${user_library}/Caches/Mozilla.sccache")],
        processes=["sccache"], applicability=when(exes=["sccache"]),
        evidence="sccache's local disk cache defaults to ~/Library/Caches/Mozilla.sccache on macOS and holds "
                 "compiler outputs only.", references=["https://github.com/mozilla/sccache"]),
    mac("dev.swiftpm-cache", "development", "recoverable", "-", [static("${user_library}/Caches/org.swift.swiftpm")],
        applicability=when(exes=["swift"]),
        evidence="SwiftPM keeps cloned package repositories and manifests in ~/Library/Caches/org.swift.swiftpm "
                 "and fetches them again.", references=["https://www.swift.org/documentation/package-manager/"]),
    mac("dev.uv-cache", "development", "recoverable", "recommended", [static("${home}/.cache/uv", True)],
        processes=["uv"], whole_root=True, applicability=when(exes=["uv"]),
        evidence="uv keeps its cache in ~/.cache/uv on macOS; uv cache clean removes it and uv recreates it.",
        references=["https://docs.astral.sh/uv/concepts/cache/"]),
    mac("dev.vscode-cache", "development", "recoverable", "-",
        [leaves("${application_support}/" + folder, ["Cache", "Code Cache", "GPUCache", "CachedData",
                                                     "CachedExtensionVSIXs", "logs"])
         for folder in ("Code", "Cursor", "Windsurf", "VSCodium")],
        processes=["Code", "Cursor", "Windsurf", "VSCodium"],
        evidence="VS Code, Cursor, Windsurf and VSCodium keep Chromium caches, cached extension data and logs "
                 "in Application Support; settings and extensions are not touched."),
    mac("dev.xcode-auxiliary-cache", "development", "recoverable", "-",
        [static("${user_library}/Caches/com.apple.dt.Xcode"),
         static("${user_library}/Developer/Xcode/iOS DeviceSupport", True),
         static("${user_library}/Developer/Xcode/Products", True)],
        processes=["Xcode"], applicability=when(apps=["com.apple.dt.Xcode", "Xcode"]),
        evidence="Xcode rebuilds its caches, copies device support files again when a device connects, and "
                 "recreates archived build products on the next build."),
    mac("dev.xcode-derived-data", "development", "recoverable", "-",
        [static("${user_library}/Developer/Xcode/DerivedData", True)], processes=["Xcode"], whole_root=True,
        applicability=when(apps=["com.apple.dt.Xcode", "Xcode"]),
        evidence="DerivedData holds Xcode's intermediate build products and indexes, which Xcode rebuilds."),
    mac("dev.xcode-simulator-cache", "development", "recoverable", "-",
        [static("${user_library}/Developer/CoreSimulator/Caches"), static("${user_library}/Logs/CoreSimulator")],
        processes=["Simulator"], applicability=when(apps=["com.apple.dt.Xcode", "Xcode"]),
        evidence="CoreSimulator keeps dyld and runtime caches in Developer/CoreSimulator/Caches and logs in "
                 "Logs/CoreSimulator; simulator devices and their data are not roots."),
    mac("dev.yarn-cache", "development", "recoverable", "-",
        [static("${user_library}/Caches/Yarn"), static("${home}/.yarn/berry/cache")],
        applicability=when(exes=["yarn"]),
        evidence="Yarn 1 keeps its package cache in ~/Library/Caches/Yarn on macOS and Yarn 2+ its global "
                 "cache in ~/.yarn/berry/cache.", references=["https://classic.yarnpkg.com/en/docs/cli/cache"]),

    # ---- system ----
    mac("system.apple-intelligence-cache", "system", "safe", "recommended",
        [static("${user_library}/Caches/com.apple.intelligenceplatform"),
         static("${user_library}/Caches/com.apple.generativeexperiences")],
        evidence=ev_caches("Apple Intelligence"), references=[REF_LIBRARY]),
    mac("system.apple-media-cache", "system", "safe", "recommended",
        [static("${user_library}/Caches/com.apple.AMPLibraryAgent"),
         static("${user_library}/Caches/com.apple.AppleMediaServices")],
        evidence=ev_caches("The Apple media services"), references=[REF_LIBRARY]),
    mac("system.darwin-user-cache", "system", "safe", "recommended",
        [static("${darwin_user_cache}/com.apple.appstoreagent"), static("${darwin_user_cache}/com.apple.nsurlsessiond")],
        evidence="macOS keeps per-user system caches in the DARWIN_USER_CACHE_DIR; the listed folders hold only "
                 "download and store caches that the services rebuild.", references=[REF_LIBRARY]),
    mac("system.geo-services-cache", "system", "safe", "recommended", [static("${user_library}/Caches/GeoServices")],
        evidence=ev_caches("The map tile service"), references=[REF_LIBRARY]),
    mac("system.help-cache", "system", "safe", "recommended",
        [static("${user_library}/Caches/com.apple.helpd"), static("${user_library}/Caches/com.apple.HelpViewer")],
        evidence=ev_caches("The help viewer"), references=[REF_LIBRARY]),
    mac("system.old-diagnostic-logs", "system", "safe", "default",
        [static("${user_library}/Logs/DiagnosticReports")], matcher=m_older(14),
        evidence="Crash, hang and spin reports in ~/Library/Logs/DiagnosticReports older than 14 days are "
                 "selected; they serve only diagnosis."),
    mac("system.parsecd-cache", "system", "safe", "recommended", [static("${user_library}/Caches/com.apple.parsecd")],
        evidence=ev_caches("Spotlight suggestions (parsecd)"), references=[REF_LIBRARY]),
    mac("system.quicklook-cache", "system", "safe", "default",
        [static("${darwin_user_cache}/com.apple.QuickLook.thumbnailcache")],
        evidence="Quick Look keeps its thumbnail cache in the per-user system cache directory and rebuilds "
                 "thumbnails when they are missing.", references=[REF_LIBRARY]),
    mac("system.stale-partial-downloads", "system", "recoverable", "-", [static("${home}/Downloads")],
        matcher=m_all_of(m_older(7), m_values("extensionIn", "crdownload", "download", "partial", "part"), m_depth(3)),
        evidence="Browsers leave .crdownload, .download, .partial and .part files behind when a download fails; "
                 "only such files older than 7 days, at most 3 levels deep, are selected."),
    mac("system.user-temp", "system", "safe", "default", [static("${temp}")], matcher=m_older(3),
        evidence="Files in the per-user temporary directory (TMPDIR) that were not written for 3 days are selected."),
]
