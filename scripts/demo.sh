#!/usr/bin/env bash
# Runs tavelkorn-demo from a build directory.
#
#   scripts/demo.sh BUILD [--screenshot FILE] [other tavelkorn-demo options]
#
# With a display and no --screenshot, the window opens there as usual. Without a display, or
# with --screenshot, the demo runs for a few seconds under a private Xvfb (a free display
# number, no TCP, a cookie of its own), a picture of the live window is saved (without a
# display: BUILD/tavelkorn-demo.png) and the server is stopped again, on Ctrl-C too.
set -euo pipefail

build=${1:?usage: scripts/demo.sh BUILD [--screenshot FILE] [tavelkorn-demo options]}
shift
demo="$build/app/tavelkorn-demo"
picture=""
no_display=""
delay=3 # tavelkorn-demo's own default
options=()
while [ $# -gt 0 ]; do
  case "$1" in
    --screenshot) picture=${2:?--screenshot wants a file}; shift 2 ;;
    --screenshot-delay) delay=${2:?--screenshot-delay wants seconds}; shift 2 ;;
    *) options+=("$1"); shift ;;
  esac
done

if [ -z "$picture" ]; then
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec "$demo" "${options[@]}"
  fi
  picture="$build/tavelkorn-demo.png"
  no_display="No display (DISPLAY and WAYLAND_DISPLAY are not set)"
fi

if ! command -v Xvfb >/dev/null || ! command -v xauth >/dev/null; then
  missing="No Xvfb to take a picture under"
  [ -z "$no_display" ] || missing="$no_display and no Xvfb to take a picture under"
  echo "$missing: sudo apt-get install xvfb xauth (or make deps), then run this again; or run" \
       "the demo in a desktop session." >&2
  exit 1
fi
if [ -n "$no_display" ]; then
  echo "$no_display: running the demo for ${delay} s under a private Xvfb to take a picture."
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tavelkorn-demo.XXXXXX")
xvfb_pid=""
demo_pid=""
stop() {
  if [ -n "$demo_pid" ]; then
    kill "$demo_pid" 2>/dev/null || true
    wait "$demo_pid" 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Xvfb takes the first free display number itself and writes it to fd 3 once clients can
# connect, so two of these never race for one number. The server reads the cookie at start;
# the client's entry for the display number is added once that number is known. Its own
# session keeps Ctrl-C from it: it is stopped after the demo, which would otherwise lose its
# display before it could remove its device link and lock file.
cookie=$(mcookie)
: >"$work/auth"
xauth -q -f "$work/auth" add :0 . "$cookie"
setsid Xvfb -displayfd 3 -nolisten tcp -auth "$work/auth" -screen 0 1024x768x24 \
  3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  grep -q . "$work/display" 2>/dev/null && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
number=$(tr -dc 0-9 <"$work/display")
if [ -z "$number" ]; then
  echo "Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
xauth -q -f "$work/auth" add ":$number" . "$cookie"

runtime=${XDG_RUNTIME_DIR:-$work} # Qt warns when there is none
# timeout guards against a demo that never takes its picture; it passes a stop on to it.
DISPLAY=":$number" XAUTHORITY="$work/auth" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$runtime" \
  timeout $((delay + 60)) "$demo" --screenshot "$work/picture.png" --screenshot-delay "$delay" \
  "${options[@]}" &
demo_pid=$!
status=0
wait "$demo_pid" || status=$?
demo_pid=""
if [ "$status" -ne 0 ] || [ ! -s "$work/picture.png" ]; then
  echo "The demo ended with status $status and no picture." >&2
  exit 1
fi
mkdir -p "$(dirname "$picture")"
mv "$work/picture.png" "$picture"
echo "Picture of the demo window: $picture"
