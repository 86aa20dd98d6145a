#!/usr/bin/env bash
# Builds everything and runs every test.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$BA_ROOT/scripts/setup-debian.sh"
"$BA_ROOT/scripts/setup-test-hosts.sh"
ba_configure
ba_build
ctest --test-dir "$BA_BUILD_DIR" --output-on-failure --parallel "$(nproc)" "$@"
