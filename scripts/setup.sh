#!/usr/bin/env bash
# Installs what is missing, fetches the pinned grammar sources and builds everything.
# Safe to run again: each step is skipped when already done.
# `setup.sh --deps-only [PACKAGE...]` also installs the Debian packages named, skips the
# build and prints the interpreter the modules are built for (for scripts with their own
# build directory).
set -euo pipefail
cd "$(dirname "$0")/.."
deps_only=
if [ "${1:-}" = "--deps-only" ]; then deps_only=1; shift; fi

APT_PACKAGES=(
  cmake ninja-build g++ pkg-config git
  pybind11-dev
  libpcre2-dev libutf8proc-dev libssl-dev zlib1g-dev
  libcmark-gfm-dev libcmark-gfm-extensions-dev libcurl4-openssl-dev
  libgtest-dev libgmock-dev libjemalloc-dev
  python3-pyflakes python3-dev
  universal-ctags file
  "$@"
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Some images ship Node.js with its own npm; Debian's packages only where the commands lack.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
# The editor's Java check runs the real javac.
command -v javac >/dev/null 2>&1 || missing+=(default-jdk-headless)
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# Grammar sources: reinstall only when the lock file changed.
stamp=node_modules/.tolvar-lock
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  echo "setup: npm ci"
  npm ci --ignore-scripts --legacy-peer-deps --no-audit --no-fund >/dev/null
  cp package-lock.json "$stamp"
fi

# The interpreter the modules are built for.
find_python() {
  if [ -n "${PYTHON:-}" ]; then echo "$PYTHON"; return; fi
  if command -v python3.13 >/dev/null 2>&1 && python3.13 -c 'import sys' >/dev/null 2>&1; then
    command -v python3.13; return
  fi
  if [ -x /root/.pyenv/versions/3.13.0/bin/python3.13 ]; then
    echo /root/.pyenv/versions/3.13.0/bin/python3.13; return
  fi
  if command -v python3 >/dev/null 2>&1 &&
     python3 -c 'import sys; sys.exit(0 if sys.version_info >= (3, 11) else 1)'; then
    echo "setup: warning: python3.13 not found; building for $(python3 --version)" >&2
    command -v python3; return
  fi
  echo "setup: no Python 3.11 or later found (set PYTHON)" >&2
  exit 1
}
PY=$(find_python)
# A pyenv shim resolves to the real binary so the build does not depend on the shim's state.
PY=$("$PY" -c 'import sys; print(sys.executable)')
if [ -n "$deps_only" ]; then echo "$PY"; exit 0; fi

if [ ! -f build/build.ninja ] || ! grep -qx "$PY" build/python-interpreter 2>/dev/null; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVAR_PYTHON="$PY" >/dev/null
fi
cmake --build build -j "$(nproc)"
