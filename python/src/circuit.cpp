// The QuantumCircuit class: circuits built gate by gate, joined, drawn at
// random, and read and written as OpenQASM 2.0.

#include <string>

#include "classes.hpp"
#include "panic.hpp"
#include "simulator/circuit/parser.hpp"
#include "utils.hpp"

namespace vostrel::python {

namespace {

using simulator::circuit::QuantumCircuit;
using simulator::circuit::QuantumGate;
namespace parser = simulator::circuit::parser;
using Circuit = PyQuantumCircuit;

// The class name that every Signature below is built with; spec repeats the same text as the
// Python type name.
constexpr const char* kClass = "QuantumCircuit";

// ---------------------------------------------------------------- constructor and properties

PyObject* construct(PyObject*, const Args& args) {
    // The new circuit starts with no gates, and its width is fixed by this one argument; later
    // gates are appended against it.
    std::size_t num_qubits = args[0].index();
    return wrap<Circuit>(QuantumCircuit{.gates = {}, .num_qubits = num_qubits});
}

// Read-only properties open the wrapped circuit through Shared, while every method that changes it
// goes through Exclusive.
PyObject* num_qubits(PyObject* self) {
    return to_py(std::uint64_t{Shared<Circuit>(self)->num_qubits});
}

PyObject* num_gates(PyObject* self) {
    return to_py(std::uint64_t{Shared<Circuit>(self)->gates.size()});
}

// The gate list is copied while the Shared handle lives. That temporary ends with this statement,
// so the Python gate objects are built from the copy and later edits to the circuit do not touch
// the returned list.
PyObject* gates(PyObject* self) {
    std::vector<QuantumGate> copy = Shared<Circuit>(self)->gates;
    return to_list(copy, [](const QuantumGate& g) { return wrap<PyQuantumGate>(g); });
}

PyObject* str(PyObject* self) {
    return to_py(Shared<Circuit>(self)->to_string());
}

// ---------------------------------------------------------------- static methods

PyObject* from_qasm_file(PyObject*, const Args& args) {
    // The path is passed on as text, and the reading and parsing are left to the parser module.
    std::string_view path = args[0].text();
    auto circuit = parser::from_qasm_file(path);
    // Any failure to produce a circuit from the file is reported as FileNotFoundError, with the
    // parser's message appended.
    if (!circuit) raise(PyExc_FileNotFoundError, "Failed to read QASM file: " + circuit.error().message());
    return wrap<Circuit>(std::move(*circuit));
}

PyObject* from_qasm_str(PyObject*, const Args& args) {
    std::string_view qasm = args[0].text();
    // Parsing goes through the circuit's own from_qasm_str, not the parser namespace. A failure
    // becomes a ValueError carrying the parse error's message.
    auto circuit = QuantumCircuit::from_qasm_str(qasm);
    if (!circuit) raise(PyExc_ValueError, "Failed to parse QASM string: " + circuit.error().message());
    return wrap<Circuit>(std::move(*circuit));
}

PyObject* random_clifford(PyObject*, const Args& args) {
    std::size_t n = args[0].index();
    // The second argument may be absent, and parse_py_seed turns that optional value into the seed
    // the sampler takes.
    auto seed = parse_py_seed(args[1].optional());
    return wrap<Circuit>(QuantumCircuit::random_clifford(n, seed));
}

// ---------------------------------------------------------------- methods

PyObject* to_qasm_str(PyObject* self, const Args& args) {
    Shared<Circuit> circuit(self);
    std::string_view reg_name = args[0].text();
    // The register name is passed through unchanged, so the caller chooses how qubits are named in
    // the emitted text.
    return to_py(circuit->to_qasm_str(reg_name));
}

PyObject* to_qasm_file(PyObject* self, const Args& args) {
    Shared<Circuit> circuit(self);
    std::string_view path = args[0].text();
    std::string_view reg_name = args[1].text();
    auto written = parser::to_qasm_file(*circuit, path, reg_name);
    if (!written) raise(PyExc_ValueError, "Failed to write QASM file: " + written.error().message());
    return none();
}

PyObject* append(PyObject* self, const Args& args) {
    // append changes this circuit in place and returns None. tensor, below, only reads self and
    // returns a new wrapped circuit.
    Exclusive<Circuit> circuit(self);
    auto other = args[0].instance<Circuit>();
    circuit->append(*other);
    return none();
}

PyObject* tensor(PyObject* self, const Args& args) {
    Shared<Circuit> circuit(self);
    auto other = args[0].instance<Circuit>();
    return wrap<Circuit>(circuit->tensor(*other));
}

// The names apply_gate accepts after lower-casing, with the number of indices
// each needs and the message when the count differs.
struct NamedGate {
    // The lower-case name matched against the caller's text after Unicode lower-casing.
    std::string_view name;
    QuantumGate::Kind kind;
    // The exact number of qubit indices required; a list of any other length is rejected before
    // make_gate is called.
    std::size_t count;
    const char* message;
};

// Matching scans this table in order and stops at the first equal name. Both "cx" and "cnot" map
// to CX and share the same message. No entry names CCX, so apply_gate cannot build a three-qubit
// gate.
constexpr NamedGate kNamedGates[] = {
    {"h", QuantumGate::Kind::H, 1, "H gate requires 1 qubit index."},
    {"x", QuantumGate::Kind::X, 1, "X gate requires 1 qubit index."},
    {"y", QuantumGate::Kind::Y, 1, "Y gate requires 1 qubit index."},
    {"z", QuantumGate::Kind::Z, 1, "Z gate requires 1 qubit index."},
    {"s", QuantumGate::Kind::S, 1, "S gate requires 1 qubit index."},
    {"sdg", QuantumGate::Kind::Sdg, 1, "Sdg gate requires 1 qubit index."},
    {"sqrtx", QuantumGate::Kind::SqrtX, 1, "SqrtX gate requires 1 qubit index."},
    {"sqrtxdg", QuantumGate::Kind::SqrtXdg, 1, "SqrtXdg gate requires 1 qubit index."},
    {"cx", QuantumGate::Kind::CX, 2, "CX gate requires 2 qubit indices (control, target)."},
    {"cnot", QuantumGate::Kind::CX, 2, "CX gate requires 2 qubit indices (control, target)."},
    {"cz", QuantumGate::Kind::CZ, 2, "CZ gate requires 2 qubit indices."},
    {"swap", QuantumGate::Kind::Swap, 2, "SWAP gate requires 2 qubit indices."},
    {"t", QuantumGate::Kind::T, 1, "T gate requires 1 qubit index."},
    {"tdg", QuantumGate::Kind::Tdg, 1, "Tdg gate requires 1 qubit index."},
};

// q must hold at least as many indices as the gate uses. apply_gate guarantees this by checking
// the count from kNamedGates first, because q[0] and q[1] are read here without bounds checks.
QuantumGate make_gate(QuantumGate::Kind kind, const std::vector<std::size_t>& q) {
    using K = QuantumGate::Kind;
    switch (kind) {
        case K::H: return QuantumGate::H(q[0]);
        case K::X: return QuantumGate::X(q[0]);
        case K::Y: return QuantumGate::Y(q[0]);
        case K::Z: return QuantumGate::Z(q[0]);
        case K::S: return QuantumGate::S(q[0]);
        case K::Sdg: return QuantumGate::Sdg(q[0]);
        case K::SqrtX: return QuantumGate::SqrtX(q[0]);
        case K::SqrtXdg: return QuantumGate::SqrtXdg(q[0]);
        case K::CX: return QuantumGate::CX(q[0], q[1]);
        case K::CZ: return QuantumGate::CZ(q[0], q[1]);
        case K::Swap: return QuantumGate::Swap(q[0], q[1]);
        case K::T: return QuantumGate::T(q[0]);
        case K::Tdg: return QuantumGate::Tdg(q[0]);
        // kNamedGates has no CCX entry, so apply_gate never reaches this case; apply_ccx is the
        // only way to add that gate.
        case K::CCX: break;
    }
    vostrel::unreachable();
}

PyObject* apply_gate(PyObject* self, const Args& args) {
    Exclusive<Circuit> circuit(self);
    std::string_view gate_name = args[0].text();
    // The original name is kept for the error message, and only the lowered copy is used for
    // matching.
    std::vector<std::size_t> qubits = args[1].index_list();

    // Python's own full Unicode lower-casing (str.lower, never a subclass's override).
    Ref lowered = checked(PyObject_CallMethod(reinterpret_cast<PyObject*>(&PyUnicode_Type), "lower", "O",
                                              args[0].object()));
    Py_ssize_t size = 0;
    // The pointer and byte length refer to a buffer owned by lowered, so lower stays valid as long
    // as lowered is held. Passing the length means the comparison does not rely on a terminating
    // NUL.
    const char* data = PyUnicode_AsUTF8AndSize(lowered.get(), &size);
    // A null result means Python already has an exception set, and it is passed on as it is.
    if (!data) raise_pending();
    std::string_view lower(data, static_cast<std::size_t>(size));

    for (const NamedGate& entry : kNamedGates) {
        if (entry.name != lower) continue;
        // Example: "CNOT" lowers to "cnot" and matches the CX entry with count 2. Passing [0]
        // raises "CX gate requires 2 qubit indices (control, target)."
        if (qubits.size() != entry.count) raise(PyExc_ValueError, entry.message);
        circuit->apply_gate(make_gate(entry.kind, qubits));
        return none();
    }
    // The message quotes the name exactly as the caller wrote it, not the lowered form.
    raise(PyExc_ValueError, "Unknown gate name: '" + std::string(gate_name) + "'");
}

// The member-function pointer is a template argument, so each single-qubit gate in methods gets
// its own wrapper with no table lookup at run time.
template <void (QuantumCircuit::*Apply)(std::size_t)>
PyObject* apply1(PyObject* self, const Args& args) {
    Exclusive<Circuit> circuit(self);
    std::size_t a = args[0].index();
    ((*circuit).*Apply)(a);
    return none();
}

template <void (QuantumCircuit::*Apply)(std::size_t, std::size_t)>
PyObject* apply2(PyObject* self, const Args& args) {
    Exclusive<Circuit> circuit(self);
    // Both indices are read before the gate is applied, so an invalid second argument raises
    // before the circuit changes.
    std::size_t a = args[0].index();
    std::size_t b = args[1].index();
    ((*circuit).*Apply)(a, b);
    return none();
}

PyObject* apply_ccx(PyObject* self, const Args& args) {
    Exclusive<Circuit> circuit(self);
    // All three indices are read before apply_ccx runs; the first two are controls and the third
    // is the target, matching kApplyCCX's names.
    std::size_t a = args[0].index();
    std::size_t b = args[1].index();
    std::size_t c = args[2].index();
    circuit->apply_ccx(a, b, c);
    return none();
}

// The names in these lists become the Python parameter names, and their order sets the positional
// order that args[i] reads in each function.
constexpr Signature kNew = constructor(kClass, {"num_qubits"});
constexpr Signature kFromQasmFile = static_method(kClass, "from_qasm_file", {"path"});
constexpr Signature kFromQasmStr = static_method(kClass, "from_qasm_str", {"qasm"});
constexpr Signature kRandomClifford = static_method(kClass, "random_clifford", {"n", optional("seed")});
constexpr Signature kToQasmStr = method(kClass, "to_qasm_str", {"reg_name"});
constexpr Signature kToQasmFile = method(kClass, "to_qasm_file", {"path", "reg_name"});
constexpr Signature kAppend = method(kClass, "append", {"other"});
constexpr Signature kTensor = method(kClass, "tensor", {"other"});
constexpr Signature kApplyGate = method(kClass, "apply_gate", {"gate_name", "qubits"});
constexpr Signature kApplyH = method(kClass, "apply_h", {"target"});
constexpr Signature kApplyX = method(kClass, "apply_x", {"target"});
constexpr Signature kApplyY = method(kClass, "apply_y", {"target"});
constexpr Signature kApplyZ = method(kClass, "apply_z", {"target"});
constexpr Signature kApplyS = method(kClass, "apply_s", {"target"});
constexpr Signature kApplySdg = method(kClass, "apply_sdg", {"target"});
constexpr Signature kApplySqrtX = method(kClass, "apply_sqrt_x", {"target"});
constexpr Signature kApplySqrtXdg = method(kClass, "apply_sqrt_xdg", {"target"});
constexpr Signature kApplyT = method(kClass, "apply_t", {"target"});
constexpr Signature kApplyTdg = method(kClass, "apply_tdg", {"target"});
constexpr Signature kApplyCX = method(kClass, "apply_cx", {"control", "target"});
constexpr Signature kApplyCZ = method(kClass, "apply_cz", {"qarg1", "qarg2"});
constexpr Signature kApplySwap = method(kClass, "apply_swap", {"qarg1", "qarg2"});
constexpr Signature kApplyCCX = method(kClass, "apply_ccx", {"control1", "control2", "target"});

// The empty entry at the end is the sentinel that CPython uses to find the end of a PyMethodDef
// array; it must stay last.
PyMethodDef methods[] = {
    member<kFromQasmFile, from_qasm_file>(),
    member<kFromQasmStr, from_qasm_str>(),
    member<kRandomClifford, random_clifford>(),
    member<kToQasmStr, to_qasm_str>(),
    member<kToQasmFile, to_qasm_file>(),
    member<kAppend, append>(),
    member<kTensor, tensor>(),
    member<kApplyGate, apply_gate>(),
    member<kApplyH, apply1<&QuantumCircuit::apply_h>>(),
    member<kApplyX, apply1<&QuantumCircuit::apply_x>>(),
    member<kApplyY, apply1<&QuantumCircuit::apply_y>>(),
    member<kApplyZ, apply1<&QuantumCircuit::apply_z>>(),
    member<kApplyS, apply1<&QuantumCircuit::apply_s>>(),
    member<kApplySdg, apply1<&QuantumCircuit::apply_sdg>>(),
    member<kApplySqrtX, apply1<&QuantumCircuit::apply_sqrt_x>>(),
    member<kApplySqrtXdg, apply1<&QuantumCircuit::apply_sqrt_xdg>>(),
    member<kApplyT, apply1<&QuantumCircuit::apply_t>>(),
    member<kApplyTdg, apply1<&QuantumCircuit::apply_tdg>>(),
    member<kApplyCX, apply2<&QuantumCircuit::apply_cx>>(),
    member<kApplyCZ, apply2<&QuantumCircuit::apply_cz>>(),
    member<kApplySwap, apply2<&QuantumCircuit::apply_swap>>(),
    member<kApplyCCX, apply_ccx>(),
    {},
};

// As with methods, the empty entry ends the getset array, and entries after it would not be seen.
PyGetSetDef properties[] = {
    property<num_qubits>("num_qubits"),
    property<num_gates>("num_gates"),
    property<gates>("gates"),
    {},
};

}  // namespace

ClassSpec PyQuantumCircuit::spec() {
    return {.name = "QuantumCircuit",
            .methods = methods,
            .properties = properties,
            .str = &slot<str>,
            .constructor = &new_slot<kNew, construct>,
            .doc = "QuantumCircuit(num_qubits)\n--\n\n"};
}

}  // namespace vostrel::python
