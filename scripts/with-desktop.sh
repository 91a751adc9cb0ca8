#!/usr/bin/env bash
# Runs a command on a private virtual desktop: Xvfb (1920x1080, 24 bits) with a compositing manager,
# inside a session bus of its own. Every process started here is stopped by its PID on the way out.
# With TOVALIN_WINDOW_MANAGER=openbox the desktop also has a window manager, which the command
# finds running; with TOVALIN_COMPOSITOR=none it has no compositing manager.
# Usage: with-desktop.sh COMMAND [ARGS...]
set -euo pipefail
if [[ -z "${TOVALIN_DESKTOP_INNER:-}" ]]; then
  export TOVALIN_DESKTOP_INNER=1 NO_AT_BRIDGE=1
  exec dbus-run-session -- "$0" "$@"
fi

workdir=$(mktemp -d "${TMPDIR:-/tmp}/tovalin-desktop.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$workdir"
}
trap cleanup EXIT

# Xvfb picks a free display itself; when several start at once one may lose the race for a
# display and exit, so it is started again.
display=""
for attempt in 1 2 3 4 5; do
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 "${TOVALIN_SCREEN:-1920x1080x24}" -nolisten tcp -auth /dev/null \
    >"$workdir/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do
    read -r -t 0.1 -u "$fd" display && break || true
    kill -0 "$xvfb" 2>/dev/null || break
  done
  exec {fd}<&-
  if [[ -n "$display" ]]; then
    pids+=("$xvfb")
    break
  fi
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  sleep "0.$((RANDOM % 5 + 1))"
done
[[ -n "$display" ]] || { echo "Xvfb did not start" >&2; cat "$workdir/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display"
# Benchmarks count the X server's own processor time.
export TOVALIN_XVFB_PID="${pids[0]}"
case "${TOVALIN_COMPOSITOR:-xcompmgr}" in
  xcompmgr)
    xcompmgr >"$workdir/xcompmgr.log" 2>&1 &
    pids+=($!)
    ;;
  none) ;;
  *) echo "unknown compositing manager: $TOVALIN_COMPOSITOR" >&2; exit 1 ;;
esac
case "${TOVALIN_WINDOW_MANAGER:-}" in
  "") ;;
  openbox)
    HOME="$workdir" openbox --sm-disable >"$workdir/openbox.log" 2>&1 &
    pids+=($!)
    # It runs once it names itself on the root window; a slow machine may take a while.
    for _ in $(seq 600); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
      kill -0 "${pids[-1]}" 2>/dev/null || break
      sleep 0.1
    done
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" ||
      { echo "openbox did not start" >&2; cat "$workdir/openbox.log" >&2; exit 1; }
    ;;
  *) echo "unknown window manager: $TOVALIN_WINDOW_MANAGER" >&2; exit 1 ;;
esac

"$@" &
child=$!
pids=("$child" "${pids[@]}")
set +e
wait "$child"
status=$?
exit "$status"
