"""A dense state-vector simulator, the independent reference of the state
tests: amplitudes of n qubits in a numpy vector, qubit r being bit r of the
basis index."""

import cmath
import math

import numpy as np

from vostrel import QuantumCircuit

_R = 1 / math.sqrt(2)
_W = cmath.exp(1j * math.pi / 4)

ONE_QUBIT = {
    "h": np.array([[_R, _R], [_R, -_R]], dtype=complex),
    "x": np.array([[0, 1], [1, 0]], dtype=complex),
    "y": np.array([[0, -1j], [1j, 0]], dtype=complex),
    "z": np.diag([1, -1]).astype(complex),
    "s": np.diag([1, 1j]),
    "sdg": np.diag([1, -1j]),
    "sqrt_x": 0.5 * np.array([[1 + 1j, 1 - 1j], [1 - 1j, 1 + 1j]]),
    "sqrt_xdg": 0.5 * np.array([[1 - 1j, 1 + 1j], [1 + 1j, 1 - 1j]]),
    "t": np.diag([1, _W]),
    "tdg": np.diag([1, _W.conjugate()]),
}
# Two-qubit gates on (first, second) as 4x4 matrices over |first second>.
TWO_QUBIT = {
    "cx": np.array([[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 0, 1], [0, 0, 1, 0]], dtype=complex),
    "cz": np.diag([1, 1, 1, -1]).astype(complex),
    "swap": np.array([[1, 0, 0, 0], [0, 0, 1, 0], [0, 1, 0, 0], [0, 0, 0, 1]], dtype=complex),
}
CLIFFORD_1 = ["h", "x", "y", "z", "s", "sdg", "sqrt_x", "sqrt_xdg"]
QASM_NAME = {"sqrt_x": "sx", "sqrt_xdg": "sxdg"}
PAULI = {"I": np.eye(2), "X": ONE_QUBIT["x"], "Y": ONE_QUBIT["y"], "Z": ONE_QUBIT["z"]}


def num_qubits_of(vec):
    return int(vec.size).bit_length() - 1


def apply(vec, name, qubits):
    """The vector after the gate `name` on `qubits`."""
    n = num_qubits_of(vec)
    tensor = vec.reshape([2] * n)
    axes = [n - 1 - q for q in qubits]  # C order: the highest qubit is axis 0
    if len(qubits) == 1:
        out = np.moveaxis(np.tensordot(ONE_QUBIT[name], tensor, axes=([1], axes)), 0, axes[0])
    else:
        u = TWO_QUBIT[name].reshape(2, 2, 2, 2)
        out = np.moveaxis(np.tensordot(u, tensor, axes=([2, 3], axes)), [0, 1], axes)
    return out.reshape(-1)


def simulate(n, gates, vec=None):
    if vec is None:
        vec = np.zeros(2**n, dtype=complex)
        vec[0] = 1
    for name, qubits in gates:
        vec = apply(vec, name, qubits)
    return vec


def branches(vec, q):
    """The two halves of the vector with qubit q fixed to 0 and to 1, each a
    vector on the other qubits (those above q move down by one)."""
    n = num_qubits_of(vec)
    t = vec.reshape(2 ** (n - 1 - q), 2, 2**q)
    return t[:, 0, :].reshape(-1), t[:, 1, :].reshape(-1)


def project(vec, q, outcome):
    """The unnormalised projection of qubit q onto `outcome`."""
    n = num_qubits_of(vec)
    t = vec.reshape(2 ** (n - 1 - q), 2, 2**q).copy()
    t[:, 0 if outcome else 1, :] = 0
    return t.reshape(-1)


def probability_zero(vec, q):
    zero, one = branches(vec, q)
    n0, n1 = np.vdot(zero, zero).real, np.vdot(one, one).real
    return n0 / (n0 + n1)


def pauli_matrix_apply(vec, text):
    """P|vec> for a dense Pauli text (last character = qubit 0)."""
    n = num_qubits_of(vec)
    out = vec
    for q, letter in enumerate(reversed(text)):
        if letter != "I":
            tensor = out.reshape([2] * n)
            out = np.moveaxis(np.tensordot(PAULI[letter], tensor, axes=([1], [n - 1 - q])), 0, n - 1 - q).reshape(-1)
    return out


def expectation(vec, text):
    return np.vdot(vec, pauli_matrix_apply(vec, text)).real


def random_gates(rng, n, count, t_share=0.2):
    """`count` gates on n qubits drawn by `rng` (random.Random): T and Tdg with
    probability t_share, two-qubit gates on distinct qubits, else one-qubit
    Clifford gates."""
    gates = []
    for _ in range(count):
        r = rng.random()
        if r < t_share:
            gates.append((rng.choice(["t", "tdg"]), [rng.randrange(n)]))
        elif n > 1 and r < 0.55:
            gates.append((rng.choice(sorted(TWO_QUBIT)), rng.sample(range(n), 2)))
        else:
            gates.append((rng.choice(CLIFFORD_1), [rng.randrange(n)]))
    return gates


def build_circuit(n, gates):
    circuit = QuantumCircuit(n)
    for name, qubits in gates:
        getattr(circuit, "apply_" + name)(*qubits)
    return circuit


def qasm_text(n, gates, reg="q"):
    """OpenQASM 2.0 text of the gate list, written independently of the module."""
    lines = ["OPENQASM 2.0;", 'include "qelib1.inc";', f"qreg {reg}[{n}];"]
    for name, qubits in gates:
        args = ", ".join(f"{reg}[{q}]" for q in qubits)
        lines.append(f"{QASM_NAME.get(name, name)} {args};")
    return "\n".join(lines) + "\n"


# Exact amplitudes, for telling a zero branch from a small one: each
# amplitude is an element of Z[w], w = e^(i*pi/4), as the integer coefficients
# (c0, c1, c2, c3) of 1, w, w^2, w^3 (w^4 = -1).  Every gate is taken times a
# positive factor (H times sqrt(2), the square roots of X times 2), so the
# vector is the true one times a positive number.

def _w(k):
    c = [0, 0, 0, 0]
    c[k % 4] = -1 if k % 8 >= 4 else 1
    return tuple(c)


_ZERO = (0, 0, 0, 0)


def _add(a, b):
    return tuple(x + y for x, y in zip(a, b))


def _mul(a, b):
    out = [0, 0, 0, 0]
    for i in range(4):
        for j in range(4):
            if i + j < 4:
                out[i + j] += a[i] * b[j]
            else:
                out[i + j - 4] -= a[i] * b[j]
    return tuple(out)


_P, _M = _add(_w(0), _w(2)), _add(_w(0), _w(6))  # 1 + i, 1 - i
EXACT_ONE_QUBIT = {
    "h": ((_w(0), _w(0)), (_w(0), _w(4))),
    "x": ((_ZERO, _w(0)), (_w(0), _ZERO)),
    "y": ((_ZERO, _w(6)), (_w(2), _ZERO)),
    "z": ((_w(0), _ZERO), (_ZERO, _w(4))),
    "s": ((_w(0), _ZERO), (_ZERO, _w(2))),
    "sdg": ((_w(0), _ZERO), (_ZERO, _w(6))),
    "sqrt_x": ((_P, _M), (_M, _P)),
    "sqrt_xdg": ((_M, _P), (_P, _M)),
    "t": ((_w(0), _ZERO), (_ZERO, _w(1))),
    "tdg": ((_w(0), _ZERO), (_ZERO, _w(7))),
}


def exact_simulate(n, gates):
    """The amplitudes of the gate list applied to |0...0>, exactly (up to one
    positive factor), as a list of 2^n elements of Z[w]."""
    vec = [_ZERO] * 2**n
    vec[0] = _w(0)
    for name, qubits in gates:
        if len(qubits) == 1:
            (m00, m01), (m10, m11) = EXACT_ONE_QUBIT[name]
            bit = 1 << qubits[0]
            for x in range(2**n):
                if not x & bit:
                    a0, a1 = vec[x], vec[x | bit]
                    vec[x] = _add(_mul(m00, a0), _mul(m01, a1))
                    vec[x | bit] = _add(_mul(m10, a0), _mul(m11, a1))
            continue
        a, b = (1 << q for q in qubits)
        out = list(vec)
        for x in range(2**n):
            if name == "cx":
                out[x ^ b if x & a else x] = vec[x]
            elif name == "cz":
                out[x] = _mul(_w(4), vec[x]) if x & a and x & b else vec[x]
            else:  # swap
                out[x ^ a ^ b if bool(x & a) != bool(x & b) else x] = vec[x]
        vec = out
    return vec


def exact_branch_is_zero(vec, q, outcome):
    """Whether the projection of qubit q onto `outcome` is the zero vector."""
    return all(a == _ZERO for x, a in enumerate(vec) if bool(x >> q & 1) == outcome)
