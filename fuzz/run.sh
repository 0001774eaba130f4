#!/usr/bin/env bash
# Builds the fuzz targets in the given build dir and runs each on a copy of its seed corpus,
# FUZZ_SECONDS (default 60) split evenly between them. Fails when any of them finds a crash;
# the crashing input is left in <build>/fuzz-artifacts/.
set -euo pipefail

build=${1:?usage: fuzz/run.sh <build dir>}
total=${FUZZ_SECONDS:-60}
here=$(cd "$(dirname "$0")" && pwd)

# target:corpus folder:longest input
fuzzers=(
  "fuzz_telegramdecoder:decoder:4096"
  "fuzz_readout:readout:5"
  "fuzz_strtoint:strtoint:64"
)

cmake --build "$build" --target tavelkorn_fuzzers -j "${JOBS:-2}"

each=$(( total / ${#fuzzers[@]} ))
(( each >= 1 )) || each=1
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

failed=()
for entry in "${fuzzers[@]}"; do
  IFS=: read -r target corpus maxlen <<<"$entry"
  work="$build/fuzz-corpus/$corpus"
  mkdir -p "$work"
  cp -n "$here/corpus/$corpus"/* "$work"/ 2>/dev/null || true
  echo "== $target: ${each}s on $work"
  if ! "$build/fuzz/$target" -max_total_time="$each" -max_len="$maxlen" -timeout=10 \
       -print_final_stats=1 -artifact_prefix="$artifacts/$target-" "$work" \
       2>"$build/fuzz-$target.log"; then
    tail -n 40 "$build/fuzz-$target.log" >&2
    failed+=("$target")
  else
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+[[:space:]]+DONE)' \
      "$build/fuzz-$target.log" || true
  fi
done

if (( ${#failed[@]} )); then
  echo "fuzzing found faults in: ${failed[*]} (inputs in $artifacts)" >&2
  exit 1
fi
echo "fuzzing: no faults in ${#fuzzers[@]} targets, ${each}s each"
