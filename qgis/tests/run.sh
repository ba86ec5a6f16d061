#!/usr/bin/env bash
# The QGIS provider's tests: installs the plugin with qgis/install.sh into a scratch QGIS profile (a
# temporary HOME), then runs qgis/tests/test_provider.py with Debian's /usr/bin/python3, the Python that
# has QGIS's qgis module (a virtual environment's python has not), headless (QT_QPA_PLATFORM=offscreen).
# Fails, skipping nothing, when QGIS or the commands are missing: bash tools/install_deps.sh --tests
# installs QGIS. TRELK_BUILD_DIR: the folder of trelk and trelk-graph (default: build/ of the checkout).
set -euo pipefail
checkout=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${TRELK_BUILD_DIR:-$checkout/build}")
python=/usr/bin/python3

for command in trelk trelk-graph; do
  if [ ! -x "$build/$command" ]; then
    echo "qgis/tests/run.sh: $build/$command is missing: build it first" >&2
    exit 1
  fi
done
if ! command -v qgis_process.bin >/dev/null 2>&1 || ! "$python" -c 'import qgis.core' >/dev/null 2>&1; then
  echo "qgis/tests/run.sh: QGIS is missing (qgis_process.bin, or the qgis module of $python):" \
    "bash tools/install_deps.sh --tests installs it" >&2
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" QT_QPA_PLATFORM=offscreen
unset XDG_DATA_HOME XDG_CONFIG_HOME
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The documented install command, from an activated virtual environment that holds the commands (as
# `pip install .` puts trelk there): with that environment first on the PATH, QGIS's own Python would
# fail, so the install must take it off for QGIS and link the commands into the plugin.
venv="$scratch/venv"
python3 -m venv --without-pip "$venv"
ln -s "$build/trelk" "$build/trelk-graph" "$venv/bin/"
(
  # shellcheck disable=SC1091
  . "$venv/bin/activate"
  bash "$checkout/qgis/install.sh"
)
cd "$checkout/qgis/tests"
TRELK_BUILD_DIR="$build" "$python" -m unittest -v test_provider
