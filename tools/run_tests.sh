#!/usr/bin/env bash
# Builds trelk with warnings as errors and runs every test. Installs what the
# build needs when this machine lacks it (Debian packages, needs root).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install_deps.sh --tests

# The style first, as it is the quickest to fail: .clang-format for C++, ruff
# (from PyPI, in a virtual environment of its own) for Python.
style_venv=$(mktemp -d)/venv
python3 -m venv "$style_venv"
"$style_venv/bin/pip" install --quiet ruff
RUFF="$style_venv/bin/ruff" bash tools/check_style.sh

# The README's first command, as on a machine without the test-only packages
# (in a scratch folder, GoogleTest and Google Benchmark unfindable): a build
# that needs them fails here, a few minutes in.
bash tools/check_first_command.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTRELK_WERROR=ON -DTRELK_BUILD_TESTS=ON -DTRELK_BUILD_BENCH=ON
cmake --build build -j2
ctest --test-dir build --output-on-failure -j2

# The QGIS Processing provider, headless in qgis_process, against the commands just built.
bash qgis/tests/run.sh

# The same suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELK_WERROR=ON -DTRELK_BUILD_TESTS=ON \
  -DTRELK_SANITIZE=ON
cmake --build build-asan -j2
ctest --test-dir build-asan --output-on-failure -j2

# The fuzz targets (clang, libFuzzer, ASan/UBSan), 40 seconds each on their seed corpora.
bash tools/run_fuzz.sh 40

# The Python package as its users get it: `pip install '.[dask,test]'` into a
# fresh virtual environment of the python3 first on the PATH (scikit-build-core
# builds the module and the trelk command through CMake, in build-python/),
# then its tests run from outside the checkout, so that the installed package
# is what they import; they compare it with the command line built above.
checkout=$PWD
venv=$(mktemp -d)/venv
python3 -m venv "$venv"
CMAKE_BUILD_PARALLEL_LEVEL=2 "$venv/bin/pip" install --quiet "$checkout[dask,test]"
(cd "$(dirname "$venv")" && TRELK_BINARY="$checkout/build/trelk" "$venv/bin/python" -m pytest -q -p no:cacheprovider \
  "$checkout/python/tests")
