#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/, then runs each for SECONDS, starting from its
# corpus in fuzz/corpus/<target>. Inputs that reach new code go to build-fuzz/corpus/<target>;
# `scripts/fuzz.sh merge` folds the useful ones into fuzz/corpus (to be committed). Any
# crash, leak or sanitizer report fails the run; the input that caused it is left in
# build-fuzz/crashes.
#   scripts/fuzz.sh SECONDS [TARGET...]
#   scripts/fuzz.sh merge
# Prints one line per target: runs, executions per second, corpus size.
set -euo pipefail
ROOT=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
cd "$ROOT"
SECONDS_EACH=${1:?usage: scripts/fuzz.sh SECONDS [TARGET...] | merge}
shift
MERGE=
if [ "$SECONDS_EACH" = merge ]; then MERGE=yes; fi
BUILD=${ZELVAR_FUZZ_BUILD_DIR:-build-fuzz}
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(fuzz_wire_frames fuzz_ticket_decoder fuzz_template_records
  fuzz_command_line fuzz_command_interpreter fuzz_settings)

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$ROOT} CCACHE_NOHASHDIR=1
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZELVAR_FUZZ=ON -DZELVAR_BUILD_TESTS=OFF -DZELVAR_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$BUILD" --target zelvar-fuzzers -j"${ZELVAR_JOBS:-$(nproc)}" >/dev/null

mkdir -p "$BUILD/crashes"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Qt needs no display and should not look for one.
export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="*.debug=false;*.warning=false"
failed=0
for t in "${TARGETS[@]}"; do
  corpus=fuzz/corpus/$t
  found=$BUILD/corpus/$t
  mkdir -p "$corpus" "$found"
  log=$BUILD/$t.log
  if [ -n "$MERGE" ]; then
    "$BUILD/bin/$t" -merge=1 "$corpus" "$found" >"$log" 2>&1 && rm -rf "$found"
    echo "$t: corpus $(ls "$corpus" | wc -l) files"
    continue
  fi
  if "$BUILD/bin/$t" -max_total_time="$SECONDS_EACH" -max_len=4096 -timeout=10 \
      -rss_limit_mb=1024 -artifact_prefix="$BUILD/crashes/$t-" -print_final_stats=1 \
      "$found" "$corpus" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    echo "$t: ${runs:-?} runs, ${speed:-?}/s, $(ls "$found" | wc -l) new inputs, no crash"
  else
    echo "$t: FAILED (see $log and $BUILD/crashes)" >&2
    tail -n 30 "$log" >&2
    failed=1
  fi
done
exit $failed
