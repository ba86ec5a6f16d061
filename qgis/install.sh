#!/usr/bin/env bash
# Installs the trelk Processing provider into the user's QGIS profile and enables it:
#   bash qgis/install.sh [--bin DIR]
# The plugin is copied to PROFILE/python/plugins/trelk_processing, with links to the trelk and trelk-graph
# commands in its bin/ folder, where the provider looks for them: QGIS then finds commands installed in a
# virtual environment without that environment first on its PATH (QGIS's own Python would start the
# environment's interpreter there, and fail). The commands are taken from --bin DIR, else from the PATH
# (an activated virtual environment included), else from this checkout's build/.
# PROFILE is QGIS's default profile ($XDG_DATA_HOME or ~/.local/share, then QGIS/QGIS3/profiles/default).
# The plugin is enabled with Debian's qgis_process.bin, called directly: the /usr/bin/qgis_process wrapper
# adds --noversioncheck (from /etc/default/qgis), which QGIS 3.22's qgis_process rejects.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
checkout=$(dirname "$here")

bin_dir=""
profile="${XDG_DATA_HOME:-$HOME/.local/share}/QGIS/QGIS3/profiles/default"
while [ $# -gt 0 ]; do
  case "$1" in
    --bin) bin_dir=${2:?--bin needs a folder}; shift 2 ;;
    *) echo "Error: unknown option $1 (usage: bash qgis/install.sh [--bin DIR])" >&2; exit 2 ;;
  esac
done

qgis_process=$(command -v qgis_process.bin || true)
if [ -z "$qgis_process" ]; then
  echo "Error: QGIS is not installed (qgis_process.bin not found): sudo apt-get install qgis python3-qgis" >&2
  exit 1
fi

find_command() {
  local name=$1
  if [ -n "$bin_dir" ]; then
    [ -x "$bin_dir/$name" ] && { realpath "$bin_dir/$name"; return; }
    echo "Error: $name not found in $bin_dir" >&2
    return 1
  fi
  if command -v "$name" >/dev/null 2>&1; then
    realpath "$(command -v "$name")"
  elif [ -x "$checkout/build/$name" ]; then
    realpath "$checkout/build/$name"
  else
    echo "Error: $name not found on the PATH or in $checkout/build (build it, or give --bin DIR)" >&2
    return 1
  fi
}
# pip's console scripts (Python) run the commands packaged in the trelk
# package's bin/ folder: the links go to those, so that QGIS runs the command
# itself, never the Python of another environment.
packaged_command() {
  local path=$1 name=$2 interpreter found
  if grep -q "trelk._commands" "$path" 2>/dev/null; then
    interpreter=$(head -n 1 "$path" | sed 's/^#!//')
    if found=$("$interpreter" -c 'import sys, trelk._commands as c; print(c.command_path(sys.argv[1]))' "$name") &&
       [ -x "$found" ]; then
      echo "$found"
      return
    fi
  fi
  echo "$path"
}
trelk=$(packaged_command "$(find_command trelk)" trelk)
trelk_graph=$(packaged_command "$(find_command trelk-graph)" trelk-graph)

plugin="$profile/python/plugins/trelk_processing"
mkdir -p "$profile/python/plugins"
rm -rf "$plugin"
cp -r "$here/trelk_processing" "$plugin"
find "$plugin" -name __pycache__ -prune -exec rm -rf {} +
mkdir -p "$plugin/bin"
ln -s "$trelk" "$plugin/bin/trelk"
ln -s "$trelk_graph" "$plugin/bin/trelk-graph"

# QGIS's Python must be Debian's: run qgis_process without an active virtual environment.
clean_path=$(printf '%s' "$PATH" | tr ':' '\n' | grep -vxF "${VIRTUAL_ENV:-/nonexistent}/bin" | paste -sd: -)
run_qgis() {
  env -u VIRTUAL_ENV -u PYTHONHOME -u PYTHONPATH PATH="$clean_path" QT_QPA_PLATFORM=offscreen \
    "$qgis_process" "$@"
}
run_qgis plugins enable trelk_processing >/dev/null 2>&1 || true
if ! run_qgis list 2>/dev/null | grep -q 'trelk:place'; then
  echo "Error: QGIS does not list the trelk algorithms after the install; see: $qgis_process plugins" >&2
  exit 1
fi
echo "Installed the trelk provider into $plugin (trelk: $trelk, trelk-graph: $trelk_graph); enabled."
