#!/usr/bin/env bash
# The example site on the command line: four sensors placed by the search,
# the same four placed by the optimiser, and a sweep over 2 to 16 sensors.
# Usage: bash examples/run_hills.sh [OUTDIR]
# Works from any directory. Everything is written into OUTDIR (created when
# missing; default: a new temporary directory), nothing beside this script.
# The trelk command is $TRELK when set, else the checkout's build/trelk, else
# the one on the PATH.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=${1:-$(mktemp -d "${TMPDIR:-/tmp}/trelk-hills.XXXXXX")}

trelk=${TRELK:-}
if [ -z "$trelk" ]; then
  if [ -x "$here/../build/trelk" ]; then
    trelk=$here/../build/trelk
  elif ! trelk=$(command -v trelk); then
    echo "trelk not found: build it (see README.md), install it, or set TRELK" >&2
    exit 1
  fi
fi

graph=$here/hills.csv
boundary=$here/hills_boundary.csv

echo "== 4 sensors, the search's placement ($out/n4)"
"$trelk" --generators 4 --graph "$graph" --boundary "$boundary" \
  --output-dir "$out/n4" --map "$out/n4/map.svg" --json "$out/n4/run.json"

echo
echo "== 4 sensors, optimised ($out/n4-optimised)"
"$trelk" --generators 4 --graph "$graph" --boundary "$boundary" --optimise=10 \
  --output-dir "$out/n4-optimised" --map "$out/n4-optimised/map.svg" --json "$out/n4-optimised/run.json"

echo
mkdir -p "$out/sweep"
echo "== a sweep over 2 to 16 sensors ($out/sweep/n2 ... n16, table in $out/sweep/table.csv)"
"$trelk" --generators 2:16 --graph "$graph" --boundary "$boundary" \
  --output-dir "$out/sweep" --map map.svg --json "$out/sweep/sweep.json" | tee "$out/sweep/table.csv"

echo
echo "Written into $out"
