#!/usr/bin/env bash
# Configures and builds Murla. Usage: scripts/build.sh [--asan] [target...] ; prints the build folder on its
# last line. Without targets, everything is built.
#   build/       the normal build (RelWithDebInfo)
#   build-asan/  the test build with address and undefined-behaviour sanitizers
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build"
extra=()
if [ "${1:-}" = "--asan" ]; then
  shift
  dir="$root/build-asan"
  extra=(-DMURLA_SANITIZE=ON -DMURLA_BUILD_BENCH=OFF -DMURLA_BUILD_PREVIEWS=OFF -DCMAKE_BUILD_TYPE=Debug)
fi
# The engines are built once per version into the cache (a no-op when they are there already).
engines_config=$("$root/scripts/engines.sh" --config)
extra+=(-DMURLA_ENGINES_CONFIG="$engines_config")
# In CI (CI set, as CI services do) warnings from our own code fail the build.
if [ -n "${CI:-}" ] && [ "${CI:-}" != "false" ]; then
  extra+=(-DMURLA_WERROR=ON)
else
  extra+=(-DMURLA_WERROR=OFF)
fi
export CCACHE_DIR="${CCACHE_DIR:-${MURLA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/murla}/ccache}"
# CMake runs the compilers through ccache when it is installed. With the tree as ccache's base folder,
# paths in the tree are hashed relative to the build folder, so a clone at another path gets cache hits
# (CMakeLists.txt also maps the tree out of the debug information, which ccache needs for that too).
# Depend mode takes the headers from the compiler's dependency file instead of running the
# preprocessor once more for each compilation that misses the cache.
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$root"
  export CCACHE_DEPEND="${CCACHE_DEPEND:-true}"
  # Sources compiled with a precompiled header (cmake/PrecompiledHeaders.cmake) are cached too.
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros}"
fi
jobs=${MURLA_JOBS:-$(nproc)}
# MURLA_CONFIGURE=0 builds a configured folder without configuring it again (scripts/test.sh: configuring
# rewrites the folder's test lists, which CTest may be reading).
if [ "${MURLA_CONFIGURE:-1}" != 0 ] || [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$dir" -G Ninja "${extra[@]}" >/dev/null
fi
targets=()
if [ $# -gt 0 ]; then targets=(--target "$@"); fi
cmake --build "$dir" -j "$jobs" "${targets[@]}"
echo "$dir"
