#!/usr/bin/env bash
# Sets up and builds, starts the demo billing server on 127.0.0.1:8000, and runs the program in a
# window against it (under Xvfb when there is no display). Everything it started ends with it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

server_bin=build/tools/demo-server/pelmora-demo-server
program=""
for candidate in build/host/pelmora build/pelmora; do
  [ -x "$candidate" ] && program="$candidate" && break
done
[ -n "$program" ] || { echo "demo: the program was not built (build/host/pelmora)" >&2; exit 1; }

work="$(mktemp -d -t pelmora-demo-XXXXXX)"
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done
  rm -rf "$work"
}
trap cleanup EXIT

wait_for() { # wait_for SECONDS DESCRIPTION COMMAND...
  local seconds="$1" what="$2"
  shift 2
  for _ in $(seq $((seconds * 10))); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "demo: timed out waiting for $what" >&2
  return 1
}

"$server_bin" --host 127.0.0.1 --port 8000 --db "$work/billing.db" >"$work/server.out" 2>&1 &
pids+=($!)
wait_for 15 "the demo billing server (is port 8000 free?)" \
  grep -q "listening on" "$work/server.out" ||
  { cat "$work/server.out" >&2; exit 1; }
cat "$work/server.out"

bus_call() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "$@" \
    2>/dev/null
}
secrets_owned() {
  bus_call org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q 'boolean true'
}
secrets_reachable() {
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || return 1
  secrets_owned ||
    bus_call org.freedesktop.DBus.ListActivatableNames | grep -q '"org.freedesktop.secrets"'
}

if ! secrets_reachable; then
  # No Secret Service: a private, unlocked keyring for this run only (a throwaway password).
  mkdir -p "$work/keyring-home" "$work/keyring-run"
  chmod 700 "$work/keyring-run"
  keyring_env=(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/keyring-home"
    XDG_RUNTIME_DIR="$work/keyring-run")
  mapfile -t bus < <("${keyring_env[@]}" dbus-daemon --session --fork --print-address=1 \
    --print-pid=1 --address="unix:path=$work/bus")
  pids+=("${bus[1]}")
  export DBUS_SESSION_BUS_ADDRESS="${bus[0]}"
  head -c 18 /dev/urandom | base64 | tr -d '\n' >"$work/keyring-password"
  "${keyring_env[@]}" gnome-keyring-daemon --foreground --unlock --components=secrets \
    <"$work/keyring-password" >"$work/keyring.out" 2>&1 &
  pids+=($!)
  # Only an owned name will do: a call before that would activate a second, locked daemon.
  wait_for 10 "the private keyring" secrets_owned
  echo "demo: started a private keyring for this run (the sign-in is kept until it ends)"
fi

export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}"
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1

echo "demo: sign in with the demo account above, server address http://localhost:8000"
status=0
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  "$program" || status=$?
else
  echo "demo: no display; running under xvfb-run"
  xvfb-run -a "$program" || status=$?
fi
exit "$status"
