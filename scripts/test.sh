#!/usr/bin/env bash
# Sets everything up and runs the tests: installs packages, builds, starts a
# private PulseAudio server (null sink "vsink", a 440 Hz sine source) in its
# own runtime directory, and runs ctest offscreen. Extra arguments go to ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VOXMERE_BUILD_DIR:-$root/build}
"$root/scripts/deps.sh"
"$root/scripts/build.sh"

cd "$build"
"$root/scripts/with-pulse.sh" ctest --output-on-failure -j 2 "$@"
