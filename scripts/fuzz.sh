#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz) with clang and runs each for a bounded
# time from its seed corpus in tests/fuzz/corpus/<name>. New inputs found go
# to a scratch folder, not into the repository; a crash, a leak, undefined
# behaviour or a broken check fails the run and leaves the input in
# build-fuzz/findings/.
#   fuzz.sh [SECONDS_PER_TARGET]   (default 20)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
build=$root/build-fuzz
"$root/scripts/deps.sh"
cmake -S "$root/tests/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"
mkdir -p "$build/findings"
status=0
for target in fuzz_ini fuzz_version_page fuzz_instance_message; do
  name=${target#fuzz_}
  work=$(mktemp -d)
  log=$build/$target.log
  if "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -max_len=16384 -artifact_prefix="$build/findings/$name-" -print_final_stats=1 \
       "$work" "$root/tests/fuzz/corpus/$name" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "=== $target: $runs executions in $seconds s, no findings"
  else
    echo "=== $target: FINDING (see $log and $build/findings/)"
    tail -40 "$log"
    status=1
  fi
  rm -rf "$work"
done
exit $status
