#!/usr/bin/env bash
# Sets everything up and starts the recorder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
exec "${VOXMERE_BUILD_DIR:-$root/build}/tavelock-voxmere" "$@"
