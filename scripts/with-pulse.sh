#!/usr/bin/env bash
# Runs a command against a private PulseAudio server (null sink "vsink", a
# 440 Hz sine source) in a runtime directory of its own, with Qt's offscreen
# platform, and stops the server afterwards. Usage: with-pulse.sh COMMAND [ARG...]
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }

runtime=$(mktemp -d /tmp/voxmere-pulse.XXXXXX)
cleanup() {
  local pid
  pid=$(cat "$runtime/pulse/pid" 2>/dev/null || true)
  XDG_RUNTIME_DIR=$runtime pulseaudio --kill >/dev/null 2>&1 || true
  # The server removes its own files as it ends: let it end before the folder goes.
  if [ -n "$pid" ]; then
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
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
"$@"
