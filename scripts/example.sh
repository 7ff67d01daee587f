#!/usr/bin/env bash
# Sets up a fresh machine, builds the Python module and runs the example:
# an OpenQASM file with Clifford and T gates, compiled and sampled.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build "$build" --target vostrel_python -j"$(nproc)"
PYTHONPATH="$build/python" /usr/bin/python3 "$root/examples/sample_qasm.py" "$@"
