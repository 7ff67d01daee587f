"""Compiles an OpenQASM 2.0 file with Clifford and T gates and samples it."""

import pathlib
import sys

import vostrel

path = sys.argv[1] if len(sys.argv) > 1 else str(pathlib.Path(__file__).with_name("t_circuit.qasm"))
circuit = vostrel.QuantumCircuit.from_qasm_file(path)
state = vostrel.QuantumState.from_circuit(circuit)
print(circuit)
print(state)
qubits = list(range(state.num_qubits))
counts = state.sample(qubits, 10_000, seed=2026)
print(f"10000 shots on qubits {qubits} (qubit 0 leftmost):")
for outcome, count in sorted(counts.items()):
    print(f"  {outcome}  {count}")
print("<Z0 Z1> =", round(state.exp_value(vostrel.PauliString.from_str("Z0 Z1")), 6))
