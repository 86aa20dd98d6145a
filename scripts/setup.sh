#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds everything and installs the plug-ins:
# VST3 bundles into ~/.vst3, data files into $XDG_DATA_HOME/Brantel Audio.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

vst3_dir="$HOME/.vst3"
data_home="${XDG_DATA_HOME:-}"
[[ "$data_home" == /* ]] || data_home="$HOME/.local/share"
data_dir="$data_home/Brantel Audio"

"$BA_ROOT/scripts/setup-debian.sh"
ba_configure -DBA_VST3_INSTALL_DIR="$vst3_dir" -DBA_DATA_INSTALL_DIR="$data_dir"
ba_build
cmake --install "$BA_BUILD_DIR" --component plugins
cmake --install "$BA_BUILD_DIR" --component data

echo "Installed the plug-ins into $vst3_dir and their data into $data_dir"
