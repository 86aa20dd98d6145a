#!/usr/bin/env bash
# Installs the plug-in hosts the tests play the products in: Debian's Ardour 7, for the
# Ardour smoke test, with gdb, which reads a crashed session's stack to tell a crash in a
# plug-in from one in Ardour. Only the test command needs them, not the set-up of a
# user's machine.
# Runs apt as root (directly, or through sudo when started by another user).
set -euo pipefail

missing=()
for package in ardour gdb; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup-test-hosts: run as root or install sudo" >&2; exit 1; }
  sudo="sudo"
fi

$sudo apt-get update
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
