"""A thread that is inside a call of the module when the interpreter exits:
the interpreter ends such a thread when it wants the GIL back after
finalization has begun.  The thread must really end, as it would inside a
call of C, and the process must still exit normally."""

import pathlib
import subprocess
import sys
import textwrap

import pytest

import vostrel

# The native helper that starts a thread outside Python, built with the tests
# next to the module's build folder.
WORKER = pathlib.Path(vostrel.__file__).resolve().parents[1] / "tests" / "python" / "libshutdown_worker.so"
# A hang (a join that never returns) fails the case after this many seconds.
TIME_LIMIT = 60

# Runs in a child interpreter, followed by a case's source, which defines
# call(): one call of the module during which Python code runs pause().
# pause() tells the main thread that the call is under way and then sleeps
# for good, waking often: once finalization has begun, the first wake-up that
# wants the GIL back ends the thread inside the call.  The main thread writes
# its last output and returns; an object that finalization releases waits
# (up to 10 s) until the threads started since the child began have ended,
# so that the thread is ended while the process still runs, and then writes
# a line with the number of those threads left.  It is kept among the builtins, which
# finalization restores to their original set: the module's globals stay
# alive with the thread's functions.  The thread is a daemon thread of
# Python unless a case defines start() otherwise.
CHILD = """\
import builtins
import ctypes
import gc
import os
import sys
import threading
import time
from vostrel import QuantumCircuit, QuantumState

out = os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT | os.O_APPEND)
threads_at_start = len(os.listdir("/proc/self/task"))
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


class DyingNonIndex:
    \"\"\"No index (the reader refuses it with a TypeError that does not
    refer to it); pauses when its last reference goes.\"\"\"
    def __del__(self):
        pause()


class FreshItems:
    \"\"\"One item, a new `kind` whose only reference is the reader's.\"\"\"
    def __init__(self, kind=Dying):
        self.kind = kind

    def __len__(self):
        return 1

    def __getitem__(self, i):
        if i:
            raise IndexError(i)
        return self.kind()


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


def start(work):
    threading.Thread(target=work, daemon=True).start()


class WaitsAtTeardown:
    \"\"\"Waits for the threads started since the beginning to end, then runs
    the probe a case may set and writes its outcome.  Finalization may have
    cleared the globals and builtins by then, so it keeps what it uses.\"\"\"
    def __init__(self):
        self.sleep, self.write, self.out = time.sleep, os.write, out
        self.monotonic, self.listdir, self.len = time.monotonic, os.listdir, len
        self.error, self.probe = RuntimeError, None

    def extra_threads(self):
        return self.len(self.listdir("/proc/self/task")) - threads_at_start

    def __del__(self):
        deadline = self.monotonic() + 10
        while self.extra_threads() > 0 and self.monotonic() < deadline:
            self.sleep(0.005)
        self.write(self.out, ("finalized with %d more thread(s)\\n" % self.extra_threads()).encode())
        if self.probe is not None:
            try:
                self.probe()
                self.write(self.out, b"the probe ran\\n")
            except self.error as e:
                self.write(self.out, ("the probe raised: %s\\n" % e).encode())


builtins.waits_at_teardown = WaitsAtTeardown()
one_qubit = QuantumState.from_circuit(QuantumCircuit(1))
qargs = [0]
"""

MAIN = """
def work():
    prepare()
    call()
    os.write(out, b"the call returned\\n")


start(work)
if entered.wait(60):
    os.write(out, ("paused inside a call from " + ", ".join(callers) + "\\n").encode())
"""

# Every case writes these lines, with a case's own lines where it has any:
# the call was entered, the thread ended while the process still ran, and
# the process then exited with status 0.
EXPECTED = "paused inside a call from call\n{ending}finalized with 0 more thread(s)\n{after}"

CASES = [
    ("circuit-gate-qubit", """
        circuit = QuantumCircuit(1)
        def call():
            circuit.apply_h(PausingIndex())
     """, {}),
    # None of the ended call's cleanups ran: the state it borrowed exclusively
    # stays borrowed.
    ("state-gate-qubit", """
        def call():
            one_qubit.apply_cx(PausingIndex(), 0)
        builtins.waits_at_teardown.probe = lambda state=one_qubit: state.apply_x(0)
     """, {"after": "the probe raised: Already borrowed\n"}),
    ("circuit-size", """
        def call():
            QuantumCircuit(PausingIndex())
     """, {}),
    ("sample-shots", """
        def call():
            one_qubit.sample(qargs, PausingIndex(), 7)
     """, {}),
    ("sample-seed", """
        def call():
            one_qubit.sample(qargs, 5, PausingIndex())
     """, {}),
    ("measure-sequence-item", """
        def call():
            one_qubit.measure(PausingSequence())
     """, {}),
    # The reader of the sequence drops the last reference to an item it has
    # converted: __del__ runs from the module's own release of a reference.
    ("last-reference-dropped", """
        def call():
            one_qubit.measure(FreshItems())
     """, {}),
    # The reader refuses the item, and the call's cleanup drops the last
    # reference to it while that TypeError is on its way out of the call.
    ("cleanup-of-a-refused-argument", """
        def call():
            one_qubit.measure(FreshItems(DyingNonIndex))
     """, {}),
    # The result dict of sample is the first new object that the collector
    # counts, so the collection and the finalizer it calls run inside the call.
    ("collection-inside-a-call", """
        prepare = arm_collector
        def call():
            one_qubit.sample(qargs, 5, 7)
     """, {}),
    # A thread created outside Python by a C library, which joins it when it
    # is unloaded at the process's exit, after the interpreter has finalized.
    # The thread's end releases its thread-specific data, and the join returns.
    ("foreign-thread-joined-after-finalization", """
        worker = ctypes.CDLL(sys.argv[2])
        worker.start_worker.argtypes = [ctypes.c_void_p, ctypes.c_int]
        def start(work):
            callback = ctypes.CFUNCTYPE(None)(work)
            ctypes.pythonapi.Py_IncRef(ctypes.py_object(callback))  # the thread runs it past the interpreter's end
            assert worker.start_worker(ctypes.cast(callback, ctypes.c_void_p), out) == 0
        circuit = QuantumCircuit(1)
        def call():
            circuit.apply_h(PausingIndex())
     """, {"ending": "the worker's thread-specific data was released\n", "after": "joined\n"}),
]


def needs_worker(case_id):
    built = WORKER.exists() or not case_id.startswith("foreign-thread")
    return pytest.mark.skipif(not built, reason=f"the tests' native helper is not built: {WORKER}")


@pytest.mark.parametrize("source, lines", [pytest.param(source, lines, id=case_id, marks=needs_worker(case_id))
                                           for case_id, source, lines in CASES])
def test_a_thread_inside_a_call_at_exit_ends_and_the_exit_is_normal(tmp_path, source, lines):
    path = tmp_path / "out"
    try:
        done = subprocess.run([sys.executable, "-c", CHILD + textwrap.dedent(source) + MAIN, str(path), str(WORKER)],
                              capture_output=True, text=True, timeout=TIME_LIMIT)
    except subprocess.TimeoutExpired:
        pytest.fail(f"the child did not exit within {TIME_LIMIT} s; it wrote: {path.read_text()!r}")
    assert done.returncode == 0, f"exit status {done.returncode}: {done.stderr}"
    assert done.stderr == ""
    assert path.read_text() == EXPECTED.format(ending=lines.get("ending", ""), after=lines.get("after", ""))
