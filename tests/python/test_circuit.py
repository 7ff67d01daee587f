import inspect

import pytest

from vostrel import QuantumCircuit, QuantumGate


def gates_text(circuit):
    return [str(g) for g in circuit.gates]


def test_constructor_and_properties():
    empty = QuantumCircuit(0)
    assert str(empty) == "QuantumCircuit(num_qubits=0) []"
    assert (empty.num_qubits, empty.num_gates, empty.gates) == (0, 0, [])
    circuit = QuantumCircuit(num_qubits=2)
    circuit.apply_h(0)
    circuit.apply_cx(0, 1)
    assert str(circuit) == "QuantumCircuit(num_qubits=2) [H(0), CX(0, 1)]"
    assert (circuit.num_qubits, circuit.num_gates) == (2, 2)
    assert [type(g) for g in circuit.gates] == [QuantumGate, QuantumGate]
    assert QuantumCircuit(2**64 - 1).num_qubits == 2**64 - 1
    with pytest.raises(OverflowError):
        QuantumCircuit(-1)


def test_member_table_and_signatures():
    names = [n for n in vars(QuantumCircuit) if not n.startswith("__")]
    assert names == [
        "from_qasm_file", "from_qasm_str", "random_clifford", "to_qasm_str", "to_qasm_file", "append", "tensor",
        "apply_gate", "apply_h", "apply_x", "apply_y", "apply_z", "apply_s", "apply_sdg", "apply_sqrt_x",
        "apply_sqrt_xdg", "apply_t", "apply_tdg", "apply_cx", "apply_cz", "apply_swap", "apply_ccx",
        "num_qubits", "num_gates", "gates"]
    signatures = {
        "from_qasm_file": "(path)", "from_qasm_str": "(qasm)", "random_clifford": "(n, seed=None)",
        "to_qasm_str": "($self, reg_name)", "to_qasm_file": "($self, path, reg_name)", "append": "($self, other)",
        "tensor": "($self, other)", "apply_gate": "($self, gate_name, qubits)", "apply_h": "($self, target)",
        "apply_cx": "($self, control, target)", "apply_swap": "($self, qarg1, qarg2)",
        "apply_ccx": "($self, control1, control2, target)"}
    for name, text in signatures.items():
        member = getattr(QuantumCircuit, name)
        assert member.__text_signature__ == text
        assert member.__doc__ is None
    assert str(inspect.signature(QuantumCircuit.random_clifford)) == "(n, seed=None)"
    assert str(inspect.signature(QuantumCircuit)) == "(num_qubits)"
    assert QuantumCircuit.num_gates.__doc__ == ""


# method, arguments, text of the gate appended
TYPED = [
    ("apply_h", (7,), "H(7)"),
    ("apply_x", (1,), "X(1)"),
    ("apply_y", (1,), "Y(1)"),
    ("apply_z", (1,), "Z(1)"),
    ("apply_s", (1,), "S(1)"),
    ("apply_sdg", (1,), "Sdg(1)"),
    ("apply_sqrt_x", (1,), "SqrtX(1)"),
    ("apply_sqrt_xdg", (1,), "SqrtXdg(1)"),
    ("apply_t", (1,), "T(1)"),
    ("apply_tdg", (1,), "Tdg(1)"),
    ("apply_cx", (1, 1), "CX(1, 1)"),
    ("apply_cz", (5, 2), "CZ(5, 2)"),
    ("apply_swap", (0, 1), "Swap(0, 1)"),
    ("apply_ccx", (2, 0, 1), "CCX(2, 0, 1)"),
]


@pytest.mark.parametrize("method,args,text", TYPED, ids=[t[0] for t in TYPED])
def test_typed_appenders(method, args, text):
    circuit = QuantumCircuit(2)
    circuit.apply_x(0)
    assert getattr(circuit, method)(*args) is None
    assert gates_text(circuit) == ["X(0)", text]
    assert circuit.num_qubits == 2


# name as passed, qubits, text of the gate appended
NAMED = [
    ("h", [0], "H(0)"), ("H", (3,), "H(3)"), ("x", [1], "X(1)"), ("Y", [1], "Y(1)"), ("z", [1], "Z(1)"),
    ("S", [1], "S(1)"), ("SDG", [1], "Sdg(1)"), ("sqrtx", [1], "SqrtX(1)"), ("SqrtXdg", [2], "SqrtXdg(2)"),
    ("cx", (0, 1), "CX(0, 1)"), ("CNOT", [0, 1], "CX(0, 1)"), ("cNoT", [1, 0], "CX(1, 0)"),
    ("Cz", [4, 3], "CZ(4, 3)"), ("SWAP", [0, 1], "Swap(0, 1)"), ("t", [0], "T(0)"), ("TDG", [0], "Tdg(0)"),
]


@pytest.mark.parametrize("name,qubits,text", NAMED, ids=[n[0] for n in NAMED])
def test_apply_gate_by_name(name, qubits, text):
    circuit = QuantumCircuit(2)
    assert circuit.apply_gate(name, qubits) is None
    assert gates_text(circuit) == [text]


# name as passed, qubits, ValueError text
NAMED_REFUSED = [
    ("h", [], "H gate requires 1 qubit index."),
    ("h", [0, 1], "H gate requires 1 qubit index."),
    ("X", [], "X gate requires 1 qubit index."),
    ("y", [0, 1], "Y gate requires 1 qubit index."),
    ("z", [], "Z gate requires 1 qubit index."),
    ("s", [], "S gate requires 1 qubit index."),
    ("sdg", [1, 2], "Sdg gate requires 1 qubit index."),
    ("SQRTX", [], "SqrtX gate requires 1 qubit index."),
    ("sqrtxdg", [], "SqrtXdg gate requires 1 qubit index."),
    ("cx", [0], "CX gate requires 2 qubit indices (control, target)."),
    ("cnot", [0], "CX gate requires 2 qubit indices (control, target)."),
    ("cx", [0, 1, 2], "CX gate requires 2 qubit indices (control, target)."),
    ("cz", [0], "CZ gate requires 2 qubit indices."),
    ("swap", [0, 1, 2], "SWAP gate requires 2 qubit indices."),
    ("t", [], "T gate requires 1 qubit index."),
    ("tdg", [0, 0], "Tdg gate requires 1 qubit index."),
    ("ccx", [0, 1, 2], "Unknown gate name: 'ccx'"),
    ("CCX", [0, 1, 2], "Unknown gate name: 'CCX'"),
    ("sx", [0], "Unknown gate name: 'sx'"),
    ("sxdg", [0], "Unknown gate name: 'sxdg'"),
    ("sqrt_x", [0], "Unknown gate name: 'sqrt_x'"),
    ("Sqrt_Xdg", [0], "Unknown gate name: 'Sqrt_Xdg'"),
    (" h", [0], "Unknown gate name: ' h'"),
    ("h\n", [0], "Unknown gate name: 'h\n'"),
    ("", [0], "Unknown gate name: ''"),
    ("Hadamard", [], "Unknown gate name: 'Hadamard'"),
    # Full Unicode lower-casing maps no other letter onto these names.
    ("\u0130", [0], "Unknown gate name: '\u0130'"),
    ("\u212a", [0], "Unknown gate name: '\u212a'"),
    ("\uff28", [0], "Unknown gate name: '\uff28'"),
]


@pytest.mark.parametrize("name,qubits,message", NAMED_REFUSED, ids=[repr(n[0]) for n in NAMED_REFUSED])
def test_apply_gate_refusals_change_nothing(name, qubits, message):
    circuit = QuantumCircuit(2)
    circuit.apply_h(0)
    with pytest.raises(ValueError) as info:
        circuit.apply_gate(name, qubits)
    assert type(info.value) is ValueError
    assert str(info.value) == message
    assert gates_text(circuit) == ["H(0)"]


def test_append():
    circuit = QuantumCircuit(2)
    circuit.apply_h(0)
    other = QuantumCircuit(5)
    other.apply_cx(3, 4)
    other.apply_t(4)
    assert circuit.append(other) is None
    assert str(circuit) == "QuantumCircuit(num_qubits=2) [H(0), CX(3, 4), T(4)]"
    assert str(other) == "QuantumCircuit(num_qubits=5) [CX(3, 4), T(4)]"
    assert circuit.append(other=QuantumCircuit(1)) is None and circuit.num_gates == 3


def test_append_self_is_refused_and_changes_nothing():
    circuit = QuantumCircuit(2)
    circuit.apply_h(0)
    with pytest.raises(RuntimeError) as info:
        circuit.append(circuit)
    assert str(info.value) == "Already mutably borrowed"
    assert circuit.num_gates == 1
    circuit.apply_x(1)  # the borrow was released
    assert circuit.num_gates == 2


def test_tensor():
    left = QuantumCircuit(2)
    left.apply_cx(0, 1)
    right = QuantumCircuit(3)
    right.apply_ccx(0, 1, 2)
    right.apply_h(4)
    joined = left.tensor(right)
    assert str(joined) == "QuantumCircuit(num_qubits=5) [CX(0, 1), CCX(2, 3, 4), H(6)]"
    assert str(left) == "QuantumCircuit(num_qubits=2) [CX(0, 1)]"
    assert right.num_gates == 2
    doubled = left.tensor(left)
    assert str(doubled) == "QuantumCircuit(num_qubits=4) [CX(0, 1), CX(2, 3)]"
    assert doubled is not left and left.num_gates == 1


def test_gates_returns_fresh_copies():
    circuit = QuantumCircuit(2)
    circuit.apply_h(0)
    first, second = circuit.gates, circuit.gates
    assert first is not second and first[0] is not second[0]
    assert [str(g) for g in first] == [str(g) for g in second]
    circuit.apply_x(1)
    assert len(first) == 1 and circuit.num_gates == 2
    first.clear()
    assert circuit.num_gates == 2


def test_random_clifford():
    assert str(QuantumCircuit.random_clifford(0)) == "QuantumCircuit(num_qubits=0) []"
    a = QuantumCircuit.random_clifford(3, 5)
    b = QuantumCircuit.random_clifford(n=3, seed=5)
    assert str(a) == str(b) and a is not b
    assert a.num_qubits == 3
    assert all(g.is_clifford() for g in a.gates)
    assert str(QuantumCircuit.random_clifford(3, 6)) != str(a)
    with pytest.raises(TypeError) as info:
        QuantumCircuit.random_clifford(3, "5")
    assert str(info.value) == "Seed must be an integer or 32 bytes"


QASM_2 = 'OPENQASM 2.0;\ninclude "qelib1.inc";\nqreg q[2];\nh q[0];\ncx q[0], q[1];'


def test_qasm_text_round_trip():
    circuit = QuantumCircuit(2)
    circuit.apply_h(0)
    circuit.apply_cx(0, 1)
    assert circuit.to_qasm_str("q") == QASM_2
    assert circuit.to_qasm_str(reg_name="r_1").splitlines()[2] == "qreg r_1[2];"
    every = QuantumCircuit(3)
    for method, args, _ in TYPED:
        getattr(every, method)(*args)
    back = QuantumCircuit.from_qasm_str(every.to_qasm_str("q"))
    assert str(back) == str(every)
    assert str(QuantumCircuit.from_qasm_str(qasm=QASM_2)) == str(circuit)


def test_qasm_files(tmp_path, capfd):
    circuit = QuantumCircuit(3)
    circuit.apply_sqrt_x(2)
    circuit.apply_swap(0, 1)
    path = tmp_path / "c.qasm"
    assert circuit.to_qasm_file(str(path), "q") is None
    assert path.read_text() == circuit.to_qasm_str("q")
    assert str(QuantumCircuit.from_qasm_file(str(path))) == str(circuit)
    # The reader's warnings go to the process's standard error.
    path.write_text(QASM_2 + "\nmeasure q[0] -> c[0];\n")
    assert str(QuantumCircuit.from_qasm_file(path=str(path))) == "QuantumCircuit(num_qubits=2) [H(0), CX(0, 1)]"
    assert capfd.readouterr().err == "[Warning] Line 6: `measure` operation is ignored by the parser.\n"


def test_qasm_failures(tmp_path):
    bad = "OPENQASM 2.0;\nqreg q[1];\nfoo q[0];"
    bad_file = tmp_path / "bad.qasm"
    bad_file.write_text(bad)
    binary_file = tmp_path / "binary.qasm"
    binary_file.write_bytes(b"\xff\xfe")
    missing = tmp_path / "missing.qasm"
    nowhere = tmp_path / "no" / "dir.qasm"
    parse_message = "QASM parsing error: Unrecognized or malformed line: foo q[0];"
    cases = [
        (lambda: QuantumCircuit.from_qasm_str(bad), ValueError, "Failed to parse QASM string: " + parse_message),
        (lambda: QuantumCircuit.from_qasm_str(""), ValueError,
         "Failed to parse QASM string: QASM parsing error: qreg declaration not found in QASM string."),
        (lambda: QuantumCircuit.from_qasm_file(str(bad_file)), FileNotFoundError,
         "Failed to read QASM file: " + parse_message),
        (lambda: QuantumCircuit.from_qasm_file(str(missing)), FileNotFoundError,
         f"Failed to read QASM file: QASM parsing error: Failed to read file '{missing}': "
         "No such file or directory (os error 2)"),
        (lambda: QuantumCircuit.from_qasm_file(str(binary_file)), FileNotFoundError,
         f"Failed to read QASM file: QASM parsing error: Failed to read file '{binary_file}': "
         "stream did not contain valid UTF-8"),
        (lambda: QuantumCircuit.from_qasm_file(str(tmp_path / "a\0b")), FileNotFoundError,
         f"Failed to read QASM file: QASM parsing error: Failed to read file '{tmp_path}/a\0b': "
         "file name contained an unexpected NUL byte"),
        (lambda: QuantumCircuit(1).to_qasm_file(str(nowhere), "q"), ValueError,
         "Failed to write QASM file: IO error: No such file or directory (os error 2)"),
        (lambda: QuantumCircuit(1).to_qasm_file(str(tmp_path / "a\0b"), "q"), ValueError,
         "Failed to write QASM file: IO error: file name contained an unexpected NUL byte"),
        (lambda: QuantumCircuit.from_qasm_file(tmp_path / "c.qasm"), TypeError,
         "argument 'path': 'PosixPath' object cannot be converted to 'PyString'"),
    ]
    for call, exc_type, message in cases:
        with pytest.raises(BaseException) as info:
            call()
        assert type(info.value) is exc_type
        assert str(info.value) == message
    assert not nowhere.parent.exists()
