#!/usr/bin/env bash
# What a recording keeps when the program is killed (kill -9) in the middle of
# it, in each format: the real program records the sine source offscreen, is
# killed after the given seconds, and is started again, which repairs the
# file. Prints, per format, the seconds recorded, the seconds that decode
# before the repair and after it. Builds the program; starts its own sound
# server and private folders, all removed afterwards.
# Usage: bench/crash_recovery.sh [seconds before the kill, default 5 and 22]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VOXMERE_BUILD_DIR:-$root/build}
program=${VOXMERE_PROGRAM:-$build/tavelock-voxmere}
[ $# -gt 0 ] && times=("$@") || times=(5 22)

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j2 --target tavelock-voxmere >/dev/null

work=$(mktemp -d /tmp/voxmere-crash.XXXXXX)
cleanup() {
  local pid
  pid=$(cat "$work/pulse/pulse/pid" 2>/dev/null || true)
  XDG_RUNTIME_DIR=$work/pulse pulseaudio --kill >/dev/null 2>&1 || true
  if [ -n "$pid" ]; then
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/pulse"
chmod 700 "$work/pulse"
XDG_RUNTIME_DIR=$work/pulse pulseaudio --daemonize=yes --exit-idle-time=-1 -n --disallow-exit \
  --log-target=stderr --log-level=error \
  --load="module-null-sink sink_name=vsink" \
  --load="module-sine-source source_name=sine_input frequency=440" \
  --load=module-native-protocol-unix 2>/dev/null
for _ in $(seq 50); do XDG_RUNTIME_DIR=$work/pulse pactl info >/dev/null 2>&1 && break; sleep 0.1; done
XDG_RUNTIME_DIR=$work/pulse pactl set-default-source sine_input
export PULSE_SERVER=unix:$work/pulse/pulse/native QT_QPA_PLATFORM=offscreen

# Seconds of sound in a file as FFmpeg decodes it to its end ("-" when nothing decodes).
decoded_seconds() {
  local bytes
  bytes=$(ffmpeg -v quiet -i "$1" -map 0:a:0 -f s16le -ac 1 -ar 8000 - 2>/dev/null | wc -c)
  [ "$bytes" -gt 0 ] && awk -v b="$bytes" 'BEGIN { printf "%.2f", b / 16000 }' || echo "-"
}

now() { date +%s.%N; }

printf '%-6s %10s %16s %15s %10s\n' format recorded "before repair" "after repair" lost
for seconds in "${times[@]}"; do
  for format in 0 1 2 3; do
    ext=(mp3 wma ogg wav)
    run=$work/run-$seconds-$format
    export HOME=$run/home XDG_DATA_HOME=$run/home/.local/share XDG_CONFIG_HOME=$run/home/.config \
      XDG_RUNTIME_DIR=$run/runtime
    data=$XDG_DATA_HOME/Tavelock/Voxmere
    mkdir -p "$data" "$run/audio" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    printf '[Audio]\nOutputFormat=%s\n[Other]\nAudioDir=%s/\nOutputName=Take\nShowSaveMessage=0\nNotCloseAsk=1\nMinitoTray=0\n[MP3]\nCbr=1\nCbrBit=8\n' \
      "$format" "$run/audio" >"$data/Config.ini"

    "$program" --record 2>/dev/null &
    pid=$!
    for _ in $(seq 600); do compgen -G "$data/*.journal" >/dev/null && break; sleep 0.02; done
    started=$(now)
    sleep "$seconds"
    kill -9 "$pid"
    killed=$(now)
    wait "$pid" 2>/dev/null || true
    sleep 1 # an encoder left running completes its file
    file=$run/audio/Take1.${ext[$format]}
    before=$(decoded_seconds "$file")

    "$program" 2>/dev/null &
    pid=$!
    for _ in $(seq 600); do compgen -G "$data/*.journal" >/dev/null || break; sleep 0.05; done
    sleep 2 # the row is measured and shown
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    after=$(decoded_seconds "$file")
    recorded=$(awk -v a="$started" -v b="$killed" 'BEGIN { printf "%.2f", b - a }')
    lost=$(awk -v r="$recorded" -v k="$after" 'BEGIN { if (k == "-") print "all"; else printf "%.2f", r - k }')
    printf '%-6s %10s %16s %15s %10s\n' "${ext[$format]}" "$recorded" "$before" "$after" "$lost"
  done
done
