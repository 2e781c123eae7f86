# Sourced, with the script's own arguments, by the scripts that run the real player on a screen
# of their own (the demo, the end-to-end tests). First, where the system allows it, the calling
# script is started again in a process namespace of its own: the single-instance guard counts
# every copy of the player on the machine, so a copy started meanwhile by another run would make
# ours end at once, and the namespace shows the script only its own processes.
if [ -z "${AX_OWN_PIDS:-}" ] && unshare --pid --fork --mount-proc true 2> /dev/null; then
  AX_OWN_PIDS=1 exec unshare --pid --fork --mount-proc "$0" "$@"
fi
session_tools=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# start_session NAME: a scratch folder `work` (/tmp/ax-NAME.XXXXXX) removed at the end with every
# process group in `pids`, a private HOME without the XDG folders (nothing of the user's settings
# is touched), an X server with a window manager, and the helpers of tools/drive.sh. Uses the
# caller's `fail`. A caller may define `before_cleanup`, which runs first at the end.
start_session() {
  work=$(mktemp -d "/tmp/ax-$1.XXXXXX")
  pids=()
  trap end_session EXIT
  mkdir -p "$work/home"
  export HOME="$work/home"
  unset XDG_DATA_HOME XDG_CONFIG_HOME
  . "$session_tools/virtual-display.sh"
  start_virtual_display "$work" || fail "no virtual display"
  . "$session_tools/drive.sh"
}
end_session() {
  disown -a 2>/dev/null || true  # ended below, without a word from the shell
  if declare -F before_cleanup > /dev/null; then before_cleanup; fi
  # Each process group as a whole: message boxes run in child processes of their own.
  for pid in "${pids[@]}"; do kill -KILL -- -"$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
# Starts the program `exe` (with the arguments given, if any) in a session of its own, its output
# in $work/program.log; `app` is its process id.
start() {
  setsid "$exe" "$@" > "$work/program.log" 2>&1 &
  app=$!
  pids+=($app)
}
