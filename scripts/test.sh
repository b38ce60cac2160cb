#!/usr/bin/env bash
# Sets up, builds, and runs every test (C++ units and the Python tests through the modules).
# The tests run under a fresh TMPDIR, which must be empty again afterwards: a test that
# leaves files behind fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tolvar-tests-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
status=0
(cd build && TMPDIR="$scratch" ctest --output-on-failure -j "$(nproc)" "$@") || status=$?
left=$(find "$scratch" -mindepth 1 -maxdepth 1 | sed "s|^$scratch/||" | sort)
if [ -n "$left" ]; then
  echo "test: the tests left $(echo "$left" | wc -l) entries in their TMPDIR:" >&2
  echo "$left" | head -20 | sed 's/^/  /' >&2
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
