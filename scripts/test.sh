#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test:
# the C++ tests through CTest, then the Python tests with the system interpreter.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
BUILD_DIR=$build "$root/scripts/build.sh"
(cd "$build" && ctest --output-on-failure -j"$(nproc)")
if compgen -G "$root/tests/python/test_*.py" >/dev/null; then
  PYTHONPATH="$build/python" /usr/bin/python3 -m pytest -q "$root/tests/python"
fi
