#pragma once
// The simulator's circuit: a qubit count and an ordered gate list.  Nothing
// here checks indices against the count; states built from the circuit do.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "random/chacha.hpp"
#include "simulator/circuit/gates.hpp"
#include "simulator/error.hpp"

namespace vostrel::simulator::circuit {

struct QuantumCircuit {
    std::vector<QuantumGate> gates;
    std::size_t num_qubits = 0;

    void apply_gate(const QuantumGate& gate) { gates.push_back(gate); }
    void apply_h(std::size_t target) { apply_gate(QuantumGate::H(target)); }
    void apply_x(std::size_t target) { apply_gate(QuantumGate::X(target)); }
    void apply_y(std::size_t target) { apply_gate(QuantumGate::Y(target)); }
    void apply_z(std::size_t target) { apply_gate(QuantumGate::Z(target)); }
    void apply_s(std::size_t target) { apply_gate(QuantumGate::S(target)); }
    void apply_sdg(std::size_t target) { apply_gate(QuantumGate::Sdg(target)); }
    void apply_sqrt_x(std::size_t target) { apply_gate(QuantumGate::SqrtX(target)); }
    void apply_sqrt_xdg(std::size_t target) { apply_gate(QuantumGate::SqrtXdg(target)); }
    void apply_t(std::size_t target) { apply_gate(QuantumGate::T(target)); }
    void apply_tdg(std::size_t target) { apply_gate(QuantumGate::Tdg(target)); }
    void apply_cx(std::size_t control, std::size_t target) { apply_gate(QuantumGate::CX(control, target)); }
    void apply_cz(std::size_t qarg1, std::size_t qarg2) { apply_gate(QuantumGate::CZ(qarg1, qarg2)); }
    void apply_swap(std::size_t qarg1, std::size_t qarg2) { apply_gate(QuantumGate::Swap(qarg1, qarg2)); }
    void apply_ccx(std::size_t control1, std::size_t control2, std::size_t target) {
        apply_gate(QuantumGate::CCX(control1, control2, target));
    }

    // Appends copies of `other`'s gates; the qubit count stays.
    void append(const QuantumCircuit& other);
    // Side by side: `other`'s indices raised by this circuit's qubit count.
    QuantumCircuit tensor(const QuantumCircuit& other) const;
    static QuantumCircuit random_clifford(std::size_t n, const std::optional<random::Seed>& seed);

    // OpenQASM 2.0 text (forwarded to the parser module).
    std::string to_qasm_str(std::string_view reg_name) const;
    static std::expected<QuantumCircuit, Error> from_qasm_str(std::string_view qasm);

    // "QuantumCircuit(num_qubits=2) [H(0), CX(0, 1)]".
    std::string to_string() const;
};

}  // namespace vostrel::simulator::circuit
