#!/usr/bin/env bash
# Soak test on demand (not run by CI): records WAV from a real-time 440 Hz
# sine source through the real window under Xvfb for ten minutes (or the
# seconds given), with every core kept busy by a spinning process and the
# window repainted all the time; prints the phase breaks found in the file
# and the sound the program says it lost. Builds what it needs and starts
# its own X and sound servers (display: VOXMERE_BENCH_DISPLAY, default :81).
# Usage: bench/soak_record.sh [seconds, default 600]
source "$(dirname "${BASH_SOURCE[0]}")/window_env.sh"
bench_build soak_record
bench_servers
"$build/bench/soak_record" "$@"
