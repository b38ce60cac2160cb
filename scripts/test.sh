#!/usr/bin/env bash
# Sets up, builds, and runs every test (C++ units and the Python tests through the modules).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cd build
ctest --output-on-failure -j "$(nproc)" "$@"
