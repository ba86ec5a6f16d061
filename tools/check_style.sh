#!/usr/bin/env bash
# Checks the code's style: every C++ source as .clang-format says (clang-format
# from Debian's clang-format-14), the Python code with ruff (settings in
# pyproject.toml; lint only). RUFF names the ruff to use; by default the one on the PATH.
# Prints what differs and exits 1 when anything does.
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$clang_format" ]; then
  echo "check_style: clang-format not found (bash tools/install_deps.sh --tests installs it)" >&2
  exit 1
fi
git ls-files -z -- '*.cpp' '*.h' | xargs -0 "$clang_format" --dry-run --Werror

"${RUFF:-ruff}" check --quiet python tools bench examples qgis
