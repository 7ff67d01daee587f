"""`pip install --no-build-isolation .` builds the module from a copy of the
source tree into a throwaway virtual environment, where `import vostrel`
works without PYTHONPATH.  It rebuilds the module (about half a minute on 8
cores); VOSTREL_SKIP_INSTALL_TEST=1 skips it."""

import os
import pathlib
import shutil
import subprocess
import sys

import pytest

import vostrel

ROOT = pathlib.Path(__file__).resolve().parents[2]

pytestmark = pytest.mark.skipif(os.environ.get("VOSTREL_SKIP_INSTALL_TEST") == "1",
                                reason="VOSTREL_SKIP_INSTALL_TEST=1")

PROGRAM = """
import vostrel
circuit = vostrel.QuantumCircuit.from_qasm_str(
    'OPENQASM 2.0;\\ninclude "qelib1.inc";\\nqreg q[3];\\nh q[0];\\nt q[0];\\ncx q[0], q[2];\\n')
state = vostrel.QuantumState.from_circuit(circuit)
print(vostrel.__file__)
print(vostrel.__all__)
print(sorted(state.sample([0, 2], 1000, 7).items()))
"""


def test_pip_install_into_a_fresh_virtual_environment(tmp_path):
    # A copy without build directories or caches, as a fresh clone has it,
    # so that the in-tree build leaves nothing behind in the repository.
    source = tmp_path / "source"
    caches = shutil.ignore_patterns(".git", "__pycache__", "*.egg-info", ".pytest_cache")

    def ignore(folder, names):
        top = [n for n in names if n.startswith("build") or n == "dist"] if pathlib.Path(folder) == ROOT else []
        return set(caches(folder, names)) | set(top)

    shutil.copytree(ROOT, source, ignore=ignore)
    venv = tmp_path / "venv"
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["CMAKE_BUILD_PARALLEL_LEVEL"] = str(os.cpu_count() or 1)
    subprocess.run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", str(venv)], check=True, env=env)
    python = venv / "bin" / "python"
    installed = subprocess.run(
        [str(python), "-m", "pip", "install", "--no-build-isolation", "--no-deps", "--no-index", str(source)],
        capture_output=True, text=True, env=env, cwd=tmp_path, timeout=900)
    assert installed.returncode == 0, installed.stdout[-3000:] + installed.stderr[-3000:]

    run = subprocess.run([str(python), "-c", PROGRAM], capture_output=True, text=True, env=env, cwd=tmp_path,
                         timeout=60)
    assert run.returncode == 0, run.stderr
    path, names, counts = run.stdout.splitlines()
    assert pathlib.Path(path).is_relative_to(venv / "lib")
    assert names == "['QuantumGate', 'QuantumCircuit', 'QuantumState', 'PauliString']"
    # The installed build computes what the module under test computes.
    here = vostrel.QuantumState.from_circuit(vostrel.QuantumCircuit.from_qasm_str(
        'OPENQASM 2.0;\ninclude "qelib1.inc";\nqreg q[3];\nh q[0];\nt q[0];\ncx q[0], q[2];\n'))
    assert counts == str(sorted(here.sample([0, 2], 1000, 7).items()))
