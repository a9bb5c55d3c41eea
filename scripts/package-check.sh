#!/usr/bin/env bash
# Builds the .deb with CPack and checks it with lintian (any error or warning fails), installs it
# on this machine with apt-get, checks the installed program's hardening, starts it headless and
# checks that it shows the sign-in screen, then removes the package.
# Usage: scripts/package-check.sh [build-dir] (default build/). Runs on a machine one at a time.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="$(realpath "${1:-build}")"
out="$build_dir/package"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
apt_get() {
  $sudo env DEBIAN_FRONTEND=noninteractive timeout 300 \
    apt-get -y -qq -o DPkg::Lock::Timeout=120 "$@"
}

# Several checkouts share the machine's package database: one install-check-remove at a time.
exec 9>/tmp/pelmora-package-check.lock
flock -w 900 9 || { echo "package-check: another run holds the lock" >&2; exit 1; }

if ! command -v lintian >/dev/null 2>&1; then
  apt_get install lintian >/dev/null || { apt_get update && apt_get install lintian >/dev/null; }
fi

rm -rf "$out"
timeout 600 cpack --config "$build_dir/CPackConfig.cmake" -B "$out" >"$out.log" 2>&1 ||
  { cat "$out.log" >&2; exit 1; }
deb="$(find "$out" -maxdepth 1 -name 'pelmora_*.deb' | head -n 1)"
[ -n "$deb" ] || { echo "package-check: cpack made no .deb in $out" >&2; exit 1; }
echo "package-check: $(basename "$deb") depends on: $(dpkg-deb --field "$deb" Depends)"

# Information tags are shown but do not fail the check. Kept: spelling-error-in-binary "boun",
# a false match: the compiler stores the message "text can be bound" in pieces of 16 bytes.
lintian --pedantic --display-info --fail-on error,warning "$deb" ||
  { echo "package-check: lintian found errors or warnings in $(basename "$deb")" >&2; exit 1; }

removePackage() {
  dpkg -s pelmora >/dev/null 2>&1 || return 0
  apt_get purge pelmora >/dev/null || true
}
# A run cut short earlier can leave a package of the same version installed, which apt-get would
# keep rather than install this one over it: start from none.
removePackage
trap removePackage EXIT
apt_get install "$deb" >/dev/null

for file in /usr/bin/pelmora /usr/share/applications/com.quorvel.pelmora.desktop \
  /usr/share/icons/hicolor/{32x32,48x48,64x64,128x128,256x256}/apps/com.quorvel.pelmora.png \
  /usr/share/man/man1/pelmora.1.gz /usr/share/doc/pelmora/{copyright,changelog.gz}; do
  [ -f "$file" ] || { echo "package-check: the package did not install $file" >&2; exit 1; }
done
packaged="$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/pelmora | sha256sum)"
[ "$packaged" = "$(sha256sum </usr/bin/pelmora)" ] ||
  { echo "package-check: /usr/bin/pelmora is not the program of $(basename "$deb")" >&2; exit 1; }
# The demo server is not packaged, but is built with the same flags.
bash scripts/check-hardening.sh /usr/bin/pelmora "$build_dir/tools/demo-server/pelmora-demo-server"
(cd e2e && PELMORA_INSTALLED_PROGRAM=/usr/bin/pelmora timeout 300 \
  npx vitest run installed.e2e.test.ts)

removePackage
trap - EXIT
if [ -e /usr/bin/pelmora ]; then
  echo "package-check: /usr/bin/pelmora is still there after the removal" >&2
  exit 1
fi
echo "package-check: lintian clean, installed, hardened, started to the sign-in screen, removed"
