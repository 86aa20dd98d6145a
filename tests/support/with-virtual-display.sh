#!/usr/bin/env bash
# Runs a command on a virtual X display of its own, which ends with it.
#
# Many of these start at the same moment, so the display is claimed, not guessed: the X
# server takes a display's lock file atomically and exits when another server holds it,
# and only a server that says it accepts clients (-displayfd) is used; otherwise the next
# number is tried. (xvfb-run -a checks for a free number first and runs the command even
# when its server lost the race, on the winner's display, where it fails authorisation
# and dies.) Numbers start well above 0, because JUCE connects to ":0" when DISPLAY is
# not set, and tests without a display must not find one of these there.
set -uo pipefail

screen="${BA_VIRTUAL_SCREEN:-1920x1200x24}"
folder="$(mktemp -d "${TMPDIR:-/tmp}/ba-display-XXXXXX")"
server=""

finish()
{
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null
        wait "$server" 2>/dev/null
    fi

    rm -rf "$folder"
}
trap finish EXIT

# The server is up once it names its display; 0 when it ended first.
startServer()
{
    : >"$folder/display"
    Xvfb ":$1" -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$folder/display" >"$folder/log" 2>&1 &
    server=$!

    for _ in $(seq 1 400); do
        [ -s "$folder/display" ] && return 0

        if ! kill -0 "$server" 2>/dev/null; then
            wait "$server" 2>/dev/null
            server=""
            return 1
        fi

        sleep 0.05
    done

    echo "with-virtual-display: the X server on :$1 did not start in 20 s" >&2
    cat "$folder/log" >&2
    exit 1
}

number=$((100 + $$ % 800))

for _ in $(seq 1 100); do
    startServer "$number" && break
    number=$((number + 1))
done

if [ -z "$server" ]; then
    echo "with-virtual-display: no display could be claimed; the last server said:" >&2
    cat "$folder/log" >&2
    exit 1
fi

DISPLAY=":$number" XAUTHORITY=/dev/null "$@"
