#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, then builds everything into build/.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++ lld pkg-config git clang-format clang-tidy
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev libqt6webenginecore6-bin
  libsqlite3-dev sqlite3 libcurl4-openssl-dev nlohmann-json3-dev libbrotli-dev libsecret-1-dev
  libcpp-httplib-dev libssl-dev libgtest-dev libbenchmark-dev
  chromium
  dbus dbus-x11 gnome-keyring libsecret-tools cups cups-client cups-filters xvfb
  curl ca-certificates
  binutils-mingw-w64-x86-64 desktop-file-utils dpkg-dev python3-xlib
)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
if ((${#missing[@]})); then
  echo "setup: installing ${#missing[@]} Debian packages with apt-get: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

# quietly LOG COMMAND...: keeps a long step's chatter in LOG and shows it only if the step fails.
mkdir -p build
quietly() {
  local log="$1"
  shift
  "$@" >"$log" 2>&1 && return 0
  cat "$log" >&2
  echo "setup: failed; the output is in $log" >&2
  return 1
}

# npm ci starts from an empty node_modules: skip it while what is installed matches the lock file.
# The stamp is written only after a complete install.
npm_install() { # npm_install FOLDER
  local stamp="$1/node_modules/.package-lock.sha256" lock
  lock="$(sha256sum "$1/package-lock.json" | cut -d' ' -f1)"
  [ "$(cat "$stamp" 2>/dev/null)" = "$lock" ] && return 0
  echo "setup: installing the npm packages of $1/ from its lock file (a minute or two)"
  (cd "$1" && quietly "$OLDPWD/build/npm-ci-$1.log" npm ci --no-audit --no-fund)
  echo "$lock" >"$stamp"
}
npm_install ui
npm_install e2e
# Once configured, the build re-runs CMake itself when a CMake file changes.
if [ ! -f build/build.ninja ]; then
  echo "setup: configuring the build in build/"
  quietly build/configure.log cmake -S . -B build -G Ninja
fi
if [ -x build/host/pelmora ]; then
  echo "setup: building what changed in build/"
else
  echo "setup: building the program, the demo server and the tests in build/" \
    "(about 3 minutes on eight cores, longer on fewer)"
fi
cmake --build build
