#!/usr/bin/env bash
# Builds trelk with warnings as errors and runs every test. Installs what the
# build needs when this machine lacks it (Debian packages, needs root).
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v g++ >/dev/null 2>&1 || missing+=(g++)
command -v pkg-config >/dev/null 2>&1 || missing+=(pkg-config)
[ -f /usr/include/zlib.h ] || missing+=(zlib1g-dev)                 # gzip input
[ -f /usr/include/zstd.h ] || missing+=(libzstd-dev)                # zstd input
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev libgmock-dev)
[ -f /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
command -v rsvg-convert >/dev/null 2>&1 || missing+=(librsvg2-bin)  # renders the SVG map in a test
command -v clang++ >/dev/null 2>&1 || missing+=(clang)              # libFuzzer for the fuzz targets
[ -n "$(ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a 2>/dev/null)" ] || missing+=(libclang-rt-14-dev)
command -v setpriv >/dev/null 2>&1 || missing+=(util-linux)         # runs tests as an unprivileged user
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTRELK_WERROR=ON -DTRELK_BUILD_TESTS=ON -DTRELK_BUILD_BENCH=ON
cmake --build build -j2
ctest --test-dir build --output-on-failure -j2

# The same suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELK_WERROR=ON -DTRELK_BUILD_TESTS=ON \
  -DTRELK_SANITIZE=ON
cmake --build build-asan -j2
ctest --test-dir build-asan --output-on-failure -j2

# The fuzz targets (clang, libFuzzer, ASan/UBSan), 40 seconds each on their seed corpora.
bash tools/run_fuzz.sh 40
