# Sourced by the end-to-end scripts after "program=("$@")": one line per check ("ok", "FAIL",
# "skip: reason"), the failure count, and how to reach the program and its files on each target.
failures=0
ok() { echo "ok   $* ($SECONDS s)"; }
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}
skip() { echo "skip: $*"; }
# check <what> <command...>: ok when the command succeeds.
check() {
    local what=$1
    shift
    if "$@"; then ok "$what"; else fail "$what"; fi
}
# expect <what> <got> <want>
expect() {
    if [ "$2" = "$3" ]; then ok "$1"; else fail "$1: got '$2', want '$3'"; fi
}
# Ends the script: 1 when a check failed.
finish_checks() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures failure(s)"
        exit 1
    fi
    echo "all passed"
    exit 0
}

# The system's python (a version manager's shim on the search path can cost seconds a call).
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3)

# The windows program runs under Wine (scripts/wine-run <dir> <program>): its folders come from the
# prefix in <dir>, not from the environment, and Wine can neither make nor honour links.
windows=0
wine_prefix=""
case "${program[*]}" in *.exe*) windows=1 ;; esac
if [ "$windows" = 1 ] && [ "${program[0]##*/}" = wine-run ]; then
    wine_prefix="$(cd "${program[1]}" && pwd)/wineprefix"
fi

# py_json <file> <python expression over d, the parsed document>: prints the value.
py_json() {
    "$python" -c 'import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
v = eval(sys.argv[2])
print(json.dumps(v) if isinstance(v, (dict, list, bool)) or v is None else v)' "$1" "$2"
}

# The history file the program writes (linux: below XDG_DATA_HOME; windows: the prefix's local
# application data).
history_file() {
    if [ "$windows" = 1 ]; then
        local users="$wine_prefix/drive_c/users" user
        user=$(ls "$users" 2>/dev/null | grep -vx Public | head -n 1)
        echo "$users/$user/AppData/Local/app.sorrelbay.desktop/data/history.json"
    else
        echo "$XDG_DATA_HOME/app.sorrelbay.desktop/data/history.json"
    fi
}
