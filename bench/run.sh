#!/usr/bin/env bash
# Runs the benchmarks of the given build dir: the decoder's throughput, then the window against
# the simulated device for BENCH_SECONDS (default 60) at BENCH_RATE telegrams per second
# (default 50), first on X11 (the xcb platform, on an Xvfb of its own whose CPU is counted too),
# then on Qt's offscreen platform; then the station, recording, beside an empty timer; then 100
# stations publishing into one mosquitto on 127.0.0.1 with one subscriber; then the history:
# rebuilding a day of recordings, its envelope and statistics, and the history window's chart
# drawing, zooming and panning over that day (offscreen); then the meter clock's cost per poll
# and its accuracy against simulated truth; then grid events over 100 stations' streams read from
# files, time per second of data. Tables go
# to stdout, JSON to <build>/bench/. BENCH_STRICT=1 makes a missed target fail the run.
set -euo pipefail

build=${1:?usage: bench/run.sh <build dir>}
out="$build/bench"

cmake --build "$build" --target bench_decoder bench_window bench_station bench_network bench_web \
  bench_history bench_historyview bench_meterclock bench_gridevents -j "${JOBS:-2}"

export LC_ALL=C.UTF-8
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
trap 'exit 130' INT TERM HUP
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  mkdir -m 700 "$scratch/runtime"
  export XDG_RUNTIME_DIR=$scratch/runtime
fi

echo "== decoder throughput"
"$out/bench_decoder" --benchmark_out="$out/bench_decoder.json" --benchmark_out_format=json

# An X server for this run alone: Xvfb picks a free display number and writes it to fd 3 once
# it accepts clients; no TCP listener.
start_xvfb() {
  Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x1024x24 \
    3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 </dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do
    if [ -s "$scratch/display" ]; then
      display=:$(cat "$scratch/display")
      return 0
    fi
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$scratch/xvfb.log" >&2
  return 1
}

failed=0
echo
echo "== window against the simulated device, xcb platform (X11 on Xvfb)"
start_xvfb || { echo "bench: Xvfb did not start" >&2; exit 1; }
DISPLAY=$display QT_QPA_PLATFORM=xcb BENCH_SECONDS=${BENCH_SECONDS:-60} \
  "$out/bench_window" --x-server-pid "$xvfb_pid" --json "$out/bench_window_xcb.json" || failed=1
kill "$xvfb_pid"
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=

echo
echo "== window against the simulated device, offscreen platform"
QT_QPA_PLATFORM=offscreen BENCH_SECONDS=${BENCH_SECONDS:-60} \
  "$out/bench_window" --json "$out/bench_window_offscreen.json" || failed=1

echo
echo "== station against the simulated device, recording on"
BENCH_SECONDS=${BENCH_SECONDS:-60} "$out/bench_station" --json "$out/bench_station.json" || failed=1

echo
echo "== the station's page: CPU with no, one and ten clients; memory with the day of seconds"
BENCH_SECONDS=${BENCH_SECONDS:-60} "$out/bench_web" --json "$out/bench_web.json" || failed=1

echo
echo "== 100 stations publishing into one mosquitto on 127.0.0.1, one subscriber to all;" \
  "what publishing adds to one station"
BENCH_SECONDS=${BENCH_SECONDS:-60} "$out/bench_network" --json "$out/bench_network.json" || failed=1

echo
echo "== history: a day of recordings rebuilt (target 3 s), also from its .csv.gz; the day compressed"
echo "   (time, ratio); its envelope, statistics and alarms"
"$out/bench_history" --benchmark_out="$out/bench_history.json" \
  --benchmark_out_format=json || failed=1

echo
echo "== history window: a day of seconds drawn 1000 px wide (target 5 ms), zoom and pan frames" \
  "(each at most 16 ms: max_ms)"
QT_QPA_PLATFORM=offscreen "$out/bench_historyview" --benchmark_out="$out/bench_historyview.json" \
  --benchmark_out_format=json || failed=1

echo
echo "== meter clock: cost per poll; time error over 10 simulated minutes (+17 ppm crystal, 50 ms" \
  "polls) behind a 16 ms and a 1 ms adapter, rate error, re-lock after a lost telegram"
"$out/bench_meterclock" --benchmark_out="$out/bench_meterclock.json" \
  --benchmark_out_format=json || failed=1

echo
echo "== grid events: 100 stations' streams of a minute from files, fed poll by poll; time per" \
  "second of data (us_per_data_second)"
"$out/bench_gridevents" --benchmark_out="$out/bench_gridevents.json" \
  --benchmark_out_format=json || failed=1

echo
echo "figures written to $out/bench_decoder.json, $out/bench_window_xcb.json," \
  "$out/bench_window_offscreen.json, $out/bench_station.json, $out/bench_web.json," \
  "$out/bench_network.json," \
  "$out/bench_history.json, $out/bench_historyview.json, $out/bench_meterclock.json and" \
  "$out/bench_gridevents.json"
exit "$failed"
