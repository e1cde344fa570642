"""The linux rules. Only ${home} and ${temp} exist here; ~/.config and ~/.local/share are never roots.

Every root is a cache location that the named application or tool documents, almost all under the
XDG cache home (~/.cache) or a tool's own cache folder, or the Flatpak per-app cache
(~/.var/app/<id>/cache, the app's XDG_CACHE_HOME).
"""

from catalog_model import children, m_all_of, m_depth, m_older, m_values, rule, static, when

DATE = "2026-12-12"

XDG = "https://specifications.freedesktop.org/basedir-spec/latest/"
FLATPAK = "https://docs.flatpak.org/en/latest/conventions.html"
CHROMIUM_DIRS = "https://chromium.googlesource.com/chromium/src/+/main/docs/user_data_dir.md"


def linux(rule_id, category, risk, selection, roots, **kw):
    return rule(rule_id, "linux", category, risk, selection, roots, verified_at=DATE, **kw)


RULES = [
    linux("app.blender-cache", "application", "safe", "recommended",
          [static("${home}/.cache/blender")],
          processes=["blender"], applicability=when(exes=["blender"]),
          evidence="Blender keeps its cache directory at $XDG_CACHE_HOME/blender (~/.cache/blender) and "
                   "recreates what it needs there; preferences and add-ons live in ~/.config/blender.",
          references=["https://docs.blender.org/manual/en/latest/advanced/blender_directory_layout.html", XDG]),
    linux("app.cargo-cache", "application", "recoverable", "-",
          [static("${home}/.cargo/registry/cache"),
           static("${home}/.cargo/registry/src", True),
           static("${home}/.cargo/git/db", True),
           static("${home}/.cargo/git/checkouts", True)],
          applicability=when(exes=["cargo"]),
          evidence="Cargo's home keeps downloaded .crate files in registry/cache, their extracted sources in "
                   "registry/src and git dependencies in git/db and git/checkouts; cargo fetches them again.",
          references=["https://doc.rust-lang.org/cargo/guide/cargo-home.html"]),
    linux("app.chrome-cache", "application", "safe", "default",
          [static("${home}/.cache/google-chrome"), static("${home}/.cache/google-chrome-beta"),
           static("${home}/.cache/google-chrome-unstable"), static("${home}/.cache/chromium")],
          processes=["chrome", "chromium"],
          applicability=when(exes=["google-chrome", "google-chrome-stable", "chromium"]),
          evidence="On Linux Chrome and Chromium put each profile's disk cache under $XDG_CACHE_HOME "
                   "(~/.cache/google-chrome, ~/.cache/chromium); profiles with bookmarks and passwords stay in ~/.config.",
          references=[CHROMIUM_DIRS, XDG]),
    linux("app.discord-cache", "application", "safe", "recommended",
          [static("${home}/.var/app/com.discordapp.Discord/cache")],
          processes=["Discord"], applicability=when(exes=["discord"]),
          evidence="The Flatpak build of Discord gets ~/.var/app/com.discordapp.Discord/cache as its XDG cache "
                   "home; the native build keeps its Electron caches in ~/.config, which rules may not own.",
          references=[FLATPAK]),
    linux("app.docker-build-cache", "application", "safe", "-",
          [static("${home}/.cache/docker")],
          applicability=when(exes=["docker"]),
          evidence="BuildKit's build cache lives in the Docker daemon's data root (/var/lib/docker, or "
                   "~/.local/share/docker when rootless), which rules may not own; only a per-user Docker "
                   "folder under the XDG cache home is covered.",
          references=["https://docs.docker.com/build/cache/garbage-collection/", XDG]),
    linux("app.electron-cache", "application", "safe", "-",
          [static("${home}/.cache/electron"), static("${home}/.cache/electron-builder")],
          applicability=when(exes=["electron", "npm"]),
          evidence="@electron/get caches downloaded Electron release archives in ~/.cache/electron and "
                   "electron-builder its tool downloads in ~/.cache/electron-builder; both download them again.",
          references=["https://github.com/electron/get", "https://www.electron.build/"]),
    linux("app.firefox-cache", "application", "safe", "default",
          [children("${home}/.cache/mozilla/firefox", ["cache2", "startupCache", "thumbnails"], every=True),
           children("${home}/snap/firefox/common/.cache/mozilla/firefox", ["cache2", "startupCache", "thumbnails"],
                    every=True),
           children("${home}/.var/app/org.mozilla.firefox/cache/mozilla/firefox",
                    ["cache2", "startupCache", "thumbnails"], every=True)],
          processes=["firefox", "firefox-bin", "firefox-esr"],
          applicability=when(exes=["firefox", "firefox-esr"]),
          evidence="Firefox on Linux keeps each profile's disk cache, startup cache and page thumbnails under "
                   "$XDG_CACHE_HOME/mozilla/firefox/<profile>; bookmarks and passwords stay in ~/.mozilla.",
          references=["https://support.mozilla.org/en-US/kb/profiles-where-firefox-stores-user-data", XDG]),
    linux("app.gimp-cache", "application", "safe", "recommended",
          [static("${home}/.cache/GIMP")],
          processes=["gimp", "gimp-2.10", "gimp-3.0"], applicability=when(exes=["gimp"]),
          evidence="GIMP 2.10 and 3 keep their cache directory, including the default swap folder, under "
                   "$XDG_CACHE_HOME/GIMP/<version>; settings stay in ~/.config/GIMP.",
          references=["https://docs.gimp.org/2.10/en/gimp-prefs-folders.html"]),
    linux("app.gradle-cache", "application", "recoverable", "-",
          [static("${home}/.gradle/caches"), static("${home}/.gradle/daemon", True),
           static("${home}/.gradle/workers", True), static("${home}/.gradle/notifications", True)],
          processes=["gradle", "java"], applicability=when(exes=["gradle", "java"]),
          evidence="Gradle's user home keeps dependency and build caches, daemon registries and logs, worker "
                   "state and notifications; gradle.properties and init scripts beside them are not roots.",
          references=["https://docs.gradle.org/current/userguide/directory_layout.html"]),
    linux("app.gtk-doc-cache", "application", "safe", "recommended",
          [static("${home}/.cache/gtk-3.0"), static("${home}/.cache/gtk-4.0")],
          evidence="GTK 3 and 4 keep compiled compose tables and the Vulkan pipeline cache under "
                   "$XDG_CACHE_HOME/gtk-3.0 and gtk-4.0 and rebuild them when an application starts.",
          references=[XDG]),
    linux("app.jetbrains-cache", "application", "recoverable", "-",
          [children("${home}/.cache/JetBrains", ["caches", "index", "tmp", "log", "compile-server"],
                    every=True, rebuildable=True),
           children("${home}/.cache/Google", ["caches", "index", "tmp", "log", "compile-server"],
                    prefixes=["AndroidStudio"], rebuildable=True)],
          processes=["idea", "pycharm", "webstorm", "clion", "goland", "rider", "phpstorm", "rubymine",
                     "datagrip", "studio", "java"],
          evidence="JetBrains IDEs and Android Studio keep their system directory (caches, indexes, logs, "
                   "temporary and compile-server data) under ~/.cache/<vendor>/<product><version>.",
          references=["https://www.jetbrains.com/help/idea/directories-used-by-the-ide-to-store-settings-caches-plugins-and-logs.html"]),
    linux("app.maven-cache", "application", "recoverable", "-",
          [static("${home}/.m2/repository", True)],
          applicability=when(exes=["mvn"]),
          evidence="Maven's local repository ~/.m2/repository caches downloaded artifacts and plugins that "
                   "Maven fetches again; settings.xml beside it is not a root.",
          references=["https://maven.apache.org/guides/introduction/introduction-to-repositories.html"]),
    linux("app.minecraft-cache", "application", "safe", "recommended",
          [static("${home}/.minecraft/logs"), static("${home}/.minecraft/webcache2")],
          processes=["minecraft-launcher", "java"], applicability=when(exes=["minecraft-launcher"]),
          evidence="Minecraft: Java Edition writes game logs to .minecraft/logs and the launcher's web cache to "
                   ".minecraft/webcache2; worlds, resource packs and options are not roots.",
          references=["https://minecraft.wiki/w/.minecraft"]),
    linux("app.npm-cache", "application", "recoverable", "-",
          [static("${home}/.npm/_cacache"), static("${home}/.npm/_logs"), static("${home}/.npm/_npx", True)],
          applicability=when(exes=["npm"]),
          evidence="npm keeps its content-addressable cache in ~/.npm/_cacache, debug logs in _logs and npx "
                   "installs in _npx; npm fetches packages again from the registry.",
          references=["https://docs.npmjs.com/cli/v10/configuring-npm/folders",
                      "https://docs.npmjs.com/cli/v10/commands/npm-cache"]),
    linux("app.pip-cache", "application", "recoverable", "-",
          [static("${home}/.cache/pip")],
          applicability=when(exes=["pip", "pip3"]),
          evidence="pip's HTTP and wheel cache lives in ~/.cache/pip on Linux and only avoids downloads; pip "
                   "fetches packages again on a miss.",
          references=["https://pip.pypa.io/en/stable/topics/caching/"]),
    linux("app.slack-cache", "application", "safe", "recommended",
          [static("${home}/.var/app/com.slack.Slack/cache")],
          processes=["slack"], applicability=when(exes=["slack"]),
          evidence="The Flatpak build of Slack gets ~/.var/app/com.slack.Slack/cache as its XDG cache home; "
                   "the native build keeps its Electron caches in ~/.config, which rules may not own.",
          references=[FLATPAK]),
    linux("app.spotify-cache", "application", "recoverable", "-",
          [static("${home}/.cache/spotify", True),
           static("${home}/.var/app/com.spotify.Client/cache/spotify", True)],
          processes=["spotify"], applicability=when(exes=["spotify"]),
          evidence="The Spotify client for Linux keeps streamed audio, offline downloads and its browser "
                   "cache under ~/.cache/spotify and downloads them again; offline playlists must re-download.",
          references=[XDG, FLATPAK]),
    linux("app.vscode-cache", "application", "safe", "recommended",
          [static("${home}/.cache/vscode-cpptools"),
           static("${home}/.vscode-server/data/logs"),
           static("${home}/.vscode-server/data/CachedExtensionVSIXs"),
           static("${home}/.var/app/com.visualstudio.code/cache")],
          processes=["code"], applicability=when(exes=["code"]),
          evidence="The C/C++ extension keeps IntelliSense caches in ~/.cache/vscode-cpptools and the remote "
                   "server keeps logs and cached VSIX files in ~/.vscode-server/data; settings and extensions stay.",
          references=["https://code.visualstudio.com/docs/cpp/customize-default-settings-cpp"]),
    linux("app.wine-prefix-cache", "application", "safe", "recommended",
          [static("${home}/.cache/wine"), static("${home}/.cache/winetricks"),
           static("${home}/.wine/drive_c/windows/temp"),
           children("${home}/.wine/drive_c/users", ["Temp", "AppData/Local/Temp"], every=True)],
          matcher=m_older(3), processes=["wineserver"], applicability=when(exes=["wine", "winetricks"]),
          evidence="Wine downloads its Gecko and Mono installers to ~/.cache/wine, winetricks keeps downloads "
                   "in ~/.cache/winetricks, and the default prefix has Windows temp folders; files older than 3 days.",
          references=["https://gitlab.winehq.org/wine/wine/-/wikis/Gecko",
                      "https://github.com/Winetricks/winetricks"]),
    linux("app.yarn-cache", "application", "recoverable", "-",
          [static("${home}/.cache/yarn"), static("${home}/.yarn/berry/cache")],
          applicability=when(exes=["yarn"]),
          evidence="Yarn 1 keeps its package cache in ~/.cache/yarn on Linux and Yarn 2+ its global cache in "
                   "~/.yarn/berry/cache; Yarn fetches archives again.",
          references=["https://classic.yarnpkg.com/en/docs/cli/cache",
                      "https://yarnpkg.com/configuration/yarnrc#cacheFolder"]),
    linux("app.zoom-cache", "application", "safe", "recommended",
          [static("${home}/.zoom/logs"), static("${home}/.var/app/us.zoom.Zoom/cache")],
          processes=["zoom"], applicability=when(exes=["zoom"]),
          evidence="The Zoom client for Linux writes diagnostic logs to ~/.zoom/logs and its Flatpak build "
                   "uses ~/.var/app/us.zoom.Zoom/cache as cache home; meeting data in ~/.zoom/data is not a root.",
          references=[FLATPAK]),
    linux("system.crash-dumps", "system", "safe", "default",
          [static("${home}/.mozilla/firefox/Crash Reports/pending"),
           static("${home}/.mozilla/firefox/Crash Reports/submitted"),
           static("${home}/.thunderbird/Crash Reports/pending"),
           static("${home}/.thunderbird/Crash Reports/submitted")],
          matcher=m_values("extensionIn", "dmp", "extra", "txt"),
          evidence="The Mozilla crash reporter keeps unsent minidumps (.dmp, .extra) in Crash Reports/pending "
                   "and receipts of sent reports (.txt) in submitted; only those files are selected.",
          references=["https://support.mozilla.org/en-US/kb/mozillacrashreporter"]),
    linux("system.dns-cache", "system", "safe", "-",
          [static("${home}/.cache/dns")],
          evidence="Linux resolvers (systemd-resolved, nscd) keep their caches in memory or in root-owned "
                   "folders; this rule only covers a per-user resolver cache folder under the XDG cache home.",
          references=["https://www.freedesktop.org/software/systemd/man/latest/systemd-resolved.service.html", XDG]),
    linux("system.font-cache", "system", "safe", "default",
          [static("${home}/.cache/fontconfig")],
          evidence="Fontconfig keeps its per-user font cache in $XDG_CACHE_HOME/fontconfig and rebuilds it "
                   "with fc-cache or on the next font lookup.",
          references=["https://www.freedesktop.org/software/fontconfig/fontconfig-user.html"]),
    linux("system.gtk-icon-cache", "system", "safe", "-",
          [static("${home}/.icons")],
          matcher=m_all_of(m_values("nameEquals", "icon-theme.cache"), m_depth(2)),
          evidence="gtk-update-icon-cache writes icon-theme.cache beside each icon theme in ~/.icons; GTK "
                   "scans the theme folders when the file is missing. Only those files are selected.",
          references=["https://specifications.freedesktop.org/icon-theme-spec/latest/"]),
    linux("system.thumbnail-cache", "system", "safe", "default",
          [static("${home}/.cache/thumbnails")],
          evidence="The freedesktop thumbnail cache in $XDG_CACHE_HOME/thumbnails (normal, large, fail) is "
                   "regenerated by file managers when a thumbnail is missing.",
          references=["https://specifications.freedesktop.org/thumbnail-spec/latest/"]),
    linux("system.user-temp", "system", "safe", "default",
          [static("${temp}")],
          matcher=m_older(10),
          evidence="Files in the temporary directory (TMPDIR, else /tmp) not written for 10 days are selected, "
                   "the age after which systemd-tmpfiles cleans /tmp by default.",
          references=["https://www.freedesktop.org/software/systemd/man/latest/tmpfiles.d.html"]),
]
