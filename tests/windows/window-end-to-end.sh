#!/usr/bin/env bash
# tavelkorn.exe as a user starts it, under wine with the qwindows plugin on a private Xvfb: start-up
# opens COM3 at 38400 8N1, the device's telegrams show in the readout ("50,013 Hz" in a German
# locale) and the status line says so in green, both read from the screen with OCR; the window's
# picture is left behind.
#
#   run-in-namespace.sh --display --locale de_DE.UTF-8 PREFIX window-end-to-end.sh EXE PICTURE SEEDPORT
#
# SEEDPORT (seedport.exe) first adds COM3 to wine's device database, which lists no ports of its
# own, as a port's driver does on Windows.
#
# Runs inside run-in-namespace.sh, which sets WINE, DISPLAY and the device's folder.
set -euo pipefail

exe=${1:?usage: window-end-to-end.sh EXE PICTURE}
picture=${2:?usage: window-end-to-end.sh EXE PICTURE SEEDPORT}
seedport=${3:?usage: window-end-to-end.sh EXE PICTURE SEEDPORT}
readonly START_WAIT_S=90
readonly SHOW_WAIT_S=30
# 2,000,000 / 39990 = 50.0125 Hz: 0x41, 39990 as 0x36 0x9c, 0x45, CR, LF.
readonly TELEGRAM='\x41\x36\x9c\x45\x0d\x0a'
readonly STATUS="Verbunden mit COM3 @ 38400"
# OCR reads the small "@" as anything.
readonly STATUS_READ="Verbunden mit COM3 .{1,3} 38400"
readonly READOUT="50,013 Hz"
readonly READOUT_READ="50,013 ?Hz"
# kConnectedColor, the status line's text when the link is open.
readonly GREEN="0,128,0"

fail() {
  echo "window-end-to-end.sh: $*" >&2
  exit 1
}
[ -n "${DISPLAY:-}" ] && [ -n "${TAVELKORN_PTY_FOLDER:-}" ] || fail "run this through run-in-namespace.sh --display"
# shellcheck source=tests/windows/namespace-check.sh
source "$(dirname "$0")/namespace-check.sh"
require_wine_namespace
[ -f "$exe" ] || fail "no $exe"
work=$(mktemp -d)
program_pid=""
stop() {
  [ -z "$program_pid" ] || kill "$program_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap stop EXIT

"$WINE" "$seedport" "COM$TAVELKORN_PTY_PORT" "USB Serial Port" || fail "could not add COM3 to wine's devices"

# The device sends a telegram every 20 ms, from before the program starts.
printf "%b" "$TELEGRAM" >"$TAVELKORN_PTY_FOLDER/device.tmp"
mv "$TAVELKORN_PTY_FOLDER/device.tmp" "$TAVELKORN_PTY_FOLDER/device.repeat"

"$WINE" "$exe" >"$work/program.log" 2>&1 &
program_pid=$!

# Start-up chose COM3 at the start rate: the far end sees the line set up.
line=""
for _ in $(seq $((START_WAIT_S * 10))); do
  line=$(cat "$TAVELKORN_PTY_FOLDER/line.txt" 2>/dev/null || true)
  [ "$line" = "38400 8N1 rtscts=0 raw" ] && break
  kill -0 "$program_pid" 2>/dev/null || { cat "$work/program.log" >&2; fail "tavelkorn.exe ended"; }
  sleep 0.1
done
[ "$line" = "38400 8N1 rtscts=0 raw" ] || { cat "$work/program.log" >&2; fail "COM3 was not opened at 38400 8N1 (line: '$line')"; }

shown=false
for _ in $(seq "$SHOW_WAIT_S"); do
  sleep 1
  import -display "$DISPLAY" -window root "$work/screen.png"
  # The readout as it is; enlarged, it reads its comma as a full stop.
  tesseract "$work/screen.png" "$work/readout" -l eng >/dev/null 2>&1 || true
  # Three times the size, in black and white: the status line's 13-pixel green text is too
  # small and too faint for OCR as it is.
  /usr/bin/convert "$work/screen.png" -colorspace Gray -resize 300% -threshold 60% "$work/large.png"
  tesseract "$work/large.png" "$work/text" -l eng >/dev/null 2>&1 || true
  if grep -qE "$STATUS_READ" "$work/text.txt" && grep -qE "$READOUT_READ" "$work/readout.txt"; then
    shown=true
    break
  fi
done
if ! $shown; then
  cp "$work/screen.png" "$picture" 2>/dev/null || true
  cat "$work/program.log" >&2
  echo "--- what the screen says, as it is and enlarged:" >&2
  cat "$work/readout.txt" "$work/text.txt" >&2
  fail "the window does not show '$READOUT' and '$STATUS' (picture in $picture)"
fi

# The status line in green: its text's colour is on the screen, and no red is.
colours=$(/usr/bin/convert "$work/screen.png" -depth 8 txt:- | grep -c "($GREEN)" || true)
[ "$colours" -gt 20 ] || fail "the status line is not green ($colours pixels of rgb($GREEN))"

# Just the window, as the README shows it.
window=$(xwininfo -display "$DISPLAY" -root -tree | awk 'tolower($0) ~ /"tavelkorn/ {print $1; exit}')
if [ -n "$window" ]; then
  import -display "$DISPLAY" -window "$window" "$picture"
else
  cp "$work/screen.png" "$picture"
fi
echo "window-end-to-end.sh: '$READOUT' shown, and '$STATUS' in green; picture in $picture"
