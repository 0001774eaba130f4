#!/usr/bin/env bash
# The window's polls in instructions, with the X server's: bench_pollprofile and an Xvfb of its
# own, both under callgrind, for SECONDS (default 10) with the device silent, then sending, then
# silent with the charts running. Prints the instructions per poll of each stretch, of the window
# and of the X server, and leaves the profiles in <build>/bench/profile-poll/ for
# callgrind_annotate. Instruction counts do not move with the machine's load as CPU time does.
# CACHE_SIM=1 simulates the caches too and adds the misses per poll (first level: instructions
# and data; last level), which tell how much code and memory a poll touches.
set -euo pipefail

build=${1:?usage: bench/profile-poll.sh <build dir> [seconds]}
seconds=${2:-10}
out="$build/bench/profile-poll"
cmake --build "$build" --target bench_pollprofile -j "${JOBS:-2}"
rm -rf "$out"
mkdir -p "$out"

export LC_ALL=C.UTF-8
callgrind=(--tool=callgrind)
if [ "${CACHE_SIM:-0}" = 1 ]; then
  callgrind+=(--cache-sim=yes)
fi
scratch=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -m 700 "$scratch/runtime"
export XDG_RUNTIME_DIR=$scratch/runtime

# valgrind runs Xvfb in its own process, so its pid is the X server's for callgrind_control.
valgrind "${callgrind[@]}" --callgrind-out-file="$out/xserver.%p" \
  Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x1024x24 \
  3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 </dev/null &
xvfb_pid=$!
for _ in $(seq 600); do
  [ -s "$scratch/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$scratch/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$scratch/display" ] || { echo "profile-poll: Xvfb did not start" >&2; exit 1; }

DISPLAY=:$(cat "$scratch/display") QT_QPA_PLATFORM=xcb \
  valgrind "${callgrind[@]}" --callgrind-out-file="$out/window.%p" \
  "$build/bench/bench_pollprofile" --seconds "$seconds" --x-server-pid "$xvfb_pid" \
  >"$out/stretches.txt" 2>"$out/window.log"
kill "$xvfb_pid"
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=

# The dumps are numbered in the order the stretches ran: 1 silent, 2 telegrams, 3 charts.
polls() { sed -n "s/^$1: \([0-9]*\) polls.*/\1/p" "$out/stretches.txt"; }
instructions() { grep -m1 '^summary:' "$1" | awk '{print $2}'; }
# With the cache simulation the summary holds Ir Dr Dw I1mr D1mr D1mw ILmr DLmr DLmw.
firstLevelMisses() { grep -m1 '^summary:' "$1" | awk '{print $5 + $6 + $7}'; }
lastLevelMisses() { grep -m1 '^summary:' "$1" | awk '{print $8 + $9 + $10}'; }
window=$(ls "$out"/window.* | grep -v '\.log$' | grep '\.1$' | sed 's/\.1$//' | head -1)
xserver=$(ls "$out"/xserver.* | grep '\.1$' | sed 's/\.1$//' | head -1)
printf '%-10s %8s %22s %22s' stretch polls "window Ir per poll" "X server Ir per poll"
[ "${CACHE_SIM:-0}" = 1 ] && printf ' %18s %18s %18s %18s' "window L1 misses" "window LL misses" \
  "X server L1 misses" "X server LL misses"
printf '\n'
n=1
for stretch in silent telegrams charts; do
  p=$(polls "$stretch")
  w=$(instructions "$window.$n")
  x=$(instructions "$xserver.$n")
  printf '%-10s %8d %22d %22d' "$stretch" "$p" $((w / p)) $((x / p))
  if [ "${CACHE_SIM:-0}" = 1 ]; then
    printf ' %18d %18d %18d %18d' $(($(firstLevelMisses "$window.$n") / p)) \
      $(($(lastLevelMisses "$window.$n") / p)) $(($(firstLevelMisses "$xserver.$n") / p)) \
      $(($(lastLevelMisses "$xserver.$n") / p))
  fi
  printf '\n'
  n=$((n + 1))
done
echo "profiles in $out (callgrind_annotate --inclusive=yes $window.2)"
