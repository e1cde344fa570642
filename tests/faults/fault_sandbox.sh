# What the state-file fault scripts share: the programs under test in a build directory, a sandbox
# that holds everything they see, and the failure count. Sourced by the scripts, not run.

# fault_sandbox <script name> <build dir> <work name>: sets build, writer, program and work, and
# points HOME, the XDG variables and the Windows profile variables into the sandbox (as the
# end-to-end scripts do), which is removed on exit.
fault_sandbox() {
  local name=$1 f
  build=$(cd "$2" && pwd)
  writer="$build/sorrelbay_state_writer"
  program="$build/sorrelbay"
  for f in "$writer" "$program"; do
    [[ -x "$f" ]] || { echo "$name: missing $f (build the linux preset first)" >&2; exit 2; }
  done

  work=$(mktemp -d "${TMPDIR:-/tmp}/sorrelbay-$3-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  local sandbox=$work
  source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib/sandbox_env.sh"
  failures=0
}

fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}
