// The QuantumState class: a simulated state, made from a circuit by
// compilation.

#include <expected>
#include <string>
#include <type_traits>

#include "classes.hpp"

namespace vostrel::python {

namespace {

using State = PyQuantumState;
using simulator::state::QuantumState;

constexpr const char* kClass = "QuantumState";

// Every simulator error of a state operation is a ValueError with its message.
template <class T>
T value_or_raise(std::expected<T, simulator::Error> result) {
    if (!result) raise(PyExc_ValueError, result.error().message());
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

PyObject* from_circuit(PyObject*, const Args& args) {
    auto circuit = args[0].instance<PyQuantumCircuit>();
    return wrap<State>(value_or_raise(QuantumState::from_circuit(*circuit)));
}

PyObject* apply_gates(PyObject* self, const Args& args) {
    Exclusive<State> state(self);
    std::vector<simulator::circuit::QuantumGate> gates = gate_list(args[0]);
    value_or_raise(state->apply_gates(gates));
    return none();
}

// project_normalized and project_unnormalized.
template <std::expected<void, simulator::Error> (QuantumState::*Project)(std::size_t, bool)>
PyObject* project(PyObject* self, const Args& args) {
    Exclusive<State> state(self);
    std::size_t qubit = args[0].index();
    bool outcome = args[1].flag();
    value_or_raise(((*state).*Project)(qubit, outcome));
    return none();
}

PyObject* stabilizer_rank(PyObject* self) {
    return to_py(std::uint64_t{Shared<State>(self)->stabilizer_rank()});
}

PyObject* num_qubits(PyObject* self) {
    return to_py(std::uint64_t{Shared<State>(self)->num_qubits()});
}

PyObject* str(PyObject* self) {
    Shared<State> state(self);
    return to_py("QuantumState(num_qubits=" + std::to_string(state->num_qubits()) +
                 ", stabilizer_rank=" + std::to_string(state->stabilizer_rank()) + ")");
}

constexpr Signature kFromCircuit = static_method(kClass, "from_circuit", {"circuit"});
constexpr Signature kProjectNormalized = method(kClass, "project_normalized", {"qubit", "outcome"});
constexpr Signature kProjectUnnormalized = method(kClass, "project_unnormalized", {"qubit", "outcome"});
constexpr Signature kApplyGates = method(kClass, "apply_gates", {"gates"});

PyMethodDef methods[] = {
    member<kFromCircuit, from_circuit>(),
    member<kProjectNormalized, project<&QuantumState::project_normalized>>(),
    member<kProjectUnnormalized, project<&QuantumState::project_unnormalized>>(),
    member<kApplyGates, apply_gates>(),
    {},
};

PyGetSetDef properties[] = {
    property<stabilizer_rank>("stabilizer_rank"),
    property<num_qubits>("num_qubits"),
    {},
};

}  // namespace

ClassSpec PyQuantumState::spec() {
    return {.name = "QuantumState", .methods = methods, .properties = properties, .str = &slot<str>};
}

}  // namespace vostrel::python
