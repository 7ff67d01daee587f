#pragma once
// Shared pieces of the public-state tests: compiling circuits, seeds, the
// recorded draws of the reference random stream, and error texts.

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/dense_simulator.hpp"
#include "random/chacha.hpp"
#include "reference_draws.hpp"
#include "simulator/circuit/circuit.hpp"
#include "simulator/state/quantum_state.hpp"

namespace vostrel::test::state_support {

using simulator::Error;
using simulator::circuit::QuantumCircuit;
using simulator::circuit::QuantumGate;
using simulator::state::QuantumState;
using Complex = std::complex<double>;

inline QuantumState compile(const QuantumCircuit& circuit) {
    auto state = QuantumState::from_circuit(circuit);
    if (!state) throw std::runtime_error("compilation failed: " + state.error().message());
    return std::move(*state);
}

inline QuantumCircuit circuit_of(std::size_t n, std::vector<QuantumGate> gates) {
    QuantumCircuit circuit;
    circuit.num_qubits = n;
    circuit.gates = std::move(gates);
    return circuit;
}

// `circuit` widened by one qubit in H T H |0>, whose outcome 1 has the
// probability sin^2(pi/8): projecting it gives a global factor with all bits
// of its mantissa in use.
inline QuantumCircuit with_magic_qubit(QuantumCircuit circuit) {
    const std::size_t q = circuit.num_qubits++;
    circuit.apply_h(q);
    circuit.apply_t(q);
    circuit.apply_h(q);
    return circuit;
}

inline std::vector<Complex> statevector(const QuantumState& state) {
    auto v = state.to_statevector();
    if (!v) throw std::runtime_error("state vector failed: " + v.error().message());
    return std::move(*v);
}

// The seed that the integer `value` gives: its 32 little-endian bytes.
inline random::Seed seed_of(std::uint64_t value) {
    random::Seed seed{};
    for (int b = 0; b < 8; ++b) seed[b] = static_cast<std::uint8_t>(value >> (8 * b));
    return seed;
}

// The message of an expected error, or a marker when there was none.
template <typename T>
std::string error_text(const std::expected<T, Error>& result) {
    return result ? std::string("<no error>") : result.error().message();
}

}  // namespace vostrel::test::state_support
