# Sourced by scripts that need a screen of their own: start_virtual_display WORK starts Xvfb
# (on a display number it picks itself) and openbox, each in a session of its own whose id is
# added to the caller's `pids` array, and exports DISPLAY. WORK is a folder for their logs.
# Answers 1, with a line on stderr, when either does not come up.
start_virtual_display() {
  local work=$1
  exec 3> "$work/display"
  setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
  pids+=($!)
  exec 3>&-
  for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
  if ! [ -s "$work/display" ]; then
    echo "Xvfb did not start" >&2
    cat "$work/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$(head -n1 "$work/display")"

  # The first key typed through XTEST switches the server's keyboard over to the XTEST device,
  # and the clients are told that the keyboard map changed; openbox then drops all its key grabs
  # and takes them again, and a key that arrives in between (the F4 of an Alt+F4) can go to the
  # focused window instead. One harmless key before openbox starts puts that switch behind us.
  if command -v xdotool > /dev/null && ! xdotool key shift; then
    echo "cannot type through XTEST" >&2
    return 1
  fi

  # openbox can finish starting with events it has read but not handled, and then sleeps until
  # the next one: a window mapped meanwhile waits for ever to be shown. Its start-up command runs
  # once it handles events.
  setsid openbox --sm-disable --startup "touch $work/wm-ready" > "$work/openbox.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 300); do [ -e "$work/wm-ready" ] && break; sleep 0.1; done
  if ! [ -e "$work/wm-ready" ]; then
    echo "openbox did not start" >&2
    return 1
  fi
}
