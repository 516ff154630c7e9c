#!/usr/bin/env bash
# CPU of the real program under Xvfb (idle visible/unmapped, MP3 recording
# visible/unmapped, WAV recording unmapped) next to parecord | lame and
# parecord --file-format=wav. Builds what it needs and starts its own X and
# sound servers. Usage: bench/window_cpu.sh [seconds per phase, default 30]
source "$(dirname "${BASH_SOURCE[0]}")/window_env.sh"
bench_build window_cpu
bench_servers
"$build/bench/window_cpu" "${VOXMERE_PROGRAM:-$build/tavelock-voxmere}" "$@"
