# A private desktop session for the Linux integration tests, to be sourced
# by bash: Xvfb, a session bus, the accessibility bus and a window manager.
#
#   session_start DIR   starts everything, exports DISPLAY and
#                       DBUS_SESSION_BUS_ADDRESS, records every pid in DIR/pids
#   session_spawn CMD   starts a process inside the session and records its pid
#   session_stop        ends every recorded process (and the children they
#                       spawned) by pid, newest first
#   session_enter NAME  for a whole script: a new folder /tmp/hitname-NAME-*
#                       in $work, traps that stop the session and remove it on
#                       exit, session_start there, and the variables that
#                       tests/linux/desktop.py reads
#
# Nothing is ever ended by name: only pids this session recorded.

session_dir=""

session_record() { echo "$1" >> "$session_dir/pids"; }

# A pid and all its descendants, children first, from one process listing,
# so that the bus daemon the accessibility launcher spawned is ended too.
session_tree() {
  ps -e -o pid=,ppid= | awk -v root="$1" '
    { parent[$1] = $2; order[NR] = $1 }
    END {
      keep[root] = 1
      for (changed = 1; changed; ) {
        changed = 0
        for (i = 1; i <= NR; i++) {
          pid = order[i]
          if (!(pid in keep) && (parent[pid] in keep)) { keep[pid] = 1; changed = 1 }
        }
      }
      for (pid in keep) if (pid != root) print pid
      print root
    }'
}

session_wait_for() {  # TIMEOUT_TENTHS CMD... : polls CMD until it succeeds
  local tries="$1"; shift
  while [ "$tries" -gt 0 ]; do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
    tries=$((tries - 1))
  done
  return 1
}

session_start() {
  session_dir="$1"
  mkdir -p "$session_dir"
  : > "$session_dir/pids"
  unset WAYLAND_DISPLAY XDG_SESSION_TYPE AT_SPI_BUS_ADDRESS NO_AT_BRIDGE GTK_MODULES

  # Xvfb picks a free display and writes its number to the fd we give it.
  exec 9> "$session_dir/display"
  Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$session_dir/xvfb.log" 2>&1 &
  session_record $!
  exec 9>&-
  session_wait_for 100 test -s "$session_dir/display" || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(cat "$session_dir/display")"

  dbus-daemon --session --nofork --address="unix:path=$session_dir/bus" \
    >"$session_dir/dbus.log" 2>&1 &
  session_record $!
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$session_dir/bus"
  session_wait_for 100 test -S "$session_dir/bus" || { echo "session bus did not start" >&2; return 1; }

  /usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 >"$session_dir/atspi.log" 2>&1 &
  session_record $!
  session_wait_for 100 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress || { echo "accessibility bus did not start" >&2; return 1; }

  # Start the registry now: an application that starts while the registry
  # is still being activated can give up registering for good.
  local a11y
  a11y="$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress | tr -d ' ')"
  session_wait_for 100 dbus-send --bus="$a11y" --print-reply --dest=org.a11y.atspi.Registry \
    /org/a11y/atspi/accessible/root org.freedesktop.DBus.Properties.Get \
    string:org.a11y.atspi.Accessible string:ChildCount || { echo "accessibility registry did not start" >&2; return 1; }

  # HITNAME_NO_WM=1: a bare X server, windows straight on the root.
  if [ "${HITNAME_NO_WM:-}" != 1 ]; then
    openbox --sm-disable >"$session_dir/openbox.log" 2>&1 &
    session_record $!
    session_wait_for 100 xprop -root -notype _NET_SUPPORTING_WM_CHECK || { echo "openbox did not start" >&2; return 1; }
  fi
  # A real desktop has exactly these settings set; GTK reads them over the bus.
  export GTK_A11Y=atspi
  return 0
}

session_spawn() {
  "$@" &
  session_record $!
  echo $!
}

session_stop() {
  # Runs from EXIT traps of scripts that use errexit: a process that has
  # already gone must not end the teardown half-way.
  set +e
  [ -n "$session_dir" ] && [ -f "$session_dir/pids" ] || return 0
  local pid all="" 
  for pid in $(tac "$session_dir/pids"); do
    all="$all $(session_tree "$pid")"
  done
  for pid in $all; do kill -TERM "$pid" 2>/dev/null; done
  local tries=30
  while [ $tries -gt 0 ]; do
    local alive=""
    for pid in $all; do kill -0 "$pid" 2>/dev/null && alive="$alive $pid"; done
    [ -z "$alive" ] && break
    sleep 0.1; tries=$((tries - 1))
  done
  for pid in $all; do kill -KILL "$pid" 2>/dev/null; done
  : > "$session_dir/pids"
}

session_enter() {
  work="$(mktemp -d "/tmp/hitname-$1-XXXXXX")"
  trap 'session_stop; rm -rf "$work"' EXIT
  trap 'exit 1' INT TERM
  session_start "$work" || return 1
  export HITNAME_SESSION_PIDS="$work/pids" HITNAME_WORK="$work"
}
