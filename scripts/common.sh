# Shared by the set-up and test scripts: where the build goes and how it is cached.
# shellcheck shell=bash

BA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BA_BUILD_DIR="${BA_BUILD_DIR:-$BA_ROOT/build}"

# The compiler cache lives outside the checkout, so clean clones on this machine reuse it.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/brantel-audio/ccache}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-time_macros}" # juce_core uses __DATE__ and __TIME__
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$BA_ROOT}"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"

ba_configure() {
    local launcher=()
    if command -v ccache >/dev/null 2>&1; then
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S "$BA_ROOT" -B "$BA_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" "$@"
}

ba_build() {
    cmake --build "$BA_BUILD_DIR" --parallel "$(nproc)" "$@"
}
