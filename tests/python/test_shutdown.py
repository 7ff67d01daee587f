"""A daemon thread that is inside a call of the module when the interpreter
exits: the interpreter ends such a thread when it wants the GIL back after
finalization has begun, and the process must still exit normally."""

import subprocess
import sys
import textwrap

import pytest

# Runs in a child interpreter, followed by a case's source, which defines
# call(): one call of the module during which Python code runs pause().
# pause() tells the main thread that the call is under way and then sleeps
# for good, waking often: once finalization has begun, the first wake-up that
# wants the GIL back ends the thread inside the call.  The main thread writes
# its last output and returns; an object that finalization releases sleeps,
# so that the daemon thread is ended while the process still runs, and then
# writes the last line.  It is kept among the builtins, which finalization
# restores to their original set: the module's globals stay alive with the
# daemon thread's functions.
CHILD = """\
import builtins
import gc
import os
import sys
import threading
import time
from vostrel import QuantumCircuit, QuantumState

out = os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT | os.O_APPEND)
entered = threading.Event()
callers = []


def pause():
    callers.append(sys._getframe(2).f_code.co_name)  # the Python code that made the call
    entered.set()
    while True:
        time.sleep(0.005)


class PausingIndex:
    def __index__(self):
        pause()
        return 0


class PausingSequence:
    \"\"\"One item, 0, read by __getitem__.\"\"\"
    def __len__(self):
        return 1

    def __getitem__(self, i):
        if i:
            raise IndexError(i)
        pause()
        return 0


class Dying:
    \"\"\"The index 0; pauses when its last reference goes.\"\"\"
    def __index__(self):
        return 0

    def __del__(self):
        pause()


class FreshItems:
    \"\"\"One item, a new Dying whose only reference is the reader's.\"\"\"
    def __len__(self):
        return 1

    def __getitem__(self, i):
        if i:
            raise IndexError(i)
        return Dying()


class Cycle:
    \"\"\"Garbage that only the collector finds; pauses when it is finalized.\"\"\"
    def __init__(self):
        self.me = self

    def __del__(self):
        pause()


kept = []


def arm_collector():
    \"\"\"Leaves a Cycle behind and makes the next new dict start a collection
    (the dicts kept use up the interpreter's spare ones, which it would hand
    out without counting them).\"\"\"
    gc.disable()
    kept.extend({} for _ in range(1000))
    Cycle()
    gc.set_threshold(1)
    gc.enable()


def prepare():
    pass


class SleepsAtTeardown:
    def __init__(self):
        self.sleep, self.write, self.out = time.sleep, os.write, out

    def __del__(self):
        self.sleep(0.3)
        self.write(self.out, b"finalized\\n")


builtins.sleeps_at_teardown = SleepsAtTeardown()
one_qubit = QuantumState.from_circuit(QuantumCircuit(1))
qargs = [0]
"""

MAIN = """
def work():
    prepare()
    call()
    os.write(out, b"the call returned\\n")


threading.Thread(target=work, daemon=True).start()
if entered.wait(60):
    os.write(out, ("paused inside a call from " + ", ".join(callers) + "\\n").encode())
"""

CASES = [
    ("circuit-gate-qubit", """
        circuit = QuantumCircuit(1)
        def call():
            circuit.apply_h(PausingIndex())
     """),
    ("state-gate-qubit", """
        def call():
            one_qubit.apply_cx(PausingIndex(), 0)
     """),
    ("circuit-size", """
        def call():
            QuantumCircuit(PausingIndex())
     """),
    ("sample-shots", """
        def call():
            one_qubit.sample(qargs, PausingIndex(), 7)
     """),
    ("sample-seed", """
        def call():
            one_qubit.sample(qargs, 5, PausingIndex())
     """),
    ("measure-sequence-item", """
        def call():
            one_qubit.measure(PausingSequence())
     """),
    # The reader of the sequence drops the last reference to an item it has
    # converted: __del__ runs from the module's own release of a reference.
    ("last-reference-dropped", """
        def call():
            one_qubit.measure(FreshItems())
     """),
    # The result dict of sample is the first new object that the collector
    # counts, so the collection and the finalizer it calls run inside the call.
    ("collection-inside-a-call", """
        prepare = arm_collector
        def call():
            one_qubit.sample(qargs, 5, 7)
     """),
]


@pytest.mark.parametrize("source", [case[1] for case in CASES], ids=[case[0] for case in CASES])
def test_a_daemon_thread_inside_a_call_at_exit_leaves_the_exit_normal(tmp_path, source):
    path = tmp_path / "out"
    done = subprocess.run([sys.executable, "-c", CHILD + textwrap.dedent(source) + MAIN, str(path)],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, f"exit status {done.returncode}: {done.stderr}"
    assert done.stderr == ""
    assert path.read_text() == "paused inside a call from call\nfinalized\n"
