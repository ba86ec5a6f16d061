#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz and runs each in turn for a bounded
# time on a copy of its seed corpus, so the repository is not modified.
#
#   tools/run_fuzz.sh [seconds-per-target] [target...]
#
# Defaults: 40 seconds, every target. Fails when a target crashes, hangs past
# 10 s on one input, or uses more than 2 GB; the input that did it is kept in
# build-fuzz/fuzz-artifacts/ and the log in build-fuzz/fuzz-logs/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-40}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] ||
  targets=(fuzz_graph_reader fuzz_boundary_reader fuzz_dialogue fuzz_engine_differential fuzz_graph_state
    fuzz_raster_reader fuzz_polygons)
case "$seconds" in
  '' | *[!0-9]*) echo "usage: tools/run_fuzz.sh [seconds-per-target] [target...]" >&2; exit 2 ;;
esac

if ! command -v clang++ >/dev/null 2>&1; then
  echo "Installing: clang"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang
fi

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTRELK_BUILD_FUZZERS=ON -DTRELK_BUILD_TESTS=OFF -DTRELK_WERROR=ON >/dev/null
cmake --build build-fuzz -j2 --target "${targets[@]}"

# Corpus copies and the targets' scratch files live in memory where possible.
scratch_base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_base=/dev/shm
work="$(mktemp -d "$scratch_base/trelk-fuzz-run.XXXXXX")"
trap 'rm -rf "$work"' EXIT
artifacts="$PWD/build-fuzz/fuzz-artifacts"
logs="$PWD/build-fuzz/fuzz-logs"
mkdir -p "$artifacts" "$logs"

failed=()
for target in "${targets[@]}"; do
  corpus="$work/corpus-$target"
  cp -r "tests/fuzz/corpus/$target" "$corpus"
  log="$logs/$target.log"
  status=0
  TMPDIR="$work" "build-fuzz/tests/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
    -timeout=10 -print_final_stats=1 -artifact_prefix="$artifacts/$target-" "$corpus" >"$log" 2>&1 ||
    status=$?
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  if [ "$status" -eq 0 ]; then
    echo "$target: ${runs:-?} executions in ${seconds} s, no failure"
  else
    echo "$target: FAILED (status $status); log: $log; inputs: $artifacts/$target-*"
    grep -E '^(fuzz check failed|==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$log" | head -n 20 || true
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzz targets that failed: ${failed[*]}" >&2
  exit 1
fi
