#!/usr/bin/env bash
# Runs a command on a private virtual desktop: Xvfb (1920x1080, 24 bits) with a compositing manager,
# inside a session bus of its own. Every process started here is stopped by its PID on the way out.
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

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 "${TOVALIN_SCREEN:-1920x1080x24}" -nolisten tcp -auth /dev/null \
  >"$workdir/xvfb.log" 2>&1 &
pids+=($!)
display=""
for _ in $(seq 100); do
  read -r -t 0.1 -u "$fd" display && break || true
done
[[ -n "$display" ]] || { echo "Xvfb did not start" >&2; cat "$workdir/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display"
xcompmgr >"$workdir/xcompmgr.log" 2>&1 &
pids+=($!)

"$@" &
child=$!
pids=("$child" "${pids[@]}")
set +e
wait "$child"
status=$?
exit "$status"
