#!/usr/bin/env bash
# Builds the tests with sanitizers and runs them against a private PulseAudio
# server (scripts/with-pulse.sh). Any finding fails the run.
#   asan: AddressSanitizer + UndefinedBehaviorSanitizer (and LeakSanitizer),
#         every test, in build-asan/
#   tsan: ThreadSanitizer, the audio layer's tests (ctest -L audio), in build-tsan/
#   fuzz: the readers of outside input under libFuzzer, 20 s each
#         (scripts/fuzz.sh), in build-fuzz/
# Usage: sanitize.sh [asan] [tsan] [fuzz]   (all when none is named)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
supp=$root/tests/sanitizers
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(asan tsan fuzz)

"$root/scripts/deps.sh"

# configure DIR SANITIZERS: tests only, no benchmarks; -O1 keeps the builds
# and the instrumented runs reasonably quick.
configure() {
  cmake -S "$root" -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" \
    -DVOXMERE_SANITIZERS="$2" -DVOXMERE_BUILD_BENCHMARKS=OFF -DBUILD_TESTING=ON >/dev/null
}

asan() {
  local build=$root/build-asan
  configure "$build" address,undefined
  cmake --build "$build" -j "$(nproc)"
  cd "$build"
  ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1 \
  LSAN_OPTIONS=suppressions=$supp/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$root/scripts/with-pulse.sh" ctest --output-on-failure -j 2
}

tsan() {
  local build=$root/build-tsan
  configure "$build" thread
  cmake --build "$build" -j "$(nproc)" --target tests-audio
  cd "$build"
  # On kernels set to more address-space randomisation than this toolchain's
  # TSan runtime expects (vm.mmap_rnd_bits 32 rather than 28) it finds its
  # memory ranges taken and stops with "unexpected memory mapping": setarch -R
  # runs ctest, and with it every test, without randomisation. Where that is not permitted (some container
  # sandboxes refuse the personality change) the tests run as they are.
  local norandom=(setarch "$(uname -m)" -R)
  "${norandom[@]}" true 2>/dev/null || norandom=()
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp \
    "$root/scripts/with-pulse.sh" "${norandom[@]}" ctest --output-on-failure -j 2 -L audio
}

fuzz() {
  "$root/scripts/fuzz.sh" 20
}

for stage in "${stages[@]}"; do
  case $stage in
    asan | tsan | fuzz) ;;
    *) echo "unknown stage: $stage (asan, tsan, fuzz)" >&2; exit 2 ;;
  esac
  start=$SECONDS
  echo "=== sanitizer stage: $stage"
  ( "$stage" )
  echo "=== sanitizer stage $stage passed in $((SECONDS - start)) s"
done
