#!/usr/bin/env bash
# Start-up of the real program under Xvfb (start to mapped window) and its
# memory while recording: a real recording of the sine source, and an hour
# of MP3 from the fake audio layer faster than real time (record_memory).
# Builds what it needs and starts its own X and sound servers.
# Usage: bench/window_startup.sh [starts, default 9] [seconds recorded, default 60]
#                                [minutes of the long recording, default 60]
#                                [its speed, times real time, default 30]
source "$(dirname "${BASH_SOURCE[0]}")/window_env.sh"
bench_build window_startup record_memory
bench_servers
"$build/bench/window_startup" "${VOXMERE_PROGRAM:-$build/tavelock-voxmere}" "${1:-9}" "${2:-60}"
"$build/bench/record_memory" "${3:-60}" "${4:-30}"
