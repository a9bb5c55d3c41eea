#!/usr/bin/env bash
# The Windows leg: cross-compiles the Qt-free core (shell core, bridges, host core) and its unit
# tests with mingw-w64 and runs them under Wine, headless, in a private prefix. Qt and the web view
# have no Windows build here and stay Linux-only.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build="$root/build-windows"

packages=(g++-mingw-w64-x86-64-posix wine64 wine tcl dpkg-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  # Other jobs on this machine may hold apt's lock for a while.
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}"
fi

# The Windows libraries, built once for each set of versions into a cache outside the clone.
key="$(
  {
    cat scripts/windows/build-deps.sh cmake/mingw-w64-x86_64.cmake
    dpkg-query -W -f '${source:Version}\n' libsqlite3-dev libcurl4-openssl-dev libbrotli-dev \
      libgtest-dev nlohmann-json3-dev g++-mingw-w64-x86-64-posix
  } | sha256sum | cut -c1-16
)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/pelmora-windows-deps"
deps="$cache/$key"
mkdir -p "$cache"
if [ ! -f "$deps/.complete" ]; then
  # Two runs on one machine build it once.
  exec 9>"$cache/.lock"
  flock 9
  if [ ! -f "$deps/.complete" ]; then
    echo "Building the Windows libraries into $deps"
    bash scripts/windows/build-deps.sh "$deps"
    touch "$deps/.complete"
  fi
  flock -u 9
fi

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DPELMORA_WINDOWS_DEPS="$deps" "${launcher[@]}" >/dev/null
cmake --build "$build"

# Wine without a display, its own prefix, no prompts to install Mono or Gecko.
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX="$build/wine" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  timeout 600 wine wineboot -i
  timeout 120 wineserver -w
fi

status=0
for test in shell/tests/shell_core_tests host/tests/host_core_tests \
  shell/plugins/tests/sql_plugin_test shell/plugins/tests/fs_plugin_test \
  shell/plugins/tests/secret_plugin_test; do
  echo "== $test (Wine)"
  (cd "$build/$(dirname "$test")" && timeout 600 wine "./$(basename "$test").exe" --gtest_brief=1) ||
    status=1
done
# The prefix's server ends by itself once its last program has.
timeout 120 wineserver -w || true
exit "$status"
