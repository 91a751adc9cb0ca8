#!/usr/bin/env bash
# Runs a command beside a Secret Service of its own: a private session bus and an unlocked
# gnome-keyring in a fresh home folder. DISPLAY is unset so that the keyring never prompts. The
# daemon's PID is in TOVALIN_KEYRING_PID for tests that stop it; such tests give the bus a
# configuration that starts no service on demand (TOVALIN_BUS_CONFIG=session-bus.conf), or the
# bus would start a keyring of its own outside the fresh folder. The keyring daemon is stopped by
# its PID and the folder removed on the way out.
# Usage: with-keyring.sh COMMAND [ARGS...]
set -euo pipefail
if [[ -z "${TOVALIN_KEYRING_INNER:-}" ]]; then
  export TOVALIN_KEYRING_INNER=1
  exec env -u DISPLAY dbus-run-session ${TOVALIN_BUS_CONFIG:+--config-file="$TOVALIN_BUS_CONFIG"} \
    -- "$0" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tovalin-keyring.XXXXXX")
daemon=""
cleanup() {
  if [[ -n "$daemon" ]]; then
    kill "$daemon" 2>/dev/null || true
    wait "$daemon" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

printf pw | gnome-keyring-daemon --foreground --unlock --components=secrets >"$work/keyring.log" 2>&1 &
daemon=$!
export TOVALIN_KEYRING_PID=$daemon
for _ in $(seq 600); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; then
    "$@"
    exit
  fi
  sleep 0.1
done
echo "the keyring did not come up" >&2
cat "$work/keyring.log" >&2
exit 1
