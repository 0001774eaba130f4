#!/usr/bin/env bash
# Configures the whole tree as a Windows build configures it (the mingw toolchain, WIN32 true),
# borrowing this machine's Qt CMake package only to get past find_package, so quickly and without
# the Qt for Windows that scripts/windows-qt.sh builds. Nothing is built, the package's rules
# (which ask that Qt for its Windows plugins) are left out, and the generate step, which cannot
# give a Linux Qt to Windows targets, may complain. Checks that the Unix-only targets (pseudo-terminals, the demo, the
# benchmarks, the Debian package) are left out and that the Windows sources are in.
set -euo pipefail

out=${1:?usage: scripts/windows-configure-check.sh <build dir>}
root=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$out"
log=$(cmake -S "$root" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" \
  -DCMAKE_FIND_ROOT_PATH="/usr/x86_64-w64-mingw32;/usr" \
  -DQt6_DIR=/usr/lib/x86_64-linux-gnu/cmake/Qt6 -DTAVELKORN_BUILD_TESTS=OFF \
  -DTAVELKORN_WINDOWS_PACKAGE=OFF \
  -DTAVELKORN_BUILD_BENCH=ON 2>&1 || true)
if ! grep -q "Configuring done" <<<"$log"; then
  echo "$log"
  echo "windows-configure-check: the tree does not configure for Windows" >&2
  exit 1
fi

targets=$(cmake --build "$out" --target help 2>/dev/null | sed -n 's/^\.\.\. //p' | sort)
fail=0
for unix_only in tavelkorn-demo tavelkorn_sim tavelkorn_pty tavelkorn_demoinventory bench_window; do
  if grep -qx "$unix_only" <<<"$targets"; then
    echo "windows-configure-check: $unix_only is configured for Windows" >&2
    fail=1
  fi
done
for needed in tavelkorn tavelkorn_serial tavelkorn_core tavelkorn_gui tavelkorn_recording; do
  if ! grep -qx "$needed" <<<"$targets"; then
    echo "windows-configure-check: $needed is missing from the Windows configuration" >&2
    fail=1
  fi
done
for source in serial/commportdriver_win.cpp serial/setupapiportinventory.cpp app/tavelkorn.rc; do
  if ! grep -rqF "$root/$source" "$out" --include=build.make; then
    echo "windows-configure-check: $source is not built for Windows" >&2
    fail=1
  fi
done
if grep -rqF -e "$root/serial/commportdriver_unix.cpp" -e "$root/serial/sysfsportinventory.cpp" \
  "$out" --include=build.make; then
  echo "windows-configure-check: a Unix source is built for Windows" >&2
  fail=1
fi
[ "$fail" -eq 0 ] && echo "windows-configure-check: the tree configures for Windows with its own sources"
exit "$fail"
