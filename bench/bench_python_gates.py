"""Cost of one cheap gate call from Python: S, X, CX and CZ (and H for
comparison) on a state of stabilizer rank 1, built from a Clifford-only
circuit of 63 and of 1024 qubits.  The work on the state is a few word
operations, so the time is mostly the road through the binding frame.

    PYTHONPATH=<build>/python /usr/bin/python3 bench/bench_python_gates.py [--quick]

Each run calls a bound method many times in a tight loop; the median and the
best of several runs are printed in nanoseconds per call.
"""

import itertools
import random
import statistics
import sys
import time

import vostrel

QUICK = "--quick" in sys.argv
CALLS = 20_000 if QUICK else 200_000
RUNS = 3 if QUICK else 9


def clifford_state(n, gates, seed):
    """A rank-1 state from `gates` random Clifford gates on `n` qubits."""
    rng = random.Random(seed)
    circuit = vostrel.QuantumCircuit(n)
    for _ in range(gates):
        kind = rng.randrange(4)
        if kind == 0:
            circuit.apply_h(rng.randrange(n))
        elif kind == 1:
            circuit.apply_s(rng.randrange(n))
        else:
            a, b = rng.sample(range(n), 2)
            (circuit.apply_cx if kind == 2 else circuit.apply_cz)(a, b)
    state = vostrel.QuantumState.from_circuit(circuit)
    assert state.stabilizer_rank == 1
    return state


def ns_per_call(method, args):
    """Median and best of RUNS runs of CALLS calls, in ns per call."""
    times = []
    for _ in range(RUNS):
        if len(args) == 1:
            (a,) = args
            start = time.perf_counter_ns()
            for _ in itertools.repeat(None, CALLS):
                method(a)
            times.append(time.perf_counter_ns() - start)
        else:
            a, b = args
            start = time.perf_counter_ns()
            for _ in itertools.repeat(None, CALLS):
                method(a, b)
            times.append(time.perf_counter_ns() - start)
    return statistics.median(times) / CALLS, min(times) / CALLS


def main():
    for n in (63, 1024):
        state = clifford_state(n, 4 * n, n)
        print(f"rank-1 state, {n} qubits ({CALLS} calls, {RUNS} runs)")
        cases = [
            ("S", state.apply_s, (n // 3,)),
            ("X", state.apply_x, (n // 3,)),
            ("CX", state.apply_cx, (n // 3, n - 2)),
            ("CZ", state.apply_cz, (n // 3, n - 2)),
            ("H", state.apply_h, (n // 3,)),
        ]
        for name, method, args in cases:
            median, best = ns_per_call(method, args)
            print(f"  {name:<3} median {median:8.1f} ns   best {best:8.1f} ns")
        assert state.stabilizer_rank == 1


if __name__ == "__main__":
    main()
