"""The call frame shared by every member: argument matching, conversions,
borrows, error prefixes and internal failures."""

import gc
import pathlib
import sys
import tracemalloc
from types import SimpleNamespace

import numpy as np
import pytest

from conftest import Index, MyInt, NamedIntWith31Bytes
from vostrel import PauliString, QuantumCircuit, QuantumGate, QuantumState

G, C, S, P = QuantumGate, QuantumCircuit, QuantumState, PauliString


class RaisingIndex:
    def __init__(self, exc):
        self.exc = exc

    def __index__(self):
        raise type(self.exc)(*self.exc.args)


class SubTypeError(TypeError):
    pass


class Sequence:
    """A user sequence known to the interpreter only by __len__ and __getitem__;
    an exception among its items is raised by the iteration."""

    def __init__(self, *items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        item = self.items[i]
        if isinstance(item, BaseException):
            raise type(item)(*item.args)
        return item


class Callback:
    """An index whose conversion calls back into the module."""

    def __init__(self, action):
        self.action = action

    def __index__(self):
        self.action()
        return 0


def fake_numpy_bool(truth):
    def to_bool(self):
        if isinstance(truth, BaseException):
            raise truth
        return truth
    return type("numpy.bool_", (), {"__bool__": to_bool})()


def local_object():
    class Local:
        pass
    return Local()


class ChainedIndex:
    def __index__(self):
        raise TypeError("inner") from KeyError("k")


@pytest.fixture
def ctx():
    circuit = C(2)
    circuit.apply_h(0)
    return SimpleNamespace(c=circuit, s=S.from_circuit(C(2)), g=G.h(0))


# (id, call, exception type, exact message)
FAILURES = [
    # matching of arguments to parameters
    ("missing-one", lambda x: G.cx(1), TypeError,
     "QuantumGate.cx() missing 1 required positional argument: 'target'"),
    ("missing-three", lambda x: G.ccx(), TypeError,
     "QuantumGate.ccx() missing 3 required positional arguments: 'control1', 'control2', and 'target'"),
    ("missing-two", lambda x: G.ccx(0), TypeError,
     "QuantumGate.ccx() missing 2 required positional arguments: 'control2' and 'target'"),
    ("missing-around-keyword", lambda x: G.ccx(control2=1), TypeError,
     "QuantumGate.ccx() missing 2 required positional arguments: 'control1' and 'target'"),
    ("too-many", lambda x: G.h(1, 2), TypeError,
     "QuantumGate.h() takes 1 positional arguments but 2 were given"),
    ("too-many-before-keywords", lambda x: G.h(1, 2, target=3), TypeError,
     "QuantumGate.h() takes 1 positional arguments but 2 were given"),
    ("unexpected-keyword", lambda x: G.h(qubit=1), TypeError,
     "QuantumGate.h() got an unexpected keyword argument 'qubit'"),
    ("multiple-values", lambda x: G.h(1, target=1), TypeError,
     "QuantumGate.h() got multiple values for argument 'target'"),
    ("optional-too-many", lambda x: C.random_clifford(1, 2, 3), TypeError,
     "QuantumCircuit.random_clifford() takes from 1 to 2 positional arguments but 3 were given"),
    ("optional-not-missing", lambda x: C.random_clifford(), TypeError,
     "QuantumCircuit.random_clifford() missing 1 required positional argument: 'n'"),
    ("keyword-before-missing", lambda x: C.random_clifford(seed=1, m=3), TypeError,
     "QuantumCircuit.random_clifford() got an unexpected keyword argument 'm'"),
    ("constructor-missing", lambda x: C(), TypeError,
     "QuantumCircuit.__new__() missing 1 required positional argument: 'num_qubits'"),
    ("constructor-too-many", lambda x: C(1, 2), TypeError,
     "QuantumCircuit.__new__() takes 1 positional arguments but 2 were given"),
    ("constructor-multiple", lambda x: C(2, num_qubits=2), TypeError,
     "QuantumCircuit.__new__() got multiple values for argument 'num_qubits'"),
    ("constructor-unexpected", lambda x: C(n=2), TypeError,
     "QuantumCircuit.__new__() got an unexpected keyword argument 'n'"),
    ("method-missing", lambda x: x.c.apply_cx(0), TypeError,
     "QuantumCircuit.apply_cx() missing 1 required positional argument: 'target'"),
    ("method-missing-two", lambda x: x.c.to_qasm_file(), TypeError,
     "QuantumCircuit.to_qasm_file() missing 2 required positional arguments: 'path' and 'reg_name'"),
    ("method-too-many", lambda x: x.c.apply_cx(0, 1, 2), TypeError,
     "QuantumCircuit.apply_cx() takes 2 positional arguments but 3 were given"),
    ("no-argument-method", lambda x: x.g.is_clifford(1), TypeError,
     "QuantumGate.is_clifford() takes no arguments (1 given)"),
    ("pauli-keyword", lambda x: P.from_str(t="X"), TypeError,
     "PauliString.from_str() got an unexpected keyword argument 't'"),
    ("state-missing", lambda x: S.from_circuit(), TypeError,
     "QuantumState.from_circuit() missing 1 required positional argument: 'circuit'"),
    ("state-multiple", lambda x: x.s.project_normalized(0, True, outcome=False), TypeError,
     "QuantumState.project_normalized() got multiple values for argument 'outcome'"),
    # indices
    ("index-float", lambda x: G.h(1.0), TypeError,
     "argument 'target': 'float' object cannot be interpreted as an integer"),
    ("index-str", lambda x: x.c.apply_h("1"), TypeError,
     "argument 'target': 'str' object cannot be interpreted as an integer"),
    ("index-second", lambda x: G.cx(0, None), TypeError,
     "argument 'target': 'NoneType' object cannot be interpreted as an integer"),
    ("index-first-failure-wins", lambda x: x.c.apply_cx(1.5, None), TypeError,
     "argument 'control': 'float' object cannot be interpreted as an integer"),
    ("index-negative", lambda x: x.c.apply_h(-1), OverflowError, "can't convert negative int to unsigned"),
    ("index-2**64", lambda x: G.h(2**64), OverflowError, "int too big to convert"),
    ("index-object-negative", lambda x: G.h(Index(-1)), OverflowError, "can't convert negative int to unsigned"),
    ("index-subclass-too-big", lambda x: G.h(MyInt(2**64)), OverflowError, "int too big to convert"),
    ("index-raises-valueerror", lambda x: G.h(RaisingIndex(ValueError("v"))), ValueError, "v"),
    ("index-raises-typeerror", lambda x: G.h(RaisingIndex(TypeError("inner"))), TypeError,
     "argument 'target': inner"),
    ("index-raises-typeerror-subclass", lambda x: G.h(RaisingIndex(SubTypeError("sub"))), SubTypeError, "sub"),
    ("index-returns-str", lambda x: G.h(Index("3")), TypeError,
     "argument 'target': __index__ returned non-int (type str)"),
    # text
    ("text-bytes", lambda x: P.from_str(b"X"), TypeError,
     "argument 's': 'bytes' object cannot be converted to 'PyString'"),
    ("text-path", lambda x: P.from_str(pathlib.PurePosixPath("X")), TypeError,
     "argument 's': 'PurePosixPath' object cannot be converted to 'PyString'"),
    ("text-surrogate", lambda x: P.from_str("\ud800"), UnicodeEncodeError,
     "'utf-8' codec can't encode character '\\ud800' in position 0: surrogates not allowed"),
    ("text-first-of-two", lambda x: x.c.to_qasm_file(1, None), TypeError,
     "argument 'path': 'int' object cannot be converted to 'PyString'"),
    ("text-second-of-two", lambda x: x.c.to_qasm_file("f", None), TypeError,
     "argument 'reg_name': 'NoneType' object cannot be converted to 'PyString'"),
    # index lists
    ("list-str", lambda x: x.c.apply_gate("h", "0"), TypeError,
     "argument 'qubits': Can't extract `str` to `Vec`"),
    ("list-set", lambda x: x.c.apply_gate("h", {0}), TypeError,
     "argument 'qubits': 'set' object cannot be converted to 'Sequence'"),
    ("list-dict", lambda x: x.c.apply_gate("h", {0: 0}), TypeError,
     "argument 'qubits': 'dict' object cannot be converted to 'Sequence'"),
    ("list-dict-view", lambda x: x.c.apply_gate("h", {0: 0}.keys()), TypeError,
     "argument 'qubits': 'dict_keys' object cannot be converted to 'Sequence'"),
    ("list-generator", lambda x: x.c.apply_gate("h", (i for i in [0])), TypeError,
     "argument 'qubits': 'generator' object cannot be converted to 'Sequence'"),
    ("list-int", lambda x: x.c.apply_gate("h", 0), TypeError,
     "argument 'qubits': 'int' object cannot be converted to 'Sequence'"),
    ("list-item", lambda x: x.c.apply_gate("h", [0, 1.0]), TypeError,
     "argument 'qubits': 'float' object cannot be interpreted as an integer"),
    ("list-item-negative", lambda x: x.c.apply_gate("h", [-1]), OverflowError,
     "can't convert negative int to unsigned"),
    ("list-iteration-fails", lambda x: x.c.apply_gate("h", Sequence(0, KeyError("it"))),
     KeyError, "'it'"),
    ("list-before-name", lambda x: x.c.apply_gate("nope", "0"), TypeError,
     "argument 'qubits': Can't extract `str` to `Vec`"),
    ("name-before-list", lambda x: x.c.apply_gate(1, "0"), TypeError,
     "argument 'gate_name': 'int' object cannot be converted to 'PyString'"),
    # instances and borrows
    ("instance-int", lambda x: x.c.append(5), TypeError,
     "argument 'other': 'int' object cannot be converted to 'QuantumCircuit'"),
    ("instance-other-class", lambda x: x.c.append(x.g), TypeError,
     "argument 'other': 'QuantumGate' object cannot be converted to 'QuantumCircuit'"),
    ("instance-qualified-name", lambda x: x.c.tensor(local_object()), TypeError,
     "argument 'other': 'local_object.<locals>.Local' object cannot be converted to 'QuantumCircuit'"),
    ("instance-state", lambda x: S.from_circuit(x.s), TypeError,
     "argument 'circuit': 'QuantumState' object cannot be converted to 'QuantumCircuit'"),
    ("append-self", lambda x: x.c.append(x.c), RuntimeError, "Already mutably borrowed"),
    ("read-during-change", lambda x: x.c.apply_h(Callback(lambda: x.c.num_gates)), RuntimeError,
     "Already mutably borrowed"),
    ("change-during-change", lambda x: x.c.apply_h(Callback(lambda: x.c.apply_x(0))), RuntimeError,
     "Already borrowed"),
    # flags
    ("flag-int", lambda x: x.s.project_normalized(0, 1), TypeError,
     "argument 'outcome': 'int' object cannot be converted to 'PyBool'"),
    ("flag-none", lambda x: x.s.project_unnormalized(0, None), TypeError,
     "argument 'outcome': 'NoneType' object cannot be converted to 'PyBool'"),
    ("flag-numpy-int", lambda x: x.s.project_normalized(0, np.int64(1)), TypeError,
     "argument 'outcome': 'int64' object cannot be converted to 'PyBool'"),
    ("flag-truth-slot-fails", lambda x: x.s.project_normalized(0, fake_numpy_bool(TypeError("no truth"))),
     TypeError, "argument 'outcome': no truth"),
    ("flag-after-index", lambda x: x.s.project_normalized(-1, 1), OverflowError,
     "can't convert negative int to unsigned"),
    # gate lists
    ("gates-str", lambda x: x.s.apply_gates("h"), TypeError, "argument 'gates': Can't extract `str` to `Vec`"),
    ("gates-set", lambda x: x.s.apply_gates({x.g}), TypeError,
     "argument 'gates': 'set' object cannot be converted to 'Sequence'"),
    ("gates-foreign-item", lambda x: x.s.apply_gates([G.x(0), 5]), TypeError,
     "argument 'gates': 'int' object cannot be converted to 'QuantumGate'"),
    # seeds are parsed last and never prefixed
    ("seed-unprefixed", lambda x: C.random_clifford(1, "x"), TypeError, "Seed must be an integer or 32 bytes"),
    ("seed-after-n", lambda x: C.random_clifford(-1, "x"), OverflowError, "can't convert negative int to unsigned"),
    ("seed-after-bad-n", lambda x: C.random_clifford(1.5, "x"), TypeError,
     "argument 'n': 'float' object cannot be interpreted as an integer"),
    ("seed-by-keyword", lambda x: C.random_clifford(seed=b"", n=1), ValueError, "Seed must be 32 bytes, got 0"),
]


@pytest.mark.parametrize("call,exc_type,message", [row[1:] for row in FAILURES], ids=[row[0] for row in FAILURES])
def test_failing_calls_raise_the_frame_messages_and_change_nothing(ctx, call, exc_type, message):
    circuit_before, state_before = str(ctx.c), str(ctx.s)
    with pytest.raises(BaseException) as info:
        call(ctx)
    assert type(info.value) is exc_type
    assert str(info.value) == message
    assert str(ctx.c) == circuit_before and str(ctx.s) == state_before
    # Objects are free again: a shared and an exclusive borrow both work.
    assert ctx.c.num_gates == 1
    ctx.c.apply_x(1)
    ctx.s.project_unnormalized(1, False)


def test_prefixed_type_error_keeps_the_cause():
    with pytest.raises(TypeError) as info:
        G.h(ChainedIndex())
    assert str(info.value) == "argument 'target': inner"
    assert isinstance(info.value.__cause__, KeyError)


# (id, call, expected result)
ACCEPTED = [
    ("true-is-one", lambda x: G.h(True).qubits, [1]),
    ("index-object", lambda x: G.h(Index(3)).qubits, [3]),
    ("numpy-integer", lambda x: G.h(np.int64(4)).qubits, [4]),
    ("int-subclass", lambda x: G.h(MyInt(5)).qubits, [5]),
    ("largest-index", lambda x: G.h(2**64 - 1).qubits, [2**64 - 1]),
    ("keywords-any-order", lambda x: G.cx(target=5, control=2).qubits, [2, 5]),
    ("constructor-keyword", lambda x: C(num_qubits=3).num_qubits, 3),
    ("list-tuple", lambda x: (x.c.apply_gate("cx", (0, 1)), x.c.gates[-1].qubits)[1], [0, 1]),
    ("list-range", lambda x: (x.c.apply_gate("cx", range(1, 3)), x.c.gates[-1].qubits)[1], [1, 2]),
    ("list-numpy", lambda x: (x.c.apply_gate("cz", np.array([3, 2])), x.c.gates[-1].qubits)[1], [3, 2]),
    ("list-user-sequence", lambda x: (x.c.apply_gate("swap", Sequence(Index(4), True)), str(x.c.gates[-1]))[1],
     "Swap(4, 1)"),
    ("flag-true", lambda x: (x.s.project_unnormalized(0, True), x.s.stabilizer_rank)[1], 0),
    ("flag-numpy-bool", lambda x: (x.s.project_normalized(0, np.bool_(False)), x.s.stabilizer_rank)[1], 1),
    ("flag-truth-slot", lambda x: (x.s.project_unnormalized(0, fake_numpy_bool(True)), x.s.stabilizer_rank)[1], 0),
    ("gates-tuple", lambda x: (x.s.apply_gates((G.x(0), G.h(1))), x.s.num_qubits)[1], 2),
    ("seed-none-is-omitted", lambda x: C.random_clifford(0, None).num_qubits, 0),
    ("text-subclass", lambda x: str(P.from_str(type("Text", (str,), {})("X0"))), "X0"),
]


@pytest.mark.parametrize("call,expected", [row[1:] for row in ACCEPTED], ids=[row[0] for row in ACCEPTED])
def test_accepted_arguments(ctx, call, expected):
    assert call(ctx) == expected


def growth(run_all, watched, rounds):
    """How much the watched objects' reference counts and the memory that
    tracemalloc sees in use grow while `run_all` is repeated `rounds` times."""
    gc.collect()
    refs, size = [sys.getrefcount(o) for o in watched], tracemalloc.get_traced_memory()[0]
    for _ in range(rounds):
        run_all()
    gc.collect()
    return [sys.getrefcount(o) - r for o, r in zip(watched, refs)], tracemalloc.get_traced_memory()[0] - size


def assert_no_leaks(run_all, watched, rounds=1000):
    """Neither the watched objects' reference counts nor the memory in use
    grow with the number of times `run_all` is repeated (after a warm-up).
    The growth over `rounds` and over 3 * `rounds` repetitions is compared, so
    what the measurement itself holds (a local that is one of the watched
    small ints, say) cancels out.  Memory is counted by tracemalloc, which
    wraps the raw, memory and object allocators whatever PYTHONMALLOC chose
    (sys.getallocatedblocks() counts pymalloc's blocks only)."""
    tracing = tracemalloc.is_tracing()
    if not tracing:
        tracemalloc.start()
    try:
        for _ in range(3):
            run_all()
        refs_few, bytes_few = growth(run_all, watched, rounds)
        refs_many, bytes_many = growth(run_all, watched, 3 * rounds)
    finally:
        if not tracing:
            tracemalloc.stop()
    assert refs_many == refs_few
    # A leak of one object per call adds 2 * `rounds` objects of at least 16
    # bytes more to the longer run; caches and free lists move the size by a
    # few KB at most.
    assert bytes_many - bytes_few < rounds * 16


def test_failing_calls_leak_nothing(ctx):
    # Arguments of the test's own: the counts of shared objects (small ints,
    # one-character strings and bytes) move with caches elsewhere, such as
    # the method cache's hold on attribute names.
    keep = SimpleNamespace(
        index=Index(-1), raising=RaisingIndex(TypeError("inner")), items=[2**40, 1.0], gates=[G.x(0), 2**41],
        text=b"XZ", seed="no seed", numpy_int=np.int64(1), sequence=Sequence(0, KeyError("it")))
    calls = [
        lambda: G.h(keep.index), lambda: G.h(keep.raising), lambda: ctx.c.apply_gate("h", keep.items),
        lambda: ctx.s.apply_gates(keep.gates), lambda: P.from_str(keep.text), lambda: P.from_str("x"),
        lambda: C.random_clifford(1, keep.seed), lambda: ctx.s.project_normalized(0, keep.numpy_int),
        lambda: ctx.c.append(ctx.c), lambda: ctx.c.apply_gate("h", keep.sequence),
        lambda: G.cx(keep.index, target=1, x=2), lambda: ctx.c.apply_gate("nope", keep.items[:1]),
        lambda: C(), lambda: G.ccx(), lambda: G.h(ChainedIndex()), lambda: ctx.s.project_normalized(5, True),
    ]

    def run_all():
        for call in calls:
            try:
                call()
            except Exception:
                pass

    assert_no_leaks(run_all, [*vars(keep).values(), *keep.items, *keep.gates, ctx.c, ctx.s, G, C, S, P])


def test_successful_calls_leak_nothing(ctx):
    gate = G.h(1)
    circuit = C(3)

    def run_all():
        G.cx(1, 2).qubits
        str(gate), repr(gate), gate.name, gate.qubits, gate.is_clifford()
        circuit.tensor(ctx.c).gates
        ctx.s.apply_gates([gate, gate])
        str(P.from_str("XYZ")), repr(P.from_str("X1")), str(C.random_clifford(3, 5)), str(C(num_qubits=2))
        S.from_circuit(ctx.c).num_qubits

    assert_no_leaks(run_all, [G, C, S, P, gate, circuit, ctx.c])


def test_internal_failure_raises_panic_exception(capfd, panic_type):
    circuit = C(1)
    try:
        C.random_clifford(1, NamedIntWith31Bytes())
    except Exception:
        pytest.fail("PanicException must not be caught as Exception")
    except BaseException as e:
        assert type(e) is panic_type
        assert e.args == ("source slice length (31) does not match destination slice length (32)",)
    err = capfd.readouterr().err
    assert "source slice length (31) does not match destination slice length (32)" in err
    circuit.apply_h(0)
    assert str(circuit) == "QuantumCircuit(num_qubits=1) [H(0)]"


@pytest.mark.parametrize("where", ["index", "iteration"])
def test_panic_exception_from_python_code_is_raised_again(capfd, panic_type, where):
    circuit = C(1)
    original = panic_type("from python")
    with pytest.raises(panic_type) as info:
        if where == "index":
            circuit.apply_h(RaisingIndex(original))
        else:
            circuit.apply_gate("h", Sequence(original))
    assert info.value.args == ("from python",)
    err = capfd.readouterr().err
    assert "Traceback" in err and "PanicException: from python" in err
    assert ("__index__" if where == "index" else "__getitem__") in err
    # The object's borrow was released.
    circuit.apply_h(0)
    assert circuit.num_gates == 1
