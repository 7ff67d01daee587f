/*
 * Builds QuantumCircuit values from other circuits and hands text work to the parser module.
 * append and tensor copy gate lists, and tensor shifts the second circuit's indices.
 * random_clifford converts an engine Clifford circuit gate by gate. to_string joins the display
 * form of each gate.
 */
#include "simulator/circuit/circuit.hpp"

#include "chform/circuit/clifford_circuit.hpp"
#include "simulator/circuit/parser.hpp"

namespace vostrel::simulator::circuit {

void QuantumCircuit::append(const QuantumCircuit& other) {
    // `other` may be this very circuit: reserve first so that its range stays valid.
    const std::size_t count = other.gates.size();
    gates.reserve(gates.size() + count);
    // The loop bound is fixed before any push, so appending a circuit to itself copies only the
    // gates it had at the start. For example, 3 gates become 6.
    for (std::size_t i = 0; i < count; ++i) gates.push_back(other.gates[i]);
}

QuantumCircuit QuantumCircuit::tensor(const QuantumCircuit& other) const {
    QuantumCircuit result;
    result.num_qubits = num_qubits + other.num_qubits;
    result.gates.reserve(gates.size() + other.gates.size());
    result.gates.insert(result.gates.end(), gates.begin(), gates.end());
    // The other circuit's gates are shifted by this circuit's qubit count. With num_qubits 2, its
    // CX(0, 1) becomes CX(2, 3), while this circuit's own gates keep their indices.
    for (const QuantumGate& gate : other.gates) result.gates.push_back(gate.shifted(num_qubits));
    return result;
}

QuantumCircuit QuantumCircuit::random_clifford(std::size_t n, const std::optional<random::Seed>& seed) {
    const chform::circuit::CliffordCircuit clifford = chform::circuit::CliffordCircuit::random_clifford(n, seed);
    QuantumCircuit result;
    result.num_qubits = n;
    result.gates.reserve(clifford.gates.size());
    // Each engine gate keeps its kind number and indices. The qubit count is taken from n, not
    // worked out from the gates.
    for (const auto& gate : clifford.gates) result.gates.push_back(QuantumGate::from_clifford_gate(gate));
    return result;
}

std::string QuantumCircuit::to_qasm_str(std::string_view reg_name) const { return parser::to_qasm_str(*this, reg_name); }

std::expected<QuantumCircuit, Error> QuantumCircuit::from_qasm_str(std::string_view qasm) {
    return parser::from_qasm_str(qasm);
}

std::string QuantumCircuit::to_string() const {
    std::string out = "QuantumCircuit(num_qubits=" + std::to_string(num_qubits) + ") [";
    for (std::size_t i = 0; i < gates.size(); ++i) {
        if (i) out += ", ";
        out += gates[i].to_string();
    }
    out += ']';
    return out;
}

}  // namespace vostrel::simulator::circuit
