"""Evidence and documentation references of the windows rules, keyed by rule id."""


def chromium(app):
    return (app + " runs on a Chromium shell; the listed cache, GPU and shader folders hold only data it "
            "rebuilds on start, and profiles, cookies and settings are not listed.")


def webview(app):
    return (app + " renders through WebView2; the listed cache, shader and crash-report folders are rebuilt "
            "by the runtime, and the app's own data is not listed.")


def browser(name):
    return ("Only the per-profile HTTP, code, GPU and shader caches of " + name + " are listed; bookmarks, "
            "history, passwords, cookies and extensions live in other profile files and are left alone.")


GECKO = ("Firefox keeps its disk cache (cache2), startup cache and shader cache in the local profile folder; "
         "the roaming profile with bookmarks, passwords and cookies is never a root.")

REF_CHROMIUM_DIRS = "https://chromium.googlesource.com/chromium/src/+/main/docs/user_data_dir.md"
REF_WEBVIEW = "https://learn.microsoft.com/en-us/microsoft-edge/webview2/concepts/user-data-folder"
REF_WER = "https://learn.microsoft.com/en-us/windows/win32/wer/wer-settings"
REF_DUMPS = "https://learn.microsoft.com/en-us/windows/win32/wer/collecting-user-mode-dumps"

NOTES = {
    "ai.huggingface-xet-cache": (
        "The Hugging Face Xet storage backend keeps downloaded chunks, shard metadata and logs under "
        "~/.cache/huggingface/xet and fetches them again on demand; the staging area of running uploads is excluded.",
        ["https://huggingface.co/docs/huggingface_hub/guides/manage-cache"]),
    "app.adobe-media-cache": (
        "Premiere Pro, After Effects and Media Encoder keep conformed audio and peak files in the Media Cache "
        "folders and regenerate them from the source media when a project opens.",
        ["https://helpx.adobe.com/premiere-pro/using/preferences.html"]),
    "app.battlenet-cache": (chromium("The Battle.net launcher"),),
    "app.chatgpt-cache": (webview("The ChatGPT and Codex desktop app") + " Logs are diagnostic only.",),
    "app.discord-cache": (chromium("Discord"),),
    "app.douyin-live-updater-cache": (
        "The updater of the Douyin live companion keeps downloaded update packages in its own updater folder "
        "and downloads them again when an update is offered.",),
    "app.dropbox-rendering-cache": (chromium("The Dropbox desktop app") + " Synced files are never under these roots.",),
    "app.ea-rendering-cache": (chromium("The EA app") + " Game installations live elsewhere.",),
    "app.electron-cache": (
        "Slack, Teams, Figma, Obsidian, Insomnia, Claude and GitHub Desktop are Electron apps; only their "
        "Chromium cache, log and crash-report folders are listed, never their local storage or settings.",),
    "app.electron-updater-cache": (
        "electron-updater keeps downloaded installers in a <app>-updater folder under the local application "
        "data and downloads them again when the next update is offered.",
        ["https://www.electron.build/auto-update"]),
    "app.flashvoice-cache": (webview("FlashVoice"),),
    "app.game-launcher-cache": (
        "The Epic Games and Ubisoft Connect launchers keep web caches, logs and crash reports in these folders; "
        "games and save files are installed elsewhere.",),
    "app.lumaquill-rendering-cache": (chromium("Lumaquill") + " Its WebView2 caches are listed too.",),
    "app.netease-cloud-music-cache": (
        chromium("NetEase Cloud Music") + " Downloaded music is stored elsewhere.",),
    "app.notion-cache": (chromium("Notion") + " Pages live on the Notion servers.",),
    "app.obs-diagnostic-cache": (
        "OBS Studio writes session logs, profiler data and crash reports here; only files older than 14 days "
        "are selected, and scenes and profiles are not touched.",
        ["https://obsproject.com/kb/obs-studio-log-files"]),
    "app.postman-cache": (chromium("Postman") + " Collections are synced to the Postman workspace.",),
    "app.qq-rendering-cache": (chromium("QQ") + " Chat history is kept elsewhere.",),
    "app.signal-cache": (chromium("Signal Desktop") + " The encrypted message database is not under these roots.",),
    "app.sogou-input-cache": (
        "The Sogou input method's embedded browser keeps Cache and Code Cache folders under its CEF local "
        "storage; only those two folders are selected.",),
    "app.spotify-rendering-cache": (
        "The Spotify desktop client renders through CEF; only its browser cache, code cache and GPU shader "
        "folders are listed, not downloaded songs or settings.",),
    "app.steam-rendering-cache": (
        "The Steam client's web helper keeps its CEF caches under htmlcache; games, library folders and "
        "settings are elsewhere.",),
    "app.teams-msix-cache": (webview("The new Microsoft Teams client"),),
    "app.telegram-temporary-cache": (
        "Telegram Desktop writes temporary files and crash dumps in tdata/temp and tdata/dumps; only dump, "
        "temporary and image files there are selected.",),
    "app.tencent-meeting-cache": (chromium("Tencent Meeting") + " Its log folders are diagnostic only.",),
    "app.vlc-cache": (
        "VLC stores downloaded album art and crash dumps in these folders and fetches the art again when a "
        "file is played; only image and dump files are selected.",),
    "app.wechat-diagnostic-cache": (
        "WeChat writes logs, renderer caches and crash reports in these folders; chat history and received "
        "files are stored elsewhere.",),
    "app.wechat-rendering-cache": (chromium("WeChat's mini-program and web runtime"),),
    "app.wecom-diagnostic-cache": ("WeCom writes diagnostic logs into its Log folder; chat data is stored elsewhere.",),
    "app.whatsapp-rendering-cache": (webview("WhatsApp Desktop"),),
    "app.wps-cache": ("WPS Office keeps rebuildable document previews and downloads of templates in office6/cache.",),
    "app.wps-diagnostic-cache": (
        "WPS Office writes logs and crash dumps in log and dump folders below office6; only those folders are "
        "selected, never documents or settings.",),
    "app.wps-rendering-cache": (
        "The CEF add-on runtime of WPS Office keeps Cache and Code Cache folders below its cef data folder; "
        "only those are selected.",),
    "app.zenaion-cache": (webview("ZenAion"),),
    "app.zoom-diagnostic-cache": (
        "Zoom writes diagnostic logs in its logs folder; only files older than 14 days are selected.",),
    "browser.2345-cache": (browser("the 2345 browser"),),
    "browser.360-safe-cache": (browser("360 Safe Browser"),),
    "browser.360-speed-cache": (browser("360 Extreme Browser X"),),
    "browser.arc-cache": (browser("Arc"),),
    "browser.brave-cache": (browser("Brave"), [REF_CHROMIUM_DIRS]),
    "browser.chrome-cache": (browser("Google Chrome"), [REF_CHROMIUM_DIRS]),
    "browser.chrome-offline-cache": (
        "Service Worker CacheStorage holds offline copies that sites store for themselves; sites download them "
        "again, but offline use is lost until they do.", [REF_CHROMIUM_DIRS]),
    "browser.chromium-cache": (browser("Chromium"), [REF_CHROMIUM_DIRS]),
    "browser.duckduckgo-cache": (
        "The DuckDuckGo browser renders through WebView2; only cache folders below its EBWebView data are "
        "selected, never bookmarks or passwords.", [REF_WEBVIEW]),
    "browser.edge-cache": (browser("Microsoft Edge"), [REF_CHROMIUM_DIRS]),
    "browser.edge-offline-cache": (
        "Service Worker CacheStorage holds offline copies that sites store for themselves; sites download them "
        "again, but offline use is lost until they do.", [REF_CHROMIUM_DIRS]),
    "browser.firefox-cache": (GECKO, ["https://support.mozilla.org/en-US/kb/profiles-where-firefox-stores-user-data"]),
    "browser.gecko-family-cache": (
        "Floorp, LibreWolf, Waterfox and Thunderbird share Firefox's profile layout: cache2, startupCache and "
        "shader-cache in the local profile hold only rebuildable data.",),
    "browser.opera-cache": (browser("Opera and Opera GX"),),
    "browser.sogou-cache": (browser("Sogou Explorer"),),
    "browser.uc-cache": (browser("UC Browser"),),
    "browser.vivaldi-cache": (browser("Vivaldi"),),
    "container.docker-desktop-rendering-cache": (
        chromium("The Docker Desktop dashboard") + " Images, containers and volumes live in the WSL disk images.",),
    "dev.android-cache": (
        "The Android SDK manager uses .temp, temp and cache below the SDK for downloads in progress and "
        "repository metadata; installed SDK packages are not touched.",),
    "dev.android-user-cache": (
        "The Android tools keep repository metadata in ~/.android/cache and the legacy build cache in "
        "~/.android/build-cache; both are recreated on demand.",),
    "dev.browser-automation-cache": (
        "Playwright, Cypress and Selenium Manager download browsers and drivers into these folders and "
        "download them again on the next run.",
        ["https://playwright.dev/docs/browsers", "https://docs.cypress.io/app/references/advanced-installation"]),
    "dev.build-accelerator-cache": (
        "sccache and Terraform's plugin cache keep compiler outputs and provider downloads that are rebuilt "
        "or downloaded again on the next build.",),
    "dev.cargo-cache": (
        "Cargo keeps downloaded crates, extracted sources and git checkouts in CARGO_HOME and rustup keeps "
        "downloads; both fetch them again when a build needs them.",
        ["https://doc.rust-lang.org/cargo/guide/cargo-home.html"]),
    "dev.ccache-cache": (
        "ccache stores compiler results in its cache directory and recompiles on a miss; its ccache.conf "
        "configuration file is kept.", ["https://ccache.dev/manual/latest.html"]),
    "dev.copilot-cli-cache": (
        "The Copilot CLI keeps downloaded runtime packages in this folder and downloads them again on the next start.",),
    "dev.dart-analysis-cache": (
        "The Dart analysis server keeps its analysis cache in .dartServer and rebuilds it when an editor opens a project.",),
    "dev.editor-cache": (
        "VS Code, Cursor, Windsurf and VSCodium keep Chromium caches, cached extension data, crash reports "
        "and logs in these folders; settings and extensions are not touched.",),
    "dev.go-cache": (
        "The go command's build cache (GOCACHE) only speeds up builds; go clean -cache removes it and builds "
        "recreate it.", ["https://pkg.go.dev/cmd/go#hdr-Build_and_test_caching"]),
    "dev.go-module-cache": (
        "The download cache of Go modules holds zip files and metadata that go fetches again from the module proxy.",
        ["https://go.dev/ref/mod#module-cache"]),
    "dev.gradle-cache": (
        "Gradle keeps dependency and build caches, daemon logs, worker state and notifications in its user "
        "home and recreates them on the next build.",
        ["https://docs.gradle.org/current/userguide/directory_layout.html"]),
    "dev.hex-cache": ("Hex keeps downloaded package tarballs in its cache and downloads them again when mix needs them.",),
    "dev.jetbrains-cache": (
        "JetBrains IDEs keep caches, indexes, temporary files, logs and compile-server data in the system "
        "directory and rebuild them on start.",
        ["https://www.jetbrains.com/help/idea/directories-used-by-the-ide-to-store-settings-caches-plugins-and-logs.html"]),
    "dev.jvm-tooling-cache": ("sbt and Ivy keep downloaded launchers and dependencies that they fetch again on the next build.",),
    "dev.maven-cache": (
        "The Maven local repository is a cache of downloaded artifacts that Maven fetches again from the "
        "remote repositories.", ["https://maven.apache.org/guides/introduction/introduction-to-repositories.html"]),
    "dev.node-tooling-cache": (
        "Corepack, node-gyp and Electron's downloader keep package-manager releases, Node headers and "
        "Electron archives that they download again on demand.",),
    "dev.npm-cache": (
        "npm's content-addressable cache holds downloaded packages that npm fetches again from the registry.",
        ["https://docs.npmjs.com/cli/v10/commands/npm-cache"]),
    "dev.nuget-cache": (
        "NuGet's global packages folder, HTTP cache, plugins cache and scratch folder are recreated by the "
        "next restore.",
        ["https://learn.microsoft.com/en-us/nuget/consume-packages/managing-the-global-packages-and-cache-folders"]),
    "dev.package-manager-cache": (
        "Composer's and Deno's caches and vcpkg's binary archives hold downloads and build outputs that the "
        "tools recreate.",),
    "dev.pip-cache": ("pip's HTTP and wheel cache only avoids downloads; pip fetches packages again on a miss.",
                      ["https://pip.pypa.io/en/stable/topics/caching/"]),
    "dev.pnpm-cache": ("The pnpm store holds downloaded packages that pnpm fetches again on the next install.",
                       ["https://pnpm.io/npmrc#store-dir"]),
    "dev.python-tooling-cache": (
        "Poetry's artifact and metadata cache and pyenv-win's install cache hold downloads that the tools fetch again.",),
    "dev.sccache-cache": ("sccache keeps compiler outputs in its local disk cache and recompiles on a miss.",
                          ["https://github.com/mozilla/sccache"]),
    "dev.user-tool-cache": (
        "Bun, Corepack, node-gyp, pyenv-win, Ruff, mypy, pre-commit, Puppeteer and Selenium keep downloads "
        "and analysis caches here that they recreate on demand.",),
    "dev.uv-cache": ("uv's cache holds downloaded and built distributions; uv cache clean removes it and uv recreates it.",
                     ["https://docs.astral.sh/uv/concepts/cache/"]),
    "dev.visual-studio-cache": (
        "Visual Studio rebuilds its component model, MEF and image library caches when they are missing.",),
    "dev.yarn-cache": ("Yarn's cache folders hold downloaded package archives that Yarn fetches again.",
                       ["https://classic.yarnpkg.com/en/docs/cli/cache"]),
    "system.crash-dumps": ("Windows Error Reporting writes local user-mode crash dumps to %LOCALAPPDATA%\\CrashDumps; "
                           "they serve only crash diagnosis.", [REF_DUMPS]),
    "system.directx-shader-cache": (
        "DirectX and the GPU drivers of NVIDIA, AMD and Intel keep compiled shaders in these folders and "
        "compile them again when needed.",),
    "system.error-reports": ("Windows Error Reporting keeps queued and archived problem reports in its WER folders.",
                             [REF_WER]),
    "system.stale-partial-downloads": (
        "Browsers leave .crdownload, .download, .partial and .part files behind when a download fails; only "
        "such files older than 7 days, at most 3 levels deep, are selected.",),
    "system.thumbnail-cache": ("Explorer rebuilds thumbcache_*.db and iconcache_*.db when they are missing.",),
    "system.user-temp": ("Files in the user's temporary folder that were not written for 3 days are selected.",),
}
