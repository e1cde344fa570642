# Sourced by the end-to-end scripts (kept out of tests/e2e/*.sh so it is never run as a check):
# points HOME, the XDG folders, the Windows folder variables and the temporary folder into
# "$sandbox" (set by the caller), so no run sees the real user's folders. (The Wine runner puts
# HOME into the build tree, and Wine sets the Windows folder variables from its own prefix there.)
if [ -z "${sandbox:-}" ] || [ "${sandbox#/}" = "$sandbox" ]; then
  echo "sandbox_env.sh: set sandbox to an absolute temporary directory first" >&2
  exit 2
fi
export HOME="$sandbox/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_STATE_HOME="$HOME/.local/state" XDG_RUNTIME_DIR="$sandbox/run"
export USERPROFILE="$HOME" LOCALAPPDATA="$HOME/AppData/Local" APPDATA="$HOME/AppData/Roaming"
export TEMP="$sandbox/tmp" TMP="$sandbox/tmp" TMPDIR="$sandbox/tmp"
unset SORRELBAY_LOG NO_COLOR
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
