"""Huge shot counts and huge qubit counts through the Python API: counts that
still add up, and clear exceptions instead of a killed process, after which
the objects involved stay usable."""

import math
import os
import subprocess
import sys
import textwrap

import pytest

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

def raises(call):
    \"\"\"What `call` raised, as 'ExceptionName: text', or 'returned'.\"\"\"
    try:
        call()
    except BaseException as e:
        return f"{type(e).__name__}: {e}"
    return "returned"

def in_new_thread(call):
    \"\"\"raises(call) on a new thread.\"\"\"
    out = []
    thread = threading.Thread(target=lambda: out.append(raises(call)))
    thread.start()
    thread.join()
    return out[0]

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
        data_before = status_bytes("VmData")
        {constrain}
        print({"in_new_thread" if thread == "new-thread" else "raises"}({call}))
        ballast = None
        limit(resource.RLIMIT_DATA, resource.RLIM_INFINITY)
        limit(resource.RLIMIT_AS, resource.RLIM_INFINITY)
        # What was built before the failure has been released.
        print(status_bytes("VmData") - data_before < 32 * 2**20)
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
