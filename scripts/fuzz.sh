#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while (default 10 s each):
#   bash scripts/fuzz.sh            # short run, as the test command does
#   bash scripts/fuzz.sh 600        # ten minutes each
#   bash scripts/fuzz.sh --build    # only the build
# New inputs go to a scratch corpus; the seeds in fuzz/corpus/ stay as committed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
bash scripts/install-deps.sh test
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DQUENBRY_FUZZ=ON -DQUENBRY_TESTS=OFF -DQUENBRY_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target fuzz_field_value fuzz_ini_reader
[ "$seconds" != --build ] || exit 0
scratch=$(mktemp -d /tmp/quenbry-fuzz-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
# The targets share nothing: they run side by side, each into a log of its own.
targets=(field_value ini_reader)
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$scratch/$target"
  echo "fuzz_$target: ${seconds}s"
  # Absolute paths: a target may change its working directory.
  ./build-fuzz/fuzz/fuzz_$target -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
    -print_final_stats=0 -artifact_prefix="$PWD/" "$scratch/$target" "$PWD/fuzz/corpus/$target" \
    2>"$scratch/$target.log" &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    grep -E '^(#[0-9]+.*DONE|Done)' "$scratch/$target.log" | tail -1 || true
  else
    tail -50 "$scratch/$target.log"; echo "fuzz_$target FAILED"; failed=1
  fi
done
[ $failed = 0 ] || exit 1
echo "fuzzing: no crash, no hang"
