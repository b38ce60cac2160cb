#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (clang) into
# build-asan/ and runs every test there: the C++ unit tests as they are, the Python-level
# tests with the sanitizer runtime preloaded into the interpreter (leak checking off for
# those: the interpreter keeps its own objects alive at exit). Arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

PY=$(bash scripts/setup.sh --deps-only clang-14 libclang-rt-14-dev | tail -n 1)
out=build-asan
flags="-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined"
# Every binary shares one runtime, the one preloaded into the interpreter, so a native
# command line started by a Python test runs under it too.
runtime=$(clang++-14 -print-file-name=libclang_rt.asan-x86_64.so)
[ -f "$runtime" ] || { echo "sanitize: no ASan runtime at $runtime" >&2; exit 1; }
link="-shared-libasan -Wl,-rpath,$(dirname "$runtime")"
if [ ! -f "$out/build.ninja" ] || ! grep -qx "$PY" "$out/python-interpreter" 2>/dev/null; then
  cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$link" -DCMAKE_SHARED_LINKER_FLAGS="$link" \
    -DCMAKE_MODULE_LINKER_FLAGS="$link" -DTOLVAR_PYTHON="$PY" >/dev/null
fi
cmake --build "$out" -j "$(nproc)"

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TOLVAR_SANITIZED=1  # tests that cannot run under a sanitizer skip themselves
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tolvar-asan-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
status=0
(cd "$out" && TMPDIR="$scratch" ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
  ctest --output-on-failure -j "$(nproc)" -E '^py\.' "$@") || status=$?
(cd "$out" && TMPDIR="$scratch" LD_PRELOAD="$runtime" \
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0} \
  ctest --output-on-failure -j "$(nproc)" -R '^py\.' "$@") || status=$?
exit "$status"
