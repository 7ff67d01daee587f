"""Huge shot counts and huge qubit counts through the Python API: counts that
still add up, and clear exceptions instead of a killed process, after which
the objects involved stay usable; and every call on a thread with a small
stack."""

import ast
import inspect
import math
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import dense
from conftest import trigger_internal_failure
from vostrel import QuantumCircuit, QuantumState

TAN2 = math.tan(math.pi / 8) ** 2  # |<1|HTH|0>|^2 / |<0|HTH|0>|^2


def rare_state(k):
    """Qubit 0 of k copies of HTH|0>, post-selected on all copies being equal:
    a|0> + b|1> with |b/a|^2 = tan(pi/8)^(2k), so qubit 0 is 1 with
    probability tan^2(pi/8)^k / (1 + tan^2(pi/8)^k) (k = 13: 1.1e-10)."""
    circuit = QuantumCircuit(k)
    for q in range(k):
        circuit.apply_h(q)
        circuit.apply_t(q)
        circuit.apply_h(q)
    for q in range(1, k):
        circuit.apply_cx(0, q)
    state = QuantumState.from_circuit(circuit)
    for q in range(1, k):
        state.project_normalized(q, False)
    return state


def test_rare_state_has_the_expected_probability():
    state = rare_state(13)
    one = state.to_statevector()[1]
    assert abs(one) ** 2 == pytest.approx(TAN2**13 / (1 + TAN2**13), rel=1e-9)


# shots, k, seed, count of outcome 1: with k = 12 the library draws the split
# of all shots at once, so each count follows from the reference stream's draw
# of binomial(shots, P) for the seed, P the split probability of qubit 0
# (the sampler of rand_distr 0.4.3 on the 12-round ChaCha generator).
# The counts do not move with the last bits of P (they would only if a uniform
# fell within about 1e-7 of a threshold of the search).
RARE = [
    (10**10, 12, 1, 7), (10**10, 12, 2, 4), (10**10, 12, 3, 8), (10**10, 12, 4, 15),
    (2**40, 12, 1, 716), (2**40, 12, 2, 689), (2**40, 12, 3, 722),
]


def check_rare_sample(state, k, shots, seed):
    """Samples qubit 0 and every qubit; returns the count of outcome 1."""
    counts = state.sample([0], shots, seed)
    assert sum(counts.values()) == shots and set(counts) <= {"0", "1"}
    assert state.sample([0], shots, seed) == counts
    # Every requested qubit: the other ones are 0 for sure, so the outcomes stay two.
    many = state.sample(list(range(k)), shots, seed)
    assert sum(many.values()) == shots and set(many) <= {"0" * k, "1" + "0" * (k - 1)}
    return counts.get("1", 0)


@pytest.mark.parametrize("shots,k,seed,ones", RARE)
def test_huge_shot_counts_on_a_rare_outcome(shots, k, seed, ones):
    state = rare_state(k)
    assert check_rare_sample(state, k, shots, seed) == ones
    assert state.sample([0], shots, seed) == ({"0": shots - ones, "1": ones} if ones else {"0": shots})


def test_huge_shot_counts_where_the_reference_sampler_stops():
    """With k = 13 the split of 10^10 shots (p1 = 1.1165e-10, mean 1.12) lies
    where the library's sampler cannot set up its method; the count is drawn
    by inversion instead.  Over seeds 1..5 the total is Poisson with mean 5.6:
    between 1 and 16 but for a chance of 0.4%, and no seed gives more than 10
    (chance 1e-8)."""
    state = rare_state(13)
    ones = [check_rare_sample(state, 13, 10**10, seed) for seed in range(1, 6)]
    assert all(count <= 10 for count in ones), ones
    assert 1 <= sum(ones) <= 16, ones


# seed, count of outcome "00": the reference stream's draw of binomial(2^40, 0.5).
@pytest.mark.parametrize("seed,zeros", [(1, 549755829498), (2, 549755249381), (3, 549755923502)])
def test_huge_shot_counts_on_an_even_split(seed, zeros):
    circuit = QuantumCircuit(2)
    circuit.apply_h(0)
    circuit.apply_t(0)
    circuit.apply_cx(0, 1)
    counts = QuantumState.from_circuit(circuit).sample([0, 1], 2**40, seed)
    assert counts == {"00": zeros, "11": 2**40 - zeros}


def huge_t_circuit():
    """2000 qubits and 60 T gates: about 1.9e7 terms of 2060-qubit forms in
    compilation, tens of TiB."""
    circuit = QuantumCircuit(2000)
    for q in range(60):
        circuit.apply_h(q)
        circuit.apply_t(q)
    return circuit


@pytest.mark.parametrize("make,qubits", [(lambda: QuantumCircuit(10**7), "10000000 qubits"),
                                         (huge_t_circuit, "2000 qubits with 60 T-type gates")],
                         ids=["ten-million-qubits", "t-heavy"])
def test_compiling_forms_beyond_memory_is_refused(make, qubits):
    panic_type = type(trigger_internal_failure())
    circuit = make()
    gates_before = circuit.num_gates
    with pytest.raises(panic_type) as info:
        QuantumState.from_circuit(circuit)
    assert f"Cannot compile a circuit of {qubits}" in str(info.value)
    # The circuit is still usable, and so is the module.
    circuit.apply_x(0)
    assert circuit.num_gates == gates_before + 1
    assert QuantumState.from_circuit(QuantumCircuit(3)).num_qubits == 3


def test_random_clifford_beyond_memory_is_refused():
    panic_type = type(trigger_internal_failure())
    with pytest.raises(panic_type) as info:
        QuantumCircuit.random_clifford(10**7, seed=1)
    assert "Cannot draw a random Clifford circuit of 10000000 qubits" in str(info.value)
    assert QuantumCircuit.random_clifford(3, seed=1).num_qubits == 3


# AddressSanitizer's allocator reserves its own address space and stops the
# process when an allocation fails, so these runs need an unsanitized build.
needs_plain_allocator = pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                                           reason="address-space limits under AddressSanitizer")


CHILD_PRELUDE = """\
import ctypes
import resource
import threading
import vostrel
from vostrel import QuantumCircuit, QuantumState

def status_bytes(key):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(key + ":"):
                return int(line.split()[1]) * 1024

def vm_size():
    return status_bytes("VmSize")

def limit(kind, soft):
    resource.setrlimit(kind, (soft, resource.RLIM_INFINITY))

def outcome(call):
    \"\"\"('returned', what `call` returned) or ('raised', 'ExceptionName: text').\"\"\"
    try:
        return "returned", call()
    except BaseException as e:
        return "raised", f"{type(e).__name__}: {e}"

def raises(call):
    \"\"\"What `call` raised, as 'ExceptionName: text', or 'returned'.\"\"\"
    kind, what = outcome(call)
    return what if kind == "raised" else kind

def on_new_thread(run, stack_bytes=0):
    \"\"\"run() on a new thread whose stack has `stack_bytes` (0: the default size).\"\"\"
    out = []
    thread = threading.Thread(target=lambda: out.append(run()))
    threading.stack_size(stack_bytes)  # read when the thread starts
    thread.start()
    threading.stack_size(0)
    thread.join()
    return out[0]

def in_new_thread(call):
    \"\"\"raises(call) on a new thread.\"\"\"
    return on_new_thread(lambda: raises(call))

def trigger_panic():
    QuantumCircuit.random_clifford(1, type("int", (), {"to_bytes": lambda *a: bytes(31)})())
"""


def run_child(body):
    """Runs the prelude and `body` in a fresh interpreter that must exit
    normally, and returns what it printed."""
    done = subprocess.run([sys.executable, "-c", CHILD_PRELUDE + textwrap.dedent(body)], capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, f"exit status {done.returncode}: {done.stderr}"
    return done.stdout.splitlines()


def run_limited(body, headroom_mib):
    """Runs `body` in a fresh interpreter whose address space is limited to
    what it has mapped after importing vostrel plus `headroom_mib` MiB, and
    returns what it printed."""
    return run_child(f"""
try:
    trigger_panic()
except BaseException as e:
    panic_type = type(e)
limit(resource.RLIMIT_AS, vm_size() + {headroom_mib} * 2**20)
""" + textwrap.dedent(body))


@needs_plain_allocator
def test_statevector_beyond_available_memory_is_a_memory_error():
    out = run_limited("""
        circuit = QuantumCircuit(28)
        for q in range(28):
            circuit.apply_h(q)
        big = QuantumState.from_circuit(circuit)
        try:
            big.to_statevector()
        except MemoryError as e:
            print("28:", e)
        # 2^22 amplitudes: about 235 MB for the array and the list, more than the limit leaves.
        small = QuantumState.from_circuit(QuantumCircuit(22))
        small.apply_h(21)
        try:
            small.to_statevector()
        except MemoryError as e:
            print("22:", e)
        # Both states are still usable.
        print(big.norm(), big.sample([0, 27], 8, 1) == big.sample([0, 27], 8, 1), str(big))
        small.apply_h(21)
        for q in range(21, 9, -1):
            small.discard(q)
        vector = small.to_statevector()
        print(len(vector), vector[0])
    """, headroom_mib=128)
    assert out[0].startswith("28: Not enough memory for the state vector of 28 qubits: about 15032385536 bytes needed")
    assert out[1].startswith("22: Not enough memory for the state vector of 22 qubits: about 234881024 bytes needed")
    assert out[2] == "1.0 True QuantumState(num_qubits=28, stabilizer_rank=1)"
    assert out[3] == "1024 (1+0j)"


@needs_plain_allocator
def test_forms_beyond_the_address_space_limit_are_refused_before_allocation():
    # 10^5 qubits need about 3.75 GB of forms: more than the address-space
    # limit leaves, so the compilation is refused before anything is allocated.
    out = run_limited("""
        circuit = QuantumCircuit(100_000)
        try:
            QuantumState.from_circuit(circuit)
        except BaseException as e:
            print(type(e) is panic_type, e)
        circuit.apply_h(0)
        print(circuit.num_gates, QuantumState.from_circuit(QuantumCircuit(2)))
    """, headroom_mib=256)
    assert out[0].startswith("True Cannot compile a circuit of 100000 qubits with 0 T-type gates")
    assert out[1:] == ["1 QuantumState(num_qubits=2, stabilizer_rank=1)"]


# Running out of memory where no check foresaw it.  A data-segment limit
# (RLIMIT_DATA) makes allocations fail that the memory checks, which read the
# address-space limit, cgroup and MemAvailable, let through; the address-space
# limit with a ballast is the case of a process that has already used most
# of its limit.  Each call runs as the first C++ exception of its thread: on
# the main thread of a fresh interpreter, or on a new thread after the main
# thread has raised before.  It must raise, and the interpreter and the state
# must go on.
STATEVECTOR_22 = "MemoryError: Not enough memory for the state vector of 22 qubits: about 234881024 bytes needed, "
EXHAUSTION = [
    # 2^22 amplitudes: the simulator's array of 64 MiB fails, or (with room
    # for it) the list's complex objects run out half way.
    ("data-array", "limit(resource.RLIMIT_DATA, status_bytes('VmData') + 40 * 2**20)", "state.to_statevector",
     STATEVECTOR_22),
    ("data-list", "limit(resource.RLIMIT_DATA, status_bytes('VmData') + 150 * 2**20)", "state.to_statevector",
     STATEVECTOR_22),
    # Refused by the check: what the ballast maps counts against the limit.
    ("address-space-ballast", "ballast = bytearray(270_000_000); limit(resource.RLIMIT_AS, 500_000_000)",
     "state.to_statevector", STATEVECTOR_22),
    # About 160 MB of gates for a draw of 3000 qubits, in the engine.
    ("data-engine", "limit(resource.RLIMIT_DATA, status_bytes('VmData') + 40 * 2**20)",
     "lambda: QuantumCircuit.random_clifford(3000, seed=1)", "PanicException: memory allocation failed"),
]


@needs_plain_allocator
@pytest.mark.parametrize("thread", ["main-thread", "new-thread"])
@pytest.mark.parametrize("constrain,call,expected", [case[1:] for case in EXHAUSTION],
                         ids=[case[0] for case in EXHAUSTION])
def test_running_out_of_memory_raises_and_the_interpreter_goes_on(constrain, call, expected, thread):
    out = run_child(f"""
        circuit = QuantumCircuit(22)
        for q in range(22):
            circuit.apply_h(q)
        state = QuantumState.from_circuit(circuit)
        if {thread == "new-thread"}:
            print(raises(trigger_panic).split(":")[0])
        resident_before = status_bytes("VmRSS")
        {constrain}
        print({"in_new_thread" if thread == "new-thread" else "raises"}({call}))
        ballast = None
        limit(resource.RLIMIT_DATA, resource.RLIM_INFINITY)
        limit(resource.RLIMIT_AS, resource.RLIM_INFINITY)
        # What was built before the failure has been released.  The C
        # library's allocator (PYTHONMALLOC=malloc) keeps freed memory in its
        # heap until asked to give back the pages.
        ctypes.CDLL(None).malloc_trim(0)
        print(status_bytes("VmRSS") - resident_before < 32 * 2**20)
        vector = state.to_statevector()
        print(state.norm(), len(vector), vector[0] == vector[-1] == 2**-11)
    """)
    if thread == "new-thread":
        assert out.pop(0) == "PanicException"
    assert out[0].startswith(expected)
    assert out[1:] == ["True", "1.0 4194304 True"]


@needs_plain_allocator
def test_memory_in_use_counts_against_the_address_space_limit():
    """With a 2e9-byte address-space limit and a 1.2e9-byte ballast, less than
    0.8e9 bytes are left, and a form of about 1e9 bytes that fits without the
    ballast is refused with it."""
    out = run_child("""
        import re
        n = 51640  # one CH form of about 1.0e9 bytes
        limit(resource.RLIMIT_AS, 2_000_000_000)
        print(QuantumState.from_circuit(QuantumCircuit(n)).num_qubits)
        ballast = bytearray(1_200_000_000)
        for call in (lambda: QuantumCircuit.random_clifford(12000, seed=1),
                     lambda: QuantumState.from_circuit(QuantumCircuit(n))):
            text = raises(call)
            print(text.split(":")[0], float(re.search(r"more than the (\\S+) bytes of memory available", text)[1]))
        print(QuantumState.from_circuit(QuantumCircuit(3)).num_qubits)
    """)
    assert out[0] == "51640"
    for line, what in zip(out[1:3], ["random_clifford", "from_circuit"]):
        kind, available = line.split()
        assert kind == "PanicException", what
        assert 0.5e9 < float(available) <= 2e9 - 1.2e9, what
    assert out[3] == "3"


def t_heavy_circuit(n, t):
    """t rounds of H and T on the qubits in turn (on qubit 0 when n is 0:
    circuits do not check indices)."""
    circuit = QuantumCircuit(n)
    for i in range(t):
        circuit.apply_h(i % max(n, 1))
        circuit.apply_t(i % max(n, 1))
    return circuit


# 7 qubits and 70 T gates: about 2.6e8 terms, far beyond any machine's memory.
# Every error the compilation would meet with unlimited memory comes first.
COMPILE_ERRORS = [
    ("equal-indices", 7, lambda c: c.apply_cx(2, 2),
     "Two-qubit gate requires two different qubit indices, but got the same: 2."),
    ("beyond-the-ancillas", 7, lambda c: c.apply_h(77), "Qubit index 77 is out of bounds for 77 qubits."),
    ("on-an-ancilla", 7, lambda c: c.apply_cz(1, 9), "Qubit index 9 is out of bounds for 7 qubits."),
    ("ccx", 7, lambda c: c.apply_ccx(0, 1, 2), "Gate CCX is not supported."),
    ("no-qubits", 0, lambda c: None, "Number of qubits must be greater than zero, got 0."),
]


def test_counts_past_a_machine_word_are_shown_exactly(panic_type):
    # 2^64 - 1 data qubits and two ancillas: the working forms would have
    # 2^64 + 1 qubits, and every data index stays in range.
    circuit = QuantumCircuit(2**64 - 1)
    circuit.apply_t(0)
    circuit.apply_cx(2**64 - 2, 5)
    circuit.apply_tdg(2**64 - 2)
    with pytest.raises(panic_type) as info:
        QuantumState.from_circuit(circuit)
    assert str(info.value).startswith(
        "Cannot compile a circuit of 18446744073709551615 qubits with 2 T-type gates "
        "(2 terms, CH forms of up to 18446744073709551617 qubits): it needs about ")
    # An index at the top of the machine word is past the data qubits only.
    circuit.apply_h(2**64 - 1)
    with pytest.raises(ValueError) as info:
        QuantumState.from_circuit(circuit)
    assert str(info.value) == "Qubit index 18446744073709551615 is out of bounds for 18446744073709551615 qubits."


@pytest.mark.parametrize("n,add,message", [case[1:] for case in COMPILE_ERRORS],
                         ids=[case[0] for case in COMPILE_ERRORS])
def test_compile_errors_come_before_the_memory_refusal(n, add, message, panic_type):
    circuit = t_heavy_circuit(n, 70)
    add(circuit)
    with pytest.raises(ValueError) as info:
        QuantumState.from_circuit(circuit)
    assert str(info.value) == message
    # Without the faulty gate the memory is what refuses it.
    with pytest.raises(panic_type, match="^Cannot compile a circuit of 7 qubits with 70 T-type gates"):
        QuantumState.from_circuit(t_heavy_circuit(7, 70))


@needs_plain_allocator
def test_compilation_beyond_a_limit_is_refused_before_it_starts():
    """56 T gates on 7 qubits hold about 1.3e10 bytes at the compilation's
    peak (6.4e6 terms): under a 10 GiB limit they are refused at once, not
    after minutes of work."""
    out = run_child("""
        limit(resource.RLIMIT_AS, 10 * 2**30)
        circuit = QuantumCircuit(7)
        for i in range(56):
            circuit.apply_h(i % 7)
            circuit.apply_t(i % 7)
        print(raises(lambda: QuantumState.from_circuit(circuit)))
    """)
    assert out[0].startswith("PanicException: Cannot compile a circuit of 7 qubits with 56 T-type gates "
                             "(6.37729e+06 terms, CH forms of up to 63 qubits): it needs about ")


# ---------------------------------------------------------------- small thread stacks

# Every public call runs on a new thread with a small stack, in a fresh
# interpreter, and then again on the main thread: the process must not die,
# and both runs must give the same result, which is checked against the dense
# simulation or known values where they are simple.  Each case's source
# defines call(directory), whose result is a literal.
STACK_SIZES = [32 * 1024, 128 * 1024]

# A 3-qubit Clifford+T circuit; qubit 1 is 0 and 1 with non-zero probability.
GATES = [("h", [0]), ("t", [0]), ("h", [1]), ("cx", [1, 2]), ("tdg", [2]), ("h", [2]), ("t", [2]), ("s", [0]),
         ("cz", [0, 1]), ("sqrt_x", [1]), ("swap", [0, 2]), ("sqrt_xdg", [0]), ("y", [1])]
# Every Clifford kind a state takes, applied by name, as gate objects and as a list.
CLIFFORDS = [(name, [i % 3]) for i, name in enumerate(dense.CLIFFORD_1)] + [("cx", [0, 2]), ("cz", [1, 2]),
                                                                          ("swap", [0, 1])]
QASM = dense.qasm_text(3, GATES)
BAD_QASM = "OPENQASM 2.0;\nqreg q[1];\nfoo q[0];"
PAULIS = ["XYZ", "ZIY", "IXI", "YYX", "III"]
DRAWS = [(4, 7), (70, 1), (3, bytes(range(32)))]  # qubits and seed of random Clifford circuits

STACK_PRELUDE = f"""
import pathlib
from vostrel import PauliString, QuantumGate
GATES = {GATES!r}
CLIFFORDS = {CLIFFORDS!r}
QASM = {QASM!r}
BAD_QASM = {BAD_QASM!r}
PAULIS = {PAULIS!r}
DRAWS = {DRAWS!r}

def t_state():
    return QuantumState.from_circuit(build_circuit(3, GATES))

def all_h_state(n):
    return QuantumState.from_circuit(build_circuit(n, [("h", [q]) for q in range(n)]))
""" + inspect.getsource(dense.build_circuit)


def t_vector():
    return dense.simulate(3, GATES)


def close_to(want):
    return lambda got: np.allclose(got, want, atol=1e-10, rtol=0)


def counts_of(width, shots):
    """A check of sampled counts: `shots` in all, on keys of `width` bits."""
    return lambda counts: (sum(counts.values()) == shots
                           and all(len(key) == width and set(key) <= {"0", "1"} for key in counts))


def projected(q, outcome, normalized):
    branch = dense.project(t_vector(), q, outcome)
    return branch / np.linalg.norm(branch) if normalized else branch


def collapsed(qubits, outcomes):
    """The dense vector after measuring `qubits` with `outcomes`."""
    vec = t_vector()
    for q, outcome in zip(qubits, outcomes):
        vec = dense.project(vec, q, outcome)
    return vec / np.linalg.norm(vec)


CIRCUIT_TEXT = str(dense.build_circuit(3, GATES))
PARSE_ERROR = "QASM parsing error: Unrecognized or malformed line: foo q[0];"

# (id, source defining call(directory), check of its result)
STACK_CASES = [
    ("to-qasm", """
        def call(directory):
            circuit = build_circuit(3, GATES)
            circuit.to_qasm_file(str(directory / "written.qasm"), "q")
            return circuit.to_qasm_str("q"), (directory / "written.qasm").read_text()
     """, lambda got: got == (QASM.rstrip("\n"),) * 2),
    ("from-qasm-str", """
        def call(directory):
            return str(QuantumCircuit.from_qasm_str(QASM)), outcome(lambda: QuantumCircuit.from_qasm_str(BAD_QASM))
     """, lambda got: got == (CIRCUIT_TEXT, ("raised", "ValueError: Failed to parse QASM string: " + PARSE_ERROR))),
    ("from-qasm-file", """
        def call(directory):
            (directory / "c.qasm").write_text(QASM)
            (directory / "bad.qasm").write_text(BAD_QASM)
            return (str(QuantumCircuit.from_qasm_file(str(directory / "c.qasm"))),
                    outcome(lambda: QuantumCircuit.from_qasm_file(str(directory / "bad.qasm"))),
                    outcome(lambda: QuantumCircuit.from_qasm_file(str(directory / "missing.qasm"))))
     """, lambda got: got[:2] == (CIRCUIT_TEXT, ("raised", "FileNotFoundError: Failed to read QASM file: " + PARSE_ERROR))
        and got[2][1].endswith("missing.qasm': No such file or directory (os error 2)")),
    ("pauli-string", """
        def call(directory):
            return [(str(p), repr(p), p.is_identity)
                    for p in map(PauliString.from_str, ["XYZ", "x0   z3", " IXI\\n", "", "y18446744073709551615"])]
     """, lambda got: got == [("XYZ", "PauliString('XYZ')", False), ("X0 Z3", "PauliString('X0 Z3')", False),
                              ("IXI", "PauliString('IXI')", False), ("I", "PauliString('I')", True),
                              ("Y18446744073709551615", "PauliString('Y18446744073709551615')", False)]),
    ("random-clifford", """
        def call(directory):
            return [str(QuantumCircuit.random_clifford(n, seed)) for n, seed in DRAWS]
     """, lambda got: got == [str(QuantumCircuit.random_clifford(n, seed)) for n, seed in DRAWS]),
    ("circuit-building", """
        def call(directory):
            circuit = build_circuit(3, GATES)
            circuit.apply_gate("cnot", [2, 0])
            circuit.apply_ccx(0, 1, 2)
            circuit.append(build_circuit(2, [("h", [0]), ("x", [1])]))
            joined = circuit.tensor(build_circuit(1, [("t", [0])]))
            return str(joined), [(g.name, g.qubits, g.is_clifford(), g.is_t_type()) for g in joined.gates[-3:]]
     """, lambda got: got == (CIRCUIT_TEXT.replace("(num_qubits=3)", "(num_qubits=4)")[:-1]
                              + ", CX(2, 0), CCX(0, 1, 2), H(0), X(1), T(3)]",
                              [("H", [0], True, False), ("X", [1], True, False), ("T", [3], False, True)])),
    ("compile", """
        def call(directory):
            t_heavy = QuantumCircuit(6)
            for i in range(14):
                t_heavy.apply_h(i % 6)
                t_heavy.apply_t(i % 6)
            wide = build_circuit(130, [("h", [0]), ("t", [0]), ("cx", [0, 129]), ("h", [70]), ("tdg", [70])])
            states = [QuantumState.from_circuit(c) for c in (build_circuit(3, GATES), t_heavy, wide)]
            return [(state.num_qubits, state.stabilizer_rank) for state in states]
     """, lambda got: [n for n, _ in got] == [3, 6, 130] and all(rank > 1 for _, rank in got)),
    ("gates", """
        def call(directory):
            state = t_state()
            for name, qubits in CLIFFORDS:
                getattr(state, "apply_" + name)(*qubits)
            for name, qubits in CLIFFORDS:
                state.apply_gate(getattr(QuantumGate, name)(*qubits))
            state.apply_gates([getattr(QuantumGate, name)(*qubits) for name, qubits in CLIFFORDS])
            return state.to_statevector()
     """, lambda got: close_to(dense.simulate(3, CLIFFORDS * 3, t_vector()))(got)),
    ("measure", """
        def call(directory):
            state, wide = t_state(), all_h_state(130)
            return state.measure([1, 0, 2], seed=1), state.to_statevector(), wide.measure([0, 64, 129], 1)
     """, lambda got: close_to(collapsed([1, 0, 2], got[0]))(got[1]) and len(got[2]) == 3
        and all(type(outcome) is bool for outcome in got[2])),
    ("measure-all", """
        def call(directory):
            state = t_state()
            return state.measure_all(3), state.to_statevector()
     """, lambda got: close_to(collapsed([0, 1, 2], got[0]))(got[1])),
    ("sample-1-qubit", """
        def call(directory):
            return t_state().sample([1], 1000, seed=1)
     """, counts_of(1, 1000)),
    ("sample-20-qubits", """
        def call(directory):
            state = all_h_state(20)
            state.apply_cx(0, 19)
            return state.sample(range(20), 100, seed=1)
     """, counts_of(20, 100)),
    ("sample-128-qubits", """
        def call(directory):
            return all_h_state(130).sample(range(128), 4, seed=1)
     """, counts_of(128, 4)),
    ("project-normalized", """
        def call(directory):
            state = t_state()
            state.project_normalized(1, True)
            return state.to_statevector()
     """, close_to(projected(1, True, normalized=True))),
    ("project-unnormalized", """
        def call(directory):
            state = t_state()
            state.project_unnormalized(1, True)
            return state.to_statevector()
     """, close_to(projected(1, True, normalized=False))),
    ("discard", """
        def call(directory):
            state = t_state()
            state.project_normalized(1, False)  # qubit 1 is then 0 and can go
            state.discard(1)
            return state.num_qubits, state.to_statevector()
     """, lambda got: got[0] == 2 and close_to(dense.branches(projected(1, False, normalized=True), 1)[0])(got[1])),
    ("norm", """
        def call(directory):
            state = t_state()
            state.project_unnormalized(1, True)
            return t_state().norm(), state.norm()
     """, close_to([1, np.linalg.norm(projected(1, True, normalized=False))])),
    ("inner-product", """
        def call(directory):
            other = t_state()
            other.apply_gates([getattr(QuantumGate, name)(*qubits) for name, qubits in CLIFFORDS])
            return t_state().inner_product(other)
     """, close_to(np.vdot(t_vector(), dense.simulate(3, CLIFFORDS, t_vector())))),
    ("exp-value", """
        def call(directory):
            state = t_state()
            return [state.exp_value(PauliString.from_str(text)) for text in PAULIS]
     """, close_to([dense.expectation(t_vector(), text) for text in PAULIS])),
    ("to-statevector", """
        def call(directory):
            return t_state().to_statevector()
     """, close_to(t_vector())),
    ("errors", """
        def call(directory):
            state = QuantumState.from_circuit(QuantumCircuit(2))
            named_int = type("int", (), {"to_bytes": lambda self, length, order: bytes(31)})
            return [outcome(failing) for failing in [
                lambda: PauliString.from_str("X Y"), lambda: state.project_normalized(0, True),
                lambda: state.measure([0, 0]), lambda: QuantumGate.cx(1), lambda: state.apply_h(-1),
                lambda: QuantumCircuit.random_clifford(1, named_int())]]
     """, lambda got: got == [
        ("raised", "ValueError: Invalid Pauli string format: Pauli string parsing error: "
                   "invalid character ' ' at position 1 in dense PauliString"),
        ("raised", "ValueError: Impossible projection on qubit 0: cannot project determined state |0> onto |1>."),
        ("raised", "ValueError: Duplicate qubit index found: 0."),
        ("raised", "TypeError: QuantumGate.cx() missing 1 required positional argument: 'target'"),
        ("raised", "OverflowError: can't convert negative int to unsigned"),
        ("raised", "PanicException: source slice length (31) does not match destination slice length (32)")]),
]


@pytest.mark.parametrize("stack_bytes", STACK_SIZES, ids=[f"{size // 1024}KiB" for size in STACK_SIZES])
@pytest.mark.parametrize("source,check", [case[1:] for case in STACK_CASES], ids=[case[0] for case in STACK_CASES])
def test_every_call_runs_on_a_thread_with_a_small_stack(tmp_path, source, check, stack_bytes):
    out = run_child(STACK_PRELUDE + textwrap.dedent(source) + f"""
directory = pathlib.Path({str(tmp_path)!r})
on_thread = on_new_thread(lambda: outcome(lambda: call(directory)), {stack_bytes})
print(repr((on_thread, outcome(lambda: call(directory)))))
""")
    on_thread, on_main = ast.literal_eval(out[-1])
    assert on_thread == on_main
    kind, result = on_thread
    assert kind == "returned", result
    assert check(result), result
