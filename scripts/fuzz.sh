#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang into build-fuzz/ and runs each for
# SECONDS (default 60), as many at once as there are cores (FUZZ_JOBS to set fewer).
# Prints each target's runs, coverage and result; exits non-zero when a target crashes,
# leaks, trips UBSan or hangs, with the reproducer in build-fuzz/crashes/.
#   FUZZ_TARGETS="json regex"   run only these targets
#   FUZZ_FLAGS="..."            more libFuzzer options for every target
# New inputs are kept in build-fuzz/corpus/<target>/, so a later run carries on from them;
# the seeds in fuzz/corpus/<target>/ are read but never written.
set -euo pipefail
cd "$(dirname "$0")/.."
duration=${1:-60}
case "$duration" in '' | *[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;; esac

PY=$(bash scripts/setup.sh --deps-only clang-14 libclang-rt-14-dev | tail -n 1)
out=build-fuzz
flags="-O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
if [ ! -f "$out/build.ninja" ] || ! grep -qx "$PY" "$out/python-interpreter" 2>/dev/null; then
  cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DTOLVAR_FUZZ=ON -DTOLVAR_PYTHON="$PY" >/dev/null
fi
cmake --build "$out" --target fuzzers -j "$(nproc)"

targets=${FUZZ_TARGETS:-$(cd fuzz/corpus && ls)}
jobs=${FUZZ_JOBS:-$(nproc)}
mkdir -p "$out/crashes" "$out/logs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {
  local t=$1 rc=0
  mkdir -p "$out/corpus/$t"
  # -timeout: one input taking this long is reported as a hang.
  "$out/fuzz/$t" -max_total_time="$duration" -timeout=60 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$out/crashes/$t-" ${FUZZ_FLAGS:-} \
    "$out/corpus/$t" "fuzz/corpus/$t" >"$out/logs/$t.log" 2>&1 || rc=$?
  echo "$rc" >"$out/logs/$t.status"
}

for t in $targets; do
  [ -x "$out/fuzz/$t" ] || { echo "fuzz: no target $t" >&2; exit 2; }
  rm -f "$out/logs/$t.status"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_one "$t" &
done
wait

failed=0
printf '%-16s %12s %8s %8s  %s\n' target runs cov features result
for t in $targets; do
  log="$out/logs/$t.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  status=$(cat "$out/logs/$t.status" 2>/dev/null || echo 1)
  result=ok
  if [ "$status" != 0 ]; then
    failed=1
    kind=$(grep -m1 -oE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer): [a-z-]+|runtime error:|ERROR: libFuzzer: [a-z-]+' "$log" || true)
    artifact=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
    result="FAILED (${kind:-exit $status}) ${artifact:-see $log}"
  fi
  printf '%-16s %12s %8s %8s  %s\n' "$t" "${runs:--}" "${cov:--}" "${ft:--}" "$result"
done
[ "$failed" = 0 ] || { echo "fuzz: failures above; logs in $out/logs/" >&2; exit 1; }
