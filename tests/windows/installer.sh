#!/usr/bin/env bash
# The NSIS installer as an administrator runs it unattended: /S installs into Program Files with
# the start-menu entry and the uninstaller; the installed tavelkorn.exe starts and opens COM3 at
# 38400; the uninstaller, also silent, takes it all away again.
#
#   run-in-namespace.sh --display PREFIX installer.sh INSTALLER SEEDPORT
#
# SEEDPORT (seedport.exe) adds COM3 to wine's device database, as a port's driver does on Windows.
#
# Runs inside run-in-namespace.sh, which sets WINE, WINEPREFIX, DISPLAY and the device's folder.
set -euo pipefail

installer=${1:?usage: installer.sh INSTALLER SEEDPORT}
seedport=${2:?usage: installer.sh INSTALLER SEEDPORT}
readonly WAIT_S=90

fail() {
  echo "installer.sh: $*" >&2
  exit 1
}
[ -n "${WINEPREFIX:-}" ] && [ -n "${TAVELKORN_PTY_FOLDER:-}" ] || fail "run this through run-in-namespace.sh"
# shellcheck source=tests/windows/namespace-check.sh
source "$(dirname "$0")/namespace-check.sh"
require_wine_namespace
[ -f "$installer" ] || fail "no $installer"

"$WINE" "$installer" /S || fail "the installer ended with status $?"
"$WINESERVER" -w
folder="$WINEPREFIX/drive_c/Program Files/Tavelkorn"
for part in tavelkorn.exe Uninstall.exe Qt6Core.dll Qt6Widgets.dll Qt6SerialPort.dll \
  platforms/qwindows.dll; do
  [ -f "$folder/$part" ] || fail "the installation has no $part"
done
link=$(find "$WINEPREFIX/drive_c" -path '*Start Menu/Programs/Tavelkorn/Tavelkorn.lnk' | head -n 1)
[ -n "$link" ] || fail "no start-menu entry Tavelkorn"
"$WINE" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavelkorn' >/dev/null ||
  fail "Windows' list of programs has no Tavelkorn to uninstall"

# The installed program, started as the start menu starts it, opens the start-up port.
"$WINE" "$seedport" "COM$TAVELKORN_PTY_PORT" "USB Serial Port" || fail "could not add COM3 to wine's devices"
program_pid=""
trap '[ -z "$program_pid" ] || kill "$program_pid" 2>/dev/null || true' EXIT
"$WINE" 'C:\Program Files\Tavelkorn\tavelkorn.exe' >/dev/null 2>&1 &
program_pid=$!
line=""
for _ in $(seq $((WAIT_S * 10))); do
  line=$(cat "$TAVELKORN_PTY_FOLDER/line.txt" 2>/dev/null || true)
  [ "$line" = "38400 8N1 rtscts=0 raw" ] && break
  kill -0 "$program_pid" 2>/dev/null || fail "the installed tavelkorn.exe ended at once"
  sleep 0.1
done
[ "$line" = "38400 8N1 rtscts=0 raw" ] || fail "the installed program did not open COM3 (line: '$line')"
kill "$program_pid"
wait "$program_pid" 2>/dev/null || true
program_pid=""
"$WINESERVER" -k || true
"$WINESERVER" -w

# NSIS' uninstaller copies itself away and returns at once; the folder goes soon after.
"$WINE" 'C:\Program Files\Tavelkorn\Uninstall.exe' /S || fail "the uninstaller ended with status $?"
"$WINESERVER" -w
for _ in $(seq $((WAIT_S * 10))); do
  [ -e "$folder/tavelkorn.exe" ] || break
  sleep 0.1
done
[ ! -e "$folder/tavelkorn.exe" ] || fail "the uninstaller left tavelkorn.exe behind"
[ ! -e "$link" ] || fail "the uninstaller left the start-menu entry behind"
echo "installer.sh: installed silently, started from Program Files, uninstalled"
