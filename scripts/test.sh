#!/usr/bin/env bash
# Builds everything and runs every test, then builds the tests again under
# AddressSanitizer with UndefinedBehaviorSanitizer and under ThreadSanitizer, each in a
# folder of its own beside the build folder ($BA_BUILD_DIR-asan, $BA_BUILD_DIR-tsan), and
# runs them there. BA_SANITIZERS picks those runs ("address thread" by default, "" for none).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$BA_ROOT/scripts/setup-debian.sh"
"$BA_ROOT/scripts/setup-test-hosts.sh"
ba_configure
ba_build
ctest --test-dir "$BA_BUILD_DIR" --output-on-failure --parallel "$(nproc)" "$@"

for sanitizer in ${BA_SANITIZERS-address thread}; do
    case "$sanitizer" in
        address) folder="$BA_BUILD_DIR-asan" ;;
        thread)  folder="$BA_BUILD_DIR-tsan" ;;
        *) echo "test: unknown sanitizer '$sanitizer'" >&2; exit 1 ;;
    esac
    BA_BUILD_DIR="$folder" ba_configure -DBA_SANITIZER="$sanitizer"
    BA_BUILD_DIR="$folder" ba_build
    ctest --test-dir "$folder" --output-on-failure --parallel "$(nproc)" "$@"
done
