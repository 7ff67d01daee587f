import importlib
import os
import pickle
import struct
import subprocess
import sys

import _xxsubinterpreters as subinterpreters
import pytest

import vostrel
from conftest import trigger_internal_failure

CLASSES = ["QuantumGate", "QuantumCircuit", "QuantumState", "PauliString"]


def test_reimport_returns_the_same_module_object():
    first = sys.modules["vostrel"]
    del sys.modules["vostrel"]
    try:
        again = importlib.import_module("vostrel")
        assert again is first
        assert again.QuantumGate is first.QuantumGate
    finally:
        sys.modules["vostrel"] = first


def test_module_holds_the_four_classes_and_nothing_else():
    assert vostrel.__all__ == CLASSES
    assert vostrel.__doc__ == ""
    own = {name for name in dir(vostrel) if not name.startswith("__")}
    assert own == set(CLASSES)
    dunders = {name for name in dir(vostrel) if name.startswith("__")}
    # Everything else comes from the import machinery.
    assert dunders == {"__all__", "__doc__", "__file__", "__loader__", "__name__", "__package__", "__spec__"}
    for name in CLASSES:
        assert isinstance(getattr(vostrel, name), type)


def test_class_names_and_modules():
    assert [getattr(vostrel, c).__name__ for c in CLASSES] == CLASSES
    assert vostrel.PauliString.__module__ == "vostrel"
    assert repr(vostrel.PauliString) == "<class 'vostrel.PauliString'>"
    assert repr(vostrel.QuantumGate) == "<class 'QuantumGate'>"
    assert vostrel.QuantumCircuit.__text_signature__ == "(num_qubits)"
    assert vostrel.QuantumGate.__doc__ is None


def test_bare_named_classes_have_no_module_attribute():
    for name in ["QuantumGate", "QuantumCircuit", "QuantumState"]:
        cls = getattr(vostrel, name)
        assert "__module__" not in cls.__dict__
        with pytest.raises(AttributeError):
            cls.__module__
        assert repr(cls) == f"<class '{name}'>"
        assert cls.__qualname__ == name
    with pytest.raises(AttributeError):
        vostrel.QuantumGate.h(0).__module__
    with pytest.raises(TypeError, match="^cannot pickle 'QuantumGate' object$"):
        pickle.dumps(vostrel.QuantumGate.h(0))


def test_import_emits_no_warning_even_when_warnings_are_errors():
    # A fresh interpreter: the classes are created by this very import.
    directory = os.path.dirname(vostrel.__file__)
    code = ("import vostrel\n"
            "print(repr(vostrel.QuantumGate), repr(vostrel.PauliString), vostrel.PauliString.__module__)\n")
    result = subprocess.run([sys.executable, "-W", "error", "-X", "dev", "-c", code],
                            env={**os.environ, "PYTHONPATH": directory}, capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    assert result.stdout == "<class 'QuantumGate'> <class 'vostrel.PauliString'> vostrel\n"


def test_import_from_a_subinterpreter_fails():
    directory = os.path.dirname(vostrel.__file__)
    interp = subinterpreters.create()
    try:
        with pytest.raises(subinterpreters.RunFailedError) as info:
            subinterpreters.run_string(interp, f"import sys\nsys.path.insert(0, {directory!r})\nimport vostrel\n")
    finally:
        subinterpreters.destroy(interp)
    assert str(info.value).startswith(
        "<class 'ImportError'>: PyO3 modules do not yet support subinterpreters, see ")
    # The first interpreter's module is untouched.
    assert vostrel.QuantumCircuit(1).num_qubits == 1


def _elf_dynamic(path):
    """DT_NEEDED entries and exported (defined, global, default-visibility) dynamic symbols."""
    with open(path, "rb") as file:
        data = file.read()
    assert data[:4] == b"\x7fELF" and data[4] == 2  # ELF64
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum = struct.unpack_from("<HH", data, 0x3A)
    sections = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize) for i in range(shnum)]

    def string(section_index, offset):
        start = sections[section_index][4] + offset
        return data[start:data.index(b"\0", start)].decode()

    needed, exported = [], []
    for _, kind, _, _, offset, size, link, _, _, entsize in sections:
        if kind == 6:  # SHT_DYNAMIC
            for pos in range(offset, offset + size, 16):
                tag, value = struct.unpack_from("<qQ", data, pos)
                if tag == 1:  # DT_NEEDED
                    needed.append(string(link, value))
        elif kind == 11:  # SHT_DYNSYM
            for pos in range(offset + entsize, offset + size, entsize):
                name, info, other, shndx, _, _ = struct.unpack_from("<IBBHQQ", data, pos)
                if shndx != 0 and info >> 4 in (1, 2) and other & 3 == 0:
                    exported.append(string(link, name))
    return needed, exported


def test_shared_object_links_no_python_library_and_exports_only_the_init():
    assert vostrel.__file__.endswith(".cpython-311-x86_64-linux-gnu.so")
    needed, exported = _elf_dynamic(vostrel.__file__)
    assert needed, "no DT_NEEDED entries found"
    assert not [n for n in needed if "python" in n.lower()]
    assert exported == ["PyInit_vostrel"]


@pytest.mark.parametrize("name", CLASSES)
def test_classes_refuse_subclassing(name):
    cls = getattr(vostrel, name)
    with pytest.raises(TypeError, match="is not an acceptable base type"):
        type("Sub", (cls,), {})


def test_instances_refuse_new_attributes_and_property_assignment():
    objects = [vostrel.QuantumGate.h(0), vostrel.QuantumCircuit(1), vostrel.PauliString.from_str("X"),
               vostrel.QuantumState.from_circuit(vostrel.QuantumCircuit(1))]
    for obj in objects:
        with pytest.raises(AttributeError):
            obj.extra = 1
        assert not hasattr(obj, "__dict__")
        with pytest.raises(TypeError):
            __import__("weakref").ref(obj)
    with pytest.raises(AttributeError):
        objects[0].name = "X"
    with pytest.raises(AttributeError):
        objects[1].num_qubits = 3


@pytest.mark.parametrize("name", ["QuantumGate", "QuantumState", "PauliString"])
@pytest.mark.parametrize("args,kwargs", [((), {}), ((1,), {}), ((), {"x": 1})])
def test_classes_without_constructor_refuse_calls(name, args, kwargs):
    with pytest.raises(TypeError) as info:
        getattr(vostrel, name)(*args, **kwargs)
    assert str(info.value) == "No constructor defined"


def test_default_identity_semantics():
    a, b = vostrel.QuantumGate.h(0), vostrel.QuantumGate.h(0)
    assert a != b and a == a
    assert hash(a) != hash(b)
    circuit = vostrel.QuantumCircuit(1)
    assert repr(circuit).startswith("<QuantumCircuit object at 0x")


def test_panic_exception_type(panic_type):
    assert panic_type.__name__ == "PanicException"
    assert panic_type.__module__ == "pyo3_runtime"
    assert panic_type.__bases__ == (BaseException,)
    assert not issubclass(panic_type, Exception)
    assert "BaseException" in panic_type.__doc__
    assert not hasattr(vostrel, "PanicException")
    # Created once: a second failure raises the same class.
    assert type(trigger_internal_failure()) is panic_type


def other_cpython_311_interpreters():
    """Every CPython 3.11 on the machine besides the one running the tests."""
    import ast
    import glob
    import shutil
    import subprocess

    candidates = {shutil.which(name) for name in ("python3", "python3.11")}
    candidates.update(glob.glob("/usr/bin/python3.11"))
    candidates.update(glob.glob(os.path.expanduser("~/.pyenv/versions/3.11*/bin/python3")))
    seen = {(sys.version, sys.base_prefix)}
    found = []
    for path in sorted(p for p in candidates if p):
        probe = subprocess.run(
            [path, "-c", "import sys; print(sys.implementation.name, sys.version_info[:2]); "
                         "print(repr((sys.version, sys.base_prefix)))"],
            capture_output=True, text=True)
        lines = probe.stdout.splitlines()
        if probe.returncode != 0 or len(lines) != 2 or lines[0] != "cpython (3, 11)":
            continue
        identity = ast.literal_eval(lines[1])
        if identity not in seen:
            seen.add(identity)
            found.append(path)
    return found


@pytest.mark.parametrize("interpreter", other_cpython_311_interpreters() or [None])
def test_module_imports_in_every_cpython_311_of_the_machine(interpreter):
    import subprocess

    if interpreter is None:
        pytest.skip("no other CPython 3.11 on this machine")
    directory = os.path.dirname(vostrel.__file__)
    run = subprocess.run(
        [interpreter, "-c",
         "import sys; sys.path.insert(0, sys.argv[1]); import vostrel; "
         "c = vostrel.QuantumCircuit(2); c.apply_h(0); c.apply_t(0); c.apply_cx(0, 1); "
         "s = vostrel.QuantumState.from_circuit(c); print(s, sorted(s.sample([0, 1], 100, seed=1)))",
         directory],
        capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == "QuantumState(num_qubits=2, stabilizer_rank=2) ['00', '11']"
