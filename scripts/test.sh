#!/usr/bin/env bash
# Sets everything up and runs the tests: installs packages, builds, starts a
# private PulseAudio server (null sink "vsink", a 440 Hz sine source) in its
# own runtime directory, and runs ctest offscreen. Extra arguments go to ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VOXMERE_BUILD_DIR:-$root/build}
"$root/scripts/deps.sh"
"$root/scripts/build.sh"

runtime=$(mktemp -d /tmp/voxmere-pulse.XXXXXX)
cleanup() {
  XDG_RUNTIME_DIR=$runtime pulseaudio --kill >/dev/null 2>&1 || true
  rm -rf "$runtime"
}
trap cleanup EXIT

XDG_RUNTIME_DIR=$runtime pulseaudio --daemonize=yes --exit-idle-time=-1 -n \
  --disallow-exit --log-target=stderr --log-level=error \
  --load="module-null-sink sink_name=vsink sink_properties=device.description=Virtual_Sink" \
  --load="module-sine-source source_name=sine_input frequency=440" \
  --load=module-native-protocol-unix 2>/dev/null
for _ in $(seq 50); do
  XDG_RUNTIME_DIR=$runtime pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
XDG_RUNTIME_DIR=$runtime pactl info >/dev/null

export PULSE_SERVER="unix:$runtime/pulse/native"
export VOXMERE_TEST_RUNTIME_DIR=$runtime
export VOXMERE_REQUIRE_PULSE=1
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure -j 2 "$@"
