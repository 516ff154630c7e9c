# Sourced by the window benchmarks (window_cpu.sh, window_startup.sh): installs
# what is missing, builds the program and the benchmark, and starts an X
# server (Xvfb) and a private sound server whose default source is a 440 Hz
# sine source, both stopped again when the script ends.
#
#   VOXMERE_BUILD_DIR      build folder (default: build/ of the checkout)
#   VOXMERE_BENCH_DISPLAY  X display number for Xvfb (default :81)
#   VOXMERE_PROGRAM        the program binary to measure (default: the one built
#                          here), e.g. an older build to compare with
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VOXMERE_BUILD_DIR:-$root/build}
display=${VOXMERE_BENCH_DISPLAY:-:81}

bench_install_missing() {
  local missing=() p
  for p in xvfb xauth xdotool pulseaudio pulseaudio-utils lame libxcb1-dev cmake build-essential; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# bench_build TARGET...: the program and the given targets, two jobs.
bench_build() {
  "$root/scripts/deps.sh"
  bench_install_missing
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$build" -j2 --target tavelock-voxmere "$@" >/dev/null
}

bench_xvfb_pid=
bench_runtime=
bench_cleanup() {
  local pid
  if [ -n "$bench_runtime" ]; then
    pid=$(cat "$bench_runtime/pulse/pid" 2>/dev/null || true)
    XDG_RUNTIME_DIR=$bench_runtime pulseaudio --kill >/dev/null 2>&1 || true
    if [ -n "$pid" ]; then
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    fi
    rm -rf "$bench_runtime"
  fi
  if [ -n "$bench_xvfb_pid" ]; then
    kill "$bench_xvfb_pid" 2>/dev/null || true
    wait "$bench_xvfb_pid" 2>/dev/null || true
  fi
}
trap bench_cleanup EXIT

# bench_servers: Xvfb on $display and the sound server; exports DISPLAY,
# PULSE_SERVER and QT_QPA_PLATFORM=xcb.
bench_servers() {
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  bench_xvfb_pid=$!
  export DISPLAY=$display
  for _ in $(seq 100); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && break
    sleep 0.05
  done
  xdotool getdisplaygeometry >/dev/null

  bench_runtime=$(mktemp -d /tmp/voxmere-bench-pulse.XXXXXX)
  XDG_RUNTIME_DIR=$bench_runtime pulseaudio --daemonize=yes --exit-idle-time=-1 -n \
    --disallow-exit --log-target=stderr --log-level=error \
    --load="module-null-sink sink_name=vsink sink_properties=device.description=Virtual_Sink" \
    --load="module-sine-source source_name=sine_input frequency=440" \
    --load=module-native-protocol-unix 2>/dev/null
  for _ in $(seq 50); do
    XDG_RUNTIME_DIR=$bench_runtime pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  XDG_RUNTIME_DIR=$bench_runtime pactl set-default-source sine_input
  export PULSE_SERVER="unix:$bench_runtime/pulse/native"
  export QT_QPA_PLATFORM=xcb
}
