#!/usr/bin/env bash
# Sets up and builds, starts the demo billing server on 127.0.0.1:8000, and runs the program in a
# window against it (on a virtual screen when there is no display). The server's database and the
# program's data folder live together in demo-data/ and are kept between runs; remove that folder
# to start afresh. Everything it started ends with it.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ ! -x build/host/pelmora ]; then
  echo "demo: the first run installs the Debian packages that are missing and the npm packages" \
    "(a few minutes), then builds the program, the demo server and the tests" \
    "(about 3 minutes on eight cores, longer on fewer). Later runs start in a few seconds."
fi
bash scripts/setup.sh

server_bin=build/tools/demo-server/pelmora-demo-server
program=build/host/pelmora

# One server database and one till data folder, together: the till's cache and outbox always
# belong to the server beside them.
demo="$PWD/demo-data"
mkdir -p "$demo/till"
export XDG_DATA_HOME="$demo/till"

work="$(mktemp -d -t pelmora-demo-XXXXXX)"
pids=()
# Last started first, each gone before the next: the program leaves before its screen does.
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || continue
    for _ in $(seq 50); do kill -0 "${pids[i]}" 2>/dev/null || break; sleep 0.1; done
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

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

"$server_bin" --host 127.0.0.1 --port 8000 --db "$demo/billing.db" >"$work/server.out" 2>&1 &
pids+=($!)
wait_for 15 "the demo billing server (is port 8000 free?)" \
  grep -q "listening on" "$work/server.out" ||
  { cat "$work/server.out" >&2; exit 1; }
cat "$work/server.out"
echo "demo: the server's database and the till's data are in $demo (remove it to start afresh)"

bus_call() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "$@" \
    2>/dev/null
}
# Whether the bus's answer to a call holds `pattern`. The answer is read whole: under pipefail, a
# grep -q at the end of a pipe can stop early and fail the writer.
bus_says() {
  local pattern=$1
  shift
  grep -q "$pattern" <<<"$(bus_call "$@")"
}
secrets_owned() {
  bus_says 'boolean true' org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets
}
secrets_reachable() {
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || return 1
  secrets_owned || bus_says '"org.freedesktop.secrets"' org.freedesktop.DBus.ListActivatableNames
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

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # Xvfb picks a free display number and writes it to the named descriptor once it is ready.
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.out" 2>&1 &
  pids+=($!)
  wait_for 15 "the virtual screen (Xvfb)" grep -q . "$work/display" ||
    { cat "$work/xvfb.out" >&2; exit 1; }
  display="$(head -n 1 "$work/display")"
  export DISPLAY=":$display"
  echo "demo: there is no display here, so the window opens on a virtual screen ($DISPLAY)" \
    "that nobody can see. To see it, run the demo in a desktop session."
fi

echo "demo: sign in with the demo account above, server address http://localhost:8000"
echo "demo: close the window, press Ctrl+C or run 'kill $$' to stop the program and the server"
# In the background, so that a signal to this script ends the wait at once.
"$program" &
pids+=($!)
status=0
wait "${pids[-1]}" || status=$?
exit "$status"
