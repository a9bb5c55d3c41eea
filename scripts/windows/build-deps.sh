#!/usr/bin/env bash
# Builds the Windows libraries of the Qt-free core from Debian's own source packages (the versions
# installed here for Linux), static, into PREFIX: SQLite, curl (Schannel TLS), Brotli, GoogleTest
# from /usr/src/googletest, and the header-only nlohmann-json. Usage: build-deps.sh PREFIX
set -euo pipefail
toolchain="$(cd "$(dirname "$0")/../.." && pwd)/cmake/mingw-w64-x86_64.cmake"
prefix="$1"
work="$prefix.work"
rm -rf "$prefix" "$work"
mkdir -p "$prefix/lib/pkgconfig" "$prefix/include" "$work"
jobs="$(nproc)"
host=x86_64-w64-mingw32
cc="$host-gcc-posix"
cflags="-O2 -D_WIN32_WINNT=0x0A00"

# A private apt state that lists Debian's source packages: the machine's own sources stay as
# they are. The security suite is left out: this mirror does not serve all of its files.
apt_dir="$work/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/parts" "$apt_dir/cache/archives/partial"
cat >"$apt_dir/parts/debian-src.sources" <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
apt_opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/parts"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o Debug::NoLocking=1)
apt-get "${apt_opts[@]}" update -qq
source_of() { # source_of PACKAGE VERSION: unpacks it in the work folder, prints its folder
  (cd "$work" && apt-get "${apt_opts[@]}" source -qq "$1=$2" >/dev/null 2>&1) ||
    (cd "$work" && apt-get "${apt_opts[@]}" source -qq "$1" >/dev/null)
  find "$work" -maxdepth 1 -type d -name "$1-[0-9]*" | head -n1
}
version_of() { dpkg-query -W -f '${source:Version}' "$1"; }

pc() { # pc NAME VERSION LIBS [PRIVATE_LIBS] [CFLAGS]
  cat >"$prefix/lib/pkgconfig/$1.pc" <<EOF
prefix=$prefix
Name: $1
Description: $1 for Windows
Version: $2
Libs: -L\${prefix}/lib $3
Libs.private: ${4:-}
Cflags: -I\${prefix}/include ${5:-}
EOF
}

# SQLite: the amalgamation is generated on this machine (it needs tclsh), then cross-compiled.
sqlite_src="$(source_of sqlite3 "$(version_of libsqlite3-dev)")"
mkdir -p "$work/sqlite-build"
(cd "$work/sqlite-build" && "$sqlite_src/configure" --disable-tcl >/dev/null && make -s sqlite3.c >/dev/null)
"$cc" $cflags -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_COLUMN_METADATA \
  -c "$work/sqlite-build/sqlite3.c" -o "$work/sqlite-build/sqlite3.o"
"$host-ar" rcs "$prefix/lib/libsqlite3.a" "$work/sqlite-build/sqlite3.o"
cp "$work/sqlite-build/sqlite3.h" "$work/sqlite-build/sqlite3ext.h" "$prefix/include/"
pc sqlite3 "$(version_of libsqlite3-dev)" -lsqlite3

# Brotli: plain C sources, compiled as they are.
brotli_src="$(source_of brotli "$(version_of libbrotli-dev)")"
for part in common dec enc; do
  mkdir -p "$work/brotli-$part"
  for file in "$brotli_src/c/$part"/*.c; do
    "$cc" $cflags -I"$brotli_src/c/include" -c "$file" -o "$work/brotli-$part/$(basename "$file" .c).o" &
  done
  wait
  "$host-ar" rcs "$prefix/lib/libbrotli$part.a" "$work/brotli-$part"/*.o
done
cp -r "$brotli_src/c/include/brotli" "$prefix/include/"
pc libbrotlicommon "$(version_of libbrotli-dev)" -lbrotlicommon
pc libbrotlidec "$(version_of libbrotli-dev)" "-lbrotlidec -lbrotlicommon"
pc libbrotlienc "$(version_of libbrotli-dev)" "-lbrotlienc -lbrotlicommon"

# curl: HTTP and HTTPS only, TLS through Windows' own Schannel (no TLS library to build or to
# keep up to date), file names taken as UTF-8.
curl_src="$(source_of curl "$(version_of libcurl4-openssl-dev)")"
cmake -S "$curl_src" -B "$work/curl-build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DPELMORA_WINDOWS_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DHTTP_ONLY=ON \
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_ZLIB=OFF \
  -DCURL_BROTLI=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DENABLE_UNICODE=ON -DCURL_DISABLE_LDAP=ON \
  -DENABLE_MANUAL=OFF >/dev/null
cmake --build "$work/curl-build" -j "$jobs" >/dev/null
cmake --install "$work/curl-build" >/dev/null
# A static libcurl must be declared so to its users, or they look for it in a DLL; and its
# "-lpthread" would be found as the DLL's import library beside the static one -static links.
sed -i -e 's|^Cflags: .*|& -DCURL_STATICLIB|' -e 's| -lpthread||g' "$prefix/lib/pkgconfig/libcurl.pc"

# GoogleTest, from the copy Debian installs for building against.
cmake -S /usr/src/googletest -B "$work/gtest-build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DPELMORA_WINDOWS_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBUILD_GMOCK=OFF >/dev/null
cmake --build "$work/gtest-build" -j "$jobs" >/dev/null
cmake --install "$work/gtest-build" >/dev/null

# nlohmann-json is headers and a CMake package file that finds them beside itself.
cp -r /usr/include/nlohmann "$prefix/include/"
mkdir -p "$prefix/share/cmake"
cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"

rm -rf "$work"
