#!/usr/bin/env bash
# Installs the Debian packages that building trelk needs and this machine
# lacks. With --tests, also what the tests, benchmarks and fuzz targets need.
# Installing needs root (or sudo). docs/development.md lists each package and
# why it is here; keep the two in step.
set -euo pipefail

missing=()
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v g++ >/dev/null 2>&1 || missing+=(g++)
[ -f /usr/include/nlohmann/json.hpp ] || missing+=(nlohmann-json3-dev)  # the JSON report
command -v pkg-config >/dev/null 2>&1 || missing+=(pkg-config)          # finds libzstd
[ -f /usr/include/zlib.h ] || missing+=(zlib1g-dev)                     # gzip input
[ -f /usr/include/zstd.h ] || missing+=(libzstd-dev)                    # zstd input
[ -f /usr/include/gdal/gdal.h ] || missing+=(libgdal-dev)               # terrain models for trelk-graph
if [ "${1:-}" = "--tests" ]; then
  [ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev libgmock-dev)
  [ -f /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
  command -v python3 >/dev/null 2>&1 || missing+=(python3)            # JSON and terminal checks in tests
  # The Python package's tests: a fresh virtual environment, and the headers its module builds against.
  python3 -c 'import ensurepip, venv' >/dev/null 2>&1 || missing+=(python3-venv)
  python3 -c 'import os, sys, sysconfig; sys.exit(not os.path.exists(sysconfig.get_paths()["include"] + "/Python.h"))' \
    >/dev/null 2>&1 || missing+=(python3-dev)
  command -v rsvg-convert >/dev/null 2>&1 || missing+=(librsvg2-bin)  # renders the SVG map in a test
  command -v clang++ >/dev/null 2>&1 || missing+=(clang)              # libFuzzer for the fuzz targets
  [ -n "$(ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a 2>/dev/null)" ] ||
    missing+=(libclang-rt-14-dev)
  command -v setpriv >/dev/null 2>&1 || missing+=(util-linux)         # runs tests as an unprivileged user
  command -v git >/dev/null 2>&1 || missing+=(git)                    # a test checks what git would commit
  command -v clang-format-14 >/dev/null 2>&1 || missing+=(clang-format-14)  # checks the C++ style
  # The QGIS provider's tests run its algorithms in qgis_process, and PyQGIS in Debian's python3.
  command -v qgis_process.bin >/dev/null 2>&1 || missing+=(qgis qgis-providers)
  /usr/bin/python3 -c 'import qgis.core' >/dev/null 2>&1 || missing+=(python3-qgis)
fi
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
run_as_root=()
[ "$(id -u)" -eq 0 ] || run_as_root=(sudo)
# Another installation (such as the automatic updates of a fresh machine) may
# hold the package manager's lock: wait for it, a few minutes at most, instead
# of failing at once. apt-get waits for dpkg's lock itself; the lock of the
# package lists, which update takes, is waited for here.
lock_wait_seconds=${TRELK_APT_LOCK_WAIT:-300}
apt_options=(-o "DPkg::Lock::Timeout=${lock_wait_seconds}")
waited_since=$SECONDS
until output=$("${run_as_root[@]}" apt-get "${apt_options[@]}" update -qq 2>&1); do
  if [[ $output != *"Could not get lock"* && $output != *"Unable to lock"* ]] ||
     (( SECONDS - waited_since >= lock_wait_seconds )); then
    printf '%s\n' "$output" >&2
    exit 1
  fi
  echo "Waiting for another package installation to finish..."
  sleep 5
done
[ -z "$output" ] || printf '%s\n' "$output"
DEBIAN_FRONTEND=noninteractive "${run_as_root[@]}" apt-get "${apt_options[@]}" install -y -qq "${missing[@]}"
