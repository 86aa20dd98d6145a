#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds everything and installs the plug-ins:
# VST3 bundles into ~/.vst3, data files into $XDG_DATA_HOME/Brantel Audio.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$BA_ROOT/scripts/setup-debian.sh"
ba_configure
ba_build
cmake --install "$BA_BUILD_DIR" --component plugins
cmake --install "$BA_BUILD_DIR" --component data

echo "Installed the plug-ins into ${BA_VST3_INSTALL_DIR:-$HOME/.vst3}"
