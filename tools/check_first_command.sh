#!/usr/bin/env bash
# Runs the README's first command as a newcomer would, on a machine without
# the test-only packages: its build goes to a scratch folder, with GoogleTest
# and Google Benchmark made unfindable, so that a build that needs them fails
# here, within minutes, and not on a user's bare machine. The dialogue then
# runs once on the example graph, in a scratch working directory, so that the
# checkout gets none of its files.
set -euo pipefail
cd "$(dirname "$0")/.."

first_command=$(awk '/^```sh$/ { getline; print; exit }' README.md)
build_part=${first_command%" && ./build/trelk"}
for expected in "-B build " "--build build " "&& ./build/trelk"; do
  if [[ $first_command != *"$expected"* || $build_part == "$first_command" ]]; then
    echo "check_first_command: the README's first command no longer has the form this check rewrites:" >&2
    echo "  $first_command" >&2
    exit 1
  fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/build" "$scratch/run"
unfindable="-DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=TRUE"
scratch_build_part=${build_part/"-B build "/"-B $scratch/build $unfindable "}
scratch_build_part=${scratch_build_part/"--build build "/"--build $scratch/build "}
echo "check_first_command: $scratch_build_part"
eval "$scratch_build_part" >"$scratch/build.log" 2>&1 || {
  cat "$scratch/build.log" >&2
  echo "check_first_command: the README's first command failed without the test-only packages" >&2
  exit 1
}

examples=$PWD/examples
answers=$(printf '4\n%s\ny\n%s\n\n' "$examples/hills.csv" "$examples/hills_boundary.csv")
output=$(cd "$scratch/run" && "$scratch/build/trelk" <<<"$answers")
for line in "Welcome to TRELK v" "Maximum Pairwise overlap" "Press Enter to exit..."; do
  if [[ $output != *"$line"* ]]; then
    printf '%s\n' "$output" >&2
    echo "check_first_command: the dialogue did not show \"$line\"" >&2
    exit 1
  fi
done
for file in results.txt config.ldm config.qem; do
  [ -s "$scratch/run/$file" ] || { echo "check_first_command: the dialogue wrote no $file" >&2; exit 1; }
done
echo "check_first_command: the first command builds and runs the dialogue without the test-only packages"
