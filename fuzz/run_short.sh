#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ (or
# $KENBEY_FUZZ_BUILD) and runs each one for a fixed number of inputs
# ($KENBEY_FUZZ_RUNS, 2000 unless set) from its seeds and its kept
# regressions, with a fixed seed.  Fails when a target finds a fault.  Without
# clang++ (or its libFuzzer runtime) it says so and passes: the replay test of
# the normal build still runs every kept input.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

runs=${KENBEY_FUZZ_RUNS:-2000}
build=${KENBEY_FUZZ_BUILD:-build-fuzz}
targets=(console configuration message_file receive)

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz/run_short.sh: clang++ not found, the fuzz targets are not run"
  exit 0
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
  > "$scratch/probe.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$scratch/probe.cpp" -o "$scratch/probe" 2>/dev/null; then
  echo "fuzz/run_short.sh: clang++ cannot link libFuzzer (Debian: libclang-rt-dev), the fuzz targets are not run"
  exit 0
fi

cmake -S . -B "$build" -DKENBEY_FUZZ=ON -DKENBEY_TESTS=OFF -DKENBEY_BENCH=OFF \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_all

failed=0
for target in "${targets[@]}"; do
  found="$scratch/$target"   # new inputs land here, never in the committed seeds
  mkdir -p "$found"
  inputs=(fuzz/corpus/"$target")
  if [ -d fuzz/regressions/"$target" ]; then inputs+=(fuzz/regressions/"$target"); fi
  log="$scratch/$target.log"
  if TMPDIR="$scratch" "$build"/fuzz/fuzz_"$target" -runs="$runs" -seed=1 -timeout=30 \
      -max_len=4096 -artifact_prefix="$scratch/$target-" "$found" "${inputs[@]}" >"$log" 2>&1; then
    echo "fuzz $target: $runs runs, no fault"
  else
    echo "fuzz $target: FAULT"
    tail -n 40 "$log"
    for artifact in "$scratch/$target"-*; do
      [ -e "$artifact" ] && cp "$artifact" "$build/" && echo "input kept as $build/$(basename "$artifact")"
    done
    failed=1
  fi
done
exit "$failed"
