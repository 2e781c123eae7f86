# Sourced, with the script's own arguments, by the end-to-end tests of the real program: the
# test's own process namespace where the system allows (the calling script is started again
# inside it), a scratch folder `work` removed at the end with every process group in `pids`,
# the program ($1) copied alone into a folder of its own as `exe` under a name with the
# development-build marker (so its settings live there and the single-instance guard counts
# it), a private HOME, an X server with a window manager, the sanitizer settings for a desktop
# program, `fail`, `start` and the helpers of tools/drive.sh. A caller may define
# `before_cleanup`, which runs first at the end.

# The single-instance guard counts every copy of the player on the machine, so a copy that
# another test run starts meanwhile would make ours end at once: where the system allows it, the
# test runs in a process namespace of its own, which shows it only its own processes.
if [ -z "${AX_E2E_OWN_PIDS:-}" ] && unshare --pid --fork --mount-proc true 2> /dev/null; then
  AX_E2E_OWN_PIDS=1 exec unshare --pid --fork --mount-proc "$0" "$@"
fi
program=$1
tools=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../tools" && pwd)
work=$(mktemp -d /tmp/ax-e2e.XXXXXX)
pids=()
cleanup() {
  disown -a 2>/dev/null || true  # ended below, without a word from the shell
  if declare -F before_cleanup > /dev/null; then before_cleanup; fi
  # Each process group as a whole: message boxes run in child processes of their own.
  for pid in "${pids[@]}"; do kill -KILL -- -"$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  cat "$work/program.log" >&2
  xwininfo -root -tree | grep -E '"(Ardent X|audio device|options)"' >&2 || true
  exit 1
}

bin="$work/bin"
mkdir -p "$bin" "$work/home"
exe="$bin/Ardent-X-ax-devbuild"
cp "$program" "$exe"

export HOME="$work/home"
unset XDG_DATA_HOME XDG_CONFIG_HOME
. "$tools/virtual-display.sh"
start_virtual_display "$work" || fail "no virtual display"
. "$tools/drive.sh"

# In the address-sanitizer build the desktop's libraries (dbus, fontconfig, the X and GL drivers
# that SDL loads and unloads) leave caches behind that show as leaks without usable stacks. Our
# own code's leaks are checked by the unit tests, which run start-up with the real engine
# libraries; here only memory errors end the program.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
# In the thread-sanitizer build, the software GL driver's own threads are set aside likewise.
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/desktop_races.supp"

start() {
  setsid "$exe" > "$work/program.log" 2>&1 &
  app=$!
  pids+=($app)
}
