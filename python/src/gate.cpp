// The QuantumGate class: one gate of a circuit, made by one static method per
// gate kind; it never changes after it is made.

#include <string>

#include "classes.hpp"

namespace vostrel::python {

namespace {

using simulator::circuit::QuantumGate;
using Gate = PyQuantumGate;

// The class name given to every Signature below; spec() repeats the same text as its .name.
constexpr const char* kClass = "QuantumGate";

// Shared body of every single-qubit factory: args[0] is the "target" index, passed to Make, and
// the resulting gate is wrapped as a new QuantumGate object, so that one_qubit<&QuantumGate::H>
// called with target 3 returns the wrapped H(3).
template <QuantumGate (*Make)(std::size_t)>
PyObject* one_qubit(PyObject*, const Args& args) {
    std::size_t a = args[0].index();
    return wrap<Gate>(Make(a));
}

// Arguments reach Make in Signature order, so for cx the control is passed first and the target
// second, and for cz and swap qarg1 comes before qarg2.
template <QuantumGate (*Make)(std::size_t, std::size_t)>
PyObject* two_qubit(PyObject*, const Args& args) {
    std::size_t a = args[0].index();
    std::size_t b = args[1].index();
    return wrap<Gate>(Make(a, b));
}

// Used only for ccx: control1, control2 and target are passed to Make in that order.
template <QuantumGate (*Make)(std::size_t, std::size_t, std::size_t)>
PyObject* three_qubit(PyObject*, const Args& args) {
    std::size_t a = args[0].index();
    std::size_t b = args[1].index();
    std::size_t c = args[2].index();
    return wrap<Gate>(Make(a, b, c));
}

// Instance method taking no arguments; the gate's answer is returned as a Python bool.
PyObject* is_clifford(PyObject* self, const Args&) {
    return to_py(Shared<Gate>(self)->is_clifford());
}

PyObject* is_t_type(PyObject* self, const Args&) {
    return to_py(Shared<Gate>(self)->is_t_type());
}

PyObject* name(PyObject* self) {
    return to_py(Shared<Gate>(self)->name());
}

// The list keeps the order in which the gate reports its qubits, so for cx built as cx(2, 5) the
// control index comes first.
PyObject* qubits(PyObject* self) {
    Shared<Gate> gate(self);
    return to_list(gate->qubits(), [](std::size_t q) { return to_py(std::uint64_t{q}); });
}

PyObject* str(PyObject* self) {
    return to_py(Shared<Gate>(self)->to_string());
}

// Adds the angle-bracket wrapper to the text that str() returns.
PyObject* repr(PyObject* self) {
    return to_py("<QuantumGate: " + Shared<Gate>(self)->to_string() + ">");
}

// Static methods are called on the class and make a new gate; the listed names are the Python
// keyword names, and args[i] in the handlers follows this order.
constexpr Signature kH = static_method(kClass, "h", {"target"});
constexpr Signature kX = static_method(kClass, "x", {"target"});
constexpr Signature kY = static_method(kClass, "y", {"target"});
constexpr Signature kZ = static_method(kClass, "z", {"target"});
constexpr Signature kS = static_method(kClass, "s", {"target"});
constexpr Signature kSdg = static_method(kClass, "sdg", {"target"});
constexpr Signature kSqrtX = static_method(kClass, "sqrt_x", {"target"});
constexpr Signature kSqrtXdg = static_method(kClass, "sqrt_xdg", {"target"});
constexpr Signature kCX = static_method(kClass, "cx", {"control", "target"});
constexpr Signature kCZ = static_method(kClass, "cz", {"qarg1", "qarg2"});
constexpr Signature kSwap = static_method(kClass, "swap", {"qarg1", "qarg2"});
constexpr Signature kT = static_method(kClass, "t", {"target"});
constexpr Signature kTdg = static_method(kClass, "tdg", {"target"});
constexpr Signature kCCX = static_method(kClass, "ccx", {"control1", "control2", "target"});
// Methods bound to an instance and taking no arguments.
constexpr Signature kIsClifford = method(kClass, "is_clifford");
constexpr Signature kIsTType = method(kClass, "is_t_type");

// Each entry pairs a Signature with its handler, and the empty entry at the end is the sentinel
// that CPython needs to find the end of the table.
PyMethodDef methods[] = {
    member<kH, one_qubit<&QuantumGate::H>>(),
    member<kX, one_qubit<&QuantumGate::X>>(),
    member<kY, one_qubit<&QuantumGate::Y>>(),
    member<kZ, one_qubit<&QuantumGate::Z>>(),
    member<kS, one_qubit<&QuantumGate::S>>(),
    member<kSdg, one_qubit<&QuantumGate::Sdg>>(),
    member<kSqrtX, one_qubit<&QuantumGate::SqrtX>>(),
    member<kSqrtXdg, one_qubit<&QuantumGate::SqrtXdg>>(),
    member<kCX, two_qubit<&QuantumGate::CX>>(),
    member<kCZ, two_qubit<&QuantumGate::CZ>>(),
    member<kSwap, two_qubit<&QuantumGate::Swap>>(),
    member<kT, one_qubit<&QuantumGate::T>>(),
    member<kTdg, one_qubit<&QuantumGate::Tdg>>(),
    member<kCCX, three_qubit<&QuantumGate::CCX>>(),
    member<kIsClifford, is_clifford>(),
    member<kIsTType, is_t_type>(),
    {},
};

// Both are exposed as attributes rather than calls, and the list ends with an empty sentinel.
PyGetSetDef properties[] = {
    property<name>("name"),
    property<qubits>("qubits"),
    {},
};

}  // namespace

ClassSpec PyQuantumGate::spec() {
    return {.name = "QuantumGate", .methods = methods, .properties = properties, .str = &slot<str>, .repr = &slot<repr>};
}

}  // namespace vostrel::python
