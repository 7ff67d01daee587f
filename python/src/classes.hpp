#pragma once
// The four binding types of the module.  Each names the value its objects own,
// the class name used as the target of type refusals, its class object
// (created once by `class_object<...>()`) and the class description (members,
// slots, constructor) that its own file defines.

#include "frame.hpp"
#include "chform/pauli/pauli_string.hpp"
#include "simulator/circuit/circuit.hpp"
#include "simulator/circuit/gates.hpp"
#include "simulator/state/quantum_state.hpp"

namespace vostrel::python {

struct PyQuantumGate {
    using Value = simulator::circuit::QuantumGate;
    static constexpr const char* name = "QuantumGate";
    static inline PyTypeObject* type = nullptr;
    static ClassSpec spec();  // gate.cpp
};

struct PyQuantumCircuit {
    using Value = simulator::circuit::QuantumCircuit;
    static constexpr const char* name = "QuantumCircuit";
    static inline PyTypeObject* type = nullptr;
    static ClassSpec spec();  // circuit.cpp
};

struct PyQuantumState {
    using Value = simulator::state::QuantumState;
    static constexpr const char* name = "QuantumState";
    static inline PyTypeObject* type = nullptr;
    static ClassSpec spec();  // state.cpp
};

struct PyPauliString {
    using Value = chform::pauli::PauliString;
    static constexpr const char* name = "PauliString";
    static inline PyTypeObject* type = nullptr;
    static ClassSpec spec();  // pauli_string.cpp
};

// A gate-list argument: any sequence except str whose items are QuantumGate
// objects; each gate is copied.
inline std::vector<simulator::circuit::QuantumGate> gate_list(const Arg& arg) {
    return arg.sequence([](PyObject* item) {
        if (!PyObject_TypeCheck(item, PyQuantumGate::type)) refuse_type(item, PyQuantumGate::name);
        return *Shared<PyQuantumGate>(item);
    });
}

}  // namespace vostrel::python
