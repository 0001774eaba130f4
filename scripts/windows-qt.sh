#!/usr/bin/env bash
# Builds Qt for 64-bit Windows (mingw-w64 x86_64, posix threads) from the vendored sources, once:
# Qt Base with only the modules the window and its tests use (Core, Gui, Widgets, Test and the
# qwindows platform plugin) and Qt Serial Port, against this machine's Qt 6.4.2 build tools.
#
#   windows-qt.sh            prints the Qt prefix, building it first when it is not there
#
# The prefix lives outside the clone, in ${XDG_CACHE_HOME:-~/.cache}/tavelkorn/<Qt version>-<hash
# of this script>, so every clone and later CI run reuses it; a change to this script builds a new
# one. Progress goes to stderr, the prefix alone to stdout. TAVELKORN_QT_JOBS sets the parallel
# jobs (default: all cores), TAVELKORN_VENDOR_DIR where the source archives are.
set -euo pipefail

readonly QT_VERSION=6.4.2
readonly TRIPLET=x86_64-w64-mingw32

root=$(cd "$(dirname "$0")/.." && pwd)
vendor=${TAVELKORN_VENDOR_DIR:-$root/../shared/vendor}
jobs=${TAVELKORN_QT_JOBS:-$(nproc)}
cache=${XDG_CACHE_HOME:-$HOME/.cache}/tavelkorn
key=$QT_VERSION-$(sha256sum "$0" | cut -c1-12)
prefix=$cache/$key
stamp=$prefix/.tavelkorn-complete

log() { echo "windows-qt.sh: $*" >&2; }
fail() {
  log "$*"
  exit 1
}

if [ -f "$stamp" ]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache"
# Two builds at once (two clones, two make targets) would write the same prefix.
exec 9>"$cache/$key.lock"
flock 9
if [ -f "$stamp" ]; then
  echo "$prefix"
  exit 0
fi

qtbase_archive=$vendor/qt6-base_$QT_VERSION+dfsg.orig.tar.xz
serialport_archive=$vendor/qtserialport-everywhere-src-$QT_VERSION.tar.xz
for archive in "$qtbase_archive" "$serialport_archive"; do
  [ -f "$archive" ] && [ -f "$archive.sha256" ] || fail "missing $archive or its .sha256"
  (cd "$(dirname "$archive")" && sha256sum --quiet -c "$(basename "$archive").sha256") >&2 ||
    fail "$archive does not match its checksum"
done
for tool in "$TRIPLET-g++-posix" "$TRIPLET-gcc-posix" "$TRIPLET-windres" ninja perl; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (make deps)"
done
[ -d /usr/lib/x86_64-linux-gnu/cmake/Qt6CoreTools ] || fail "the host's Qt 6 tools are not installed"

log "building Qt $QT_VERSION for Windows into $prefix (about 20 minutes on 8 cores)"
started=$(date +%s)
rm -rf "$prefix"
mkdir -p "$prefix"
work=$cache/$key.build
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# The toolchain stays in the prefix: Qt's own qt.toolchain.cmake loads it for what builds on it.
toolchain=$prefix/mingw-x86_64.cmake
cat >"$toolchain" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $TRIPLET-gcc-posix)
set(CMAKE_CXX_COMPILER $TRIPLET-g++-posix)
set(CMAKE_RC_COMPILER $TRIPLET-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$TRIPLET $prefix)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
EOF

tar -xJf "$qtbase_archive" -C "$work"
tar -xJf "$serialport_archive" -C "$work"

# Bundled third-party code throughout, so the DLLs need nothing from the machine they run on.
# Debian's source has no wintab and no sqlite: no tablet events, no Qt Sql.
cmake -S "$work/qtbase-everywhere-src-$QT_VERSION" -B "$work/qtbase-build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DBUILD_SHARED_LIBS=ON \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DFEATURE_sql=OFF -DFEATURE_tabletevent=OFF \
  -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF \
  -DFEATURE_testlib=ON -DFEATURE_widgets=ON -DFEATURE_gui=ON -DFEATURE_opengl=ON \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
  -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
  -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF \
  >"$work/qtbase-configure.log" 2>&1 || {
  tail -n 60 "$work/qtbase-configure.log" >&2
  fail "Qt Base did not configure"
}
cmake --build "$work/qtbase-build" -j "$jobs" >"$work/qtbase-build.log" 2>&1 || {
  grep -B2 -A20 -m5 'FAILED\|error:' "$work/qtbase-build.log" >&2 || tail -n 60 "$work/qtbase-build.log" >&2
  fail "Qt Base did not build"
}
cmake --install "$work/qtbase-build" >/dev/null

cmake -S "$work/qtserialport-everywhere-src-$QT_VERSION" -B "$work/qtserialport-build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
  >"$work/qtserialport-configure.log" 2>&1 || {
  tail -n 60 "$work/qtserialport-configure.log" >&2
  fail "Qt Serial Port did not configure"
}
cmake --build "$work/qtserialport-build" -j "$jobs" >"$work/qtserialport-build.log" 2>&1 || {
  tail -n 60 "$work/qtserialport-build.log" >&2
  fail "Qt Serial Port did not build"
}
cmake --install "$work/qtserialport-build" >/dev/null

for part in bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll bin/Qt6Test.dll bin/Qt6SerialPort.dll \
  plugins/platforms/qwindows.dll; do
  [ -f "$prefix/$part" ] || fail "the build has no $part"
done
touch "$stamp"
log "Qt for Windows built in $(($(date +%s) - started)) s with $jobs jobs"
echo "$prefix"
