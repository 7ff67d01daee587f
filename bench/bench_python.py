"""Timings of the end-to-end road through the Python module: OpenQASM text to
circuit (from_qasm_str), circuit to state (from_circuit), sampling with 1,
1000 and 10^6 shots, and the dense state vector of 20 qubits.

    PYTHONPATH=<build>/python /usr/bin/python3 bench/bench_python.py [--quick]

Prints the median and the best of several runs of each step, in milliseconds.
"""

import random
import statistics
import sys
import time

import vostrel

QUICK = "--quick" in sys.argv


def qasm(n, gates):
    lines = ["OPENQASM 2.0;", 'include "qelib1.inc";', f"qreg q[{n}];"]
    lines += [f"{name} {', '.join(f'q[{q}]' for q in qubits)};" for name, qubits in gates]
    return "\n".join(lines) + "\n"


def random_circuit(n, clifford_gates, t_gates, seed):
    """Random Clifford gates with `t_gates` T/Tdg gates spread among them."""
    rng = random.Random(seed)
    gates = []
    for _ in range(clifford_gates):
        if rng.random() < 0.4:
            gates.append((rng.choice(["cx", "cz", "swap"]), rng.sample(range(n), 2)))
        else:
            gates.append((rng.choice(["h", "s", "sdg", "x", "y", "z", "sx", "sxdg"]), [rng.randrange(n)]))
    for _ in range(t_gates):
        gates.insert(rng.randrange(len(gates) + 1), (rng.choice(["t", "tdg"]), [rng.randrange(n)]))
    return qasm(n, gates)


def ghz_with_t(n, t_gates):
    """A GHZ state with T gates on its first qubit: two outcomes only."""
    gates = [("h", [0])]
    gates += [("t", [0])] * t_gates
    gates += [("cx", [0, q]) for q in range(1, n)]
    return qasm(n, gates)


CIRCUITS = [
    ("clifford n=50 g=1000", random_circuit(50, 1000, 0, 1)),
    ("random n=20 g=200 t=8", random_circuit(20, 200, 8, 2)),
    ("random n=20 g=200 t=16", random_circuit(20, 200, 16, 3)),
    ("ghz n=30 t=8", ghz_with_t(30, 8)),
]


def timed(fn, repeat):
    times = []
    result = None
    for _ in range(repeat):
        start = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - start)
    return statistics.median(times) * 1e3, min(times) * 1e3, result


def row(label, fn, repeat):
    median, best, result = timed(fn, repeat)
    print(f"  {label:<34} median {median:10.3f} ms   best {best:10.3f} ms")
    return result


def main():
    repeat = 3 if QUICK else 7
    for name, text in CIRCUITS:
        print(name)
        circuit = row("from_qasm_str", lambda: vostrel.QuantumCircuit.from_qasm_str(text), repeat)
        state = row("from_circuit", lambda: vostrel.QuantumState.from_circuit(circuit), repeat)
        print(f"  ({state})")
        # Sampling visits every outcome prefix that receives shots: 10 qubits
        # bound the outcomes at 1024, so that 10^6 shots reach them all.
        qubits = list(range(10))
        for shots in (1, 1000, 10**6):
            counts = row(f"sample {len(qubits)} qubits, {shots} shots", lambda: state.sample(qubits, shots, 1), repeat)
            print(f"    {len(counts)} distinct outcomes")

    print("few outcomes: the cost of sample does not grow with the shot count")
    state = vostrel.QuantumState.from_circuit(vostrel.QuantumCircuit.from_qasm_str(ghz_with_t(30, 8)))
    for shots in (1, 10, 10**6, 10**12):
        row(f"ghz n=30 t=8, {shots} shots", lambda: state.sample(list(range(30)), shots, 2), repeat)

    print("dense state vector")
    for n, t in ((20, 0), (20, 4)):
        gates = [("h", [q]) for q in range(n)] + [("t", [q]) for q in range(t)]
        state = vostrel.QuantumState.from_circuit(vostrel.QuantumCircuit.from_qasm_str(qasm(n, gates)))
        vector = row(f"to_statevector n={n} rank={state.stabilizer_rank}", state.to_statevector, 3)
        assert len(vector) == 2**n


if __name__ == "__main__":
    main()
