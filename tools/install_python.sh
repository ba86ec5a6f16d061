#!/usr/bin/env bash
# Builds trelk's Python module and installs the package `trelk` for Debian's
# own /usr/bin/python3 (the interpreter Debian's numpy, pandas and matplotlib
# serve), so that it imports from any directory. Installs the Debian packages
# it lacks (needs root or sudo). Builds in build-python/.
set -euo pipefail
cd "$(dirname "$0")/.."

python=/usr/bin/python3
run_as_root=()
[ "$(id -u)" -eq 0 ] || run_as_root=(sudo)

missing=()
for package in cmake g++ pkg-config nlohmann-json3-dev zlib1g-dev libzstd-dev libgdal-dev \
               pybind11-dev python3-dev python3-numpy python3-pandas python3-matplotlib \
               python3-pytest python3-tqdm python3-distributed; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  # Another apt may hold the lock: wait for it rather than fail.
  "${run_as_root[@]}" apt-get -o DPkg::Lock::Timeout=300 update -qq
  DEBIAN_FRONTEND=noninteractive "${run_as_root[@]}" apt-get -o DPkg::Lock::Timeout=300 install -y -qq "${missing[@]}"
fi

launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-python -DCMAKE_BUILD_TYPE=Release -DTRELK_BUILD_TESTS=OFF -DTRELK_BUILD_PYTHON=ON \
  -DPYTHON_EXECUTABLE="$python" "${launcher[@]}" "$@"
cmake --build build-python -j2 --target _trelk

# The first site directory of that interpreter: /usr/local/lib/python3.X/dist-packages on Debian.
site=$("$python" -c 'import site; print(site.getsitepackages()[0])')
module=$(ls build-python/python/_trelk*.so)
"${run_as_root[@]}" rm -rf "$site/trelk"
"${run_as_root[@]}" mkdir -p "$site/trelk"
"${run_as_root[@]}" cp python/trelk/*.py "$module" "$site/trelk/"
echo "Installed trelk into $site/trelk"
(cd / && "$python" -c 'import trelk; print("trelk", trelk.__version__, "imports from", trelk.__file__)')
