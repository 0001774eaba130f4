#!/usr/bin/env bash
# Runs the benchmarks of the given build dir: the decoder's throughput, then the window against
# the simulated device for BENCH_SECONDS (default 60) at BENCH_RATE telegrams per second
# (default 50). Tables go to stdout, JSON to <build>/bench/. Qt gets the offscreen platform,
# or xcb when DISPLAY is set (e.g. under Xvfb), unless QT_QPA_PLATFORM says otherwise.
set -euo pipefail

build=${1:?usage: bench/run.sh <build dir>}
out="$build/bench"

cmake --build "$build" --target bench_decoder bench_window -j "${JOBS:-2}"

if [ -z "${QT_QPA_PLATFORM:-}" ]; then
  if [ -n "${DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM=xcb
  else
    export QT_QPA_PLATFORM=offscreen
  fi
fi
export LC_ALL=C.UTF-8
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  runtime=$(mktemp -d)
  trap 'rm -rf "$runtime"' EXIT
  export XDG_RUNTIME_DIR=$runtime
fi

echo "== decoder throughput"
"$out/bench_decoder" --benchmark_out="$out/bench_decoder.json" --benchmark_out_format=json

echo
echo "== window against the simulated device"
BENCH_SECONDS=${BENCH_SECONDS:-60} "$out/bench_window" --json "$out/bench_window.json"

echo
echo "figures written to $out/bench_decoder.json and $out/bench_window.json"
