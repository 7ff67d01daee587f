import inspect

import pytest

from vostrel import QuantumGate

# static method, indices, name, is_clifford, is_t_type
KINDS = [
    ("h", (0,), "H", True, False),
    ("x", (1,), "X", True, False),
    ("y", (2,), "Y", True, False),
    ("z", (3,), "Z", True, False),
    ("s", (4,), "S", True, False),
    ("sdg", (5,), "Sdg", True, False),
    ("sqrt_x", (6,), "SqrtX", True, False),
    ("sqrt_xdg", (7,), "SqrtXdg", True, False),
    ("cx", (8, 1), "CX", True, False),
    ("cz", (9, 2), "CZ", True, False),
    ("swap", (10, 3), "Swap", True, False),
    ("t", (11,), "T", False, True),
    ("tdg", (12,), "Tdg", False, True),
    ("ccx", (13, 7, 2), "CCX", False, False),
]

PARAMETERS = {1: ["target"], "cx": ["control", "target"], "cz": ["qarg1", "qarg2"], "swap": ["qarg1", "qarg2"],
              "ccx": ["control1", "control2", "target"]}


def parameters(method):
    return PARAMETERS.get(method, PARAMETERS[1])


@pytest.mark.parametrize("method,indices,name,clifford,t_type", KINDS, ids=[k[0] for k in KINDS])
def test_every_kind(method, indices, name, clifford, t_type):
    make = getattr(QuantumGate, method)
    gate = make(*indices)
    text = f"{name}({', '.join(map(str, indices))})"
    assert gate.name == name
    assert gate.qubits == list(indices)
    assert gate.is_clifford() is clifford
    assert gate.is_t_type() is t_type
    assert str(gate) == text
    assert repr(gate) == f"<QuantumGate: {text}>"
    # The same gate by keywords, given in reverse order.
    names = parameters(method)
    by_keyword = make(**dict(reversed(list(zip(names, indices)))))
    assert str(by_keyword) == text
    assert make.__doc__ is None
    assert make.__text_signature__ == f"({', '.join(names)})"
    assert list(inspect.signature(make).parameters) == names


def test_member_table():
    names = [n for n in vars(QuantumGate) if not n.startswith("__")]
    assert names == [k[0] for k in KINDS] + ["is_clifford", "is_t_type", "name", "qubits"]
    assert QuantumGate.is_clifford.__text_signature__ == "($self)"
    assert QuantumGate.is_t_type.__text_signature__ == "($self)"
    assert QuantumGate.name.__doc__ == "" and QuantumGate.qubits.__doc__ == ""
    assert vars(QuantumGate)["h"].__class__.__name__ == "staticmethod"


def test_indices_are_not_validated():
    assert str(QuantumGate.cx(3, 3)) == "CX(3, 3)"
    assert str(QuantumGate.ccx(1, 1, 1)) == "CCX(1, 1, 1)"
    assert QuantumGate.h(2**64 - 1).qubits == [2**64 - 1]
    assert str(QuantumGate.cz(5, 2)) == "CZ(5, 2)"
    assert str(QuantumGate.sqrt_xdg(4)) == "SqrtXdg(4)"


def test_gates_are_distinct_values():
    a, b = QuantumGate.cx(0, 1), QuantumGate.cx(0, 1)
    assert a is not b and a != b
    qubits = a.qubits
    qubits.append(9)
    assert a.qubits == [0, 1]
    assert a.qubits is not a.qubits


def test_is_clifford_takes_no_arguments():
    with pytest.raises(TypeError):
        QuantumGate.h(0).is_t_type(True)
