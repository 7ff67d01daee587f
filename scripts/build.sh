#!/usr/bin/env bash
# Configures and builds vostrel (engine, simulator, Python module, tests, benchmarks)
# into ${BUILD_DIR:-build}.  Extra arguments go to the CMake configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -DPython3_EXECUTABLE=/usr/bin/python3 "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
