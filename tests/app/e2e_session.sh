# Sourced, with the script's own arguments, by the end-to-end tests of the real program: the
# session of tools/session.sh (the test's own process namespace, a scratch folder `work`, a
# private HOME, an X server with a window manager, `start` and the helpers of tools/drive.sh; a
# caller may define `before_cleanup`, which runs first at the end), with the program ($1) copied
# alone into a folder of its own as `exe` under a name with the development-build marker (so its
# settings live there and the single-instance guard counts it), the sanitizer settings for a
# desktop program, `fail`, and `settings_file`.

tests_app=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$tests_app/../../tools/session.sh" "$@"
program=$1
fail() {
  echo "FAIL: $*" >&2
  cat "$work/program.log" >&2
  xwininfo -root -tree | grep -E '"(Ardent X|audio device|options)"' >&2 || true
  exit 1
}
start_session e2e

bin="$work/bin"
mkdir -p "$bin"
exe="$bin/Ardent-X-ax-devbuild"
cp "$program" "$exe"

# In the address-sanitizer build the desktop's libraries (dbus, fontconfig, the X and GL drivers
# that SDL loads and unloads) leave caches behind that show as leaks without usable stacks. Our
# own code's leaks are checked by the unit tests, which run start-up with the real engine
# libraries; here only memory errors end the program.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
# In the thread-sanitizer build, the software GL driver's own threads are set aside likewise.
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}suppressions=$tests_app/desktop_races.supp"

# Settings of an earlier run with the virtual device and cover mode $1 (0 or 1), on stdout.
settings_file() {
  printf '\x2c\x62\x34\x01'
  printf 'Virtual DSD output' | iconv -t UTF-16LE
  printf '\x0d\x00\x0a\x00\x00\x01\x01\x01'
  printf "\\x0$1"
  printf '\x00\xff'
}
