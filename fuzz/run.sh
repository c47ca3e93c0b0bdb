#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for
# SECONDS seconds, one after the other, from a copy of its seed corpus in
# build-fuzz/work/<target>/corpus (the seeds in fuzz/corpus are never written).
# Exits non-zero if any target crashed, leaked, timed out or broke an
# invariant; its input is then in build-fuzz/work/<target>/ and the log in
# build-fuzz/work/<target>/fuzz.log.
#
# Usage: fuzz/run.sh SECONDS [TARGET...]
#   Extra libFuzzer options may be given in FUZZ_FLAGS, e.g. FUZZ_FLAGS=-jobs=1.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

usage() { echo "usage: fuzz/run.sh SECONDS [fuzz_settings|fuzz_user_file|fuzz_bulletin_lines|fuzz_history ...]" >&2; exit 2; }
[ $# -ge 1 ] || usage
seconds=$1
shift
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || usage
targets=("$@")
((${#targets[@]} > 0)) || targets=(fuzz_settings fuzz_user_file fuzz_bulletin_lines fuzz_history)

command -v clang++ >/dev/null || { echo "run.sh: clang++ is missing (apt-get install clang libclang-rt-14-dev)" >&2; exit 1; }

CXX=clang++ cmake -S . -B build-fuzz -DGLIMVOR_FUZZ=ON -DGLIMVOR_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j2 --target "${targets[@]}"

# The longest input worth trying for each target: a few records of the user
# file, the whole settings text (CRs, which are dropped, make room for more),
# and the count bytes plus more than a name may hold.
max_len() {
  case $1 in
    fuzz_settings) echo 2048 ;;
    fuzz_user_file) echo 4096 ;;
    fuzz_bulletin_lines) echo 128 ;;
    fuzz_history) echo 8192 ;;
    *) echo "run.sh: unknown target $1" >&2; exit 2 ;;
  esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

failed=()
for target in "${targets[@]}"; do
  seeds=$root/fuzz/corpus/${target#fuzz_}
  work=$root/build-fuzz/work/$target
  [ -d "$seeds" ] || { echo "run.sh: no seed corpus $seeds" >&2; exit 1; }
  length=$(max_len "$target")
  rm -rf "$work"
  mkdir -p "$work/corpus"
  cp "$seeds"/* "$work/corpus/"

  echo "== $target: $seconds s from $(ls "$work/corpus" | wc -l) seeds"
  status=0
  # shellcheck disable=SC2086 # FUZZ_FLAGS is a list of options
  "$root/build-fuzz/fuzz/$target" -max_total_time="$seconds" -max_len="$length" -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$work/" ${FUZZ_FLAGS:-} "$work/corpus" >"$work/fuzz.log" 2>&1 || status=$?
  grep -E '^#[0-9]+.*(DONE|pulse)|^stat::|^(INFO: Loaded|Done)' "$work/fuzz.log" | tail -n 12 || true
  echo "   corpus now $(ls "$work/corpus" | wc -l) inputs"
  if [ "$status" -ne 0 ]; then
    echo "run.sh: $target failed (exit status $status); the last lines of $work/fuzz.log:" >&2
    tail -n 60 "$work/fuzz.log" >&2
    ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* 2>/dev/null >&2 || true
    failed+=("$target")
  fi
done

if ((${#failed[@]} > 0)); then
  echo "run.sh: failures in: ${failed[*]}" >&2
  exit 1
fi
echo "run.sh: no target found a fault"
