/*
 * A thin facade over one StabilizerDecomposedState, which is its only state and is reachable
 * directly. Each single-gate method builds a QuantumGate and passes it to apply_gate, and most
 * other calls forward unchanged. Two methods add their own steps: apply_gates reuses one scratch
 * space for the whole gate list, and project_normalized projects, checks the branch's norm and
 * then divides global_factor by that norm.
 */
#pragma once
// The simulator's public state: one stabilizer decomposition, made only by
// compiling a circuit, changed by Clifford gates, projection, removal and
// measurement, and read by norms, overlaps, sampling, expectation values and
// state vectors.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "chform/pauli/pauli_string.hpp"
#include "random/chacha.hpp"
#include "simulator/circuit/circuit.hpp"
#include "simulator/circuit/gates.hpp"
#include "simulator/error.hpp"
#include "simulator/state/stabilizer_decomposed_state/stabilizer_decomposed_state.hpp"

namespace vostrel::simulator::state {

class QuantumState {
public:
    // Compiler failures come back wrapped by Error::compile.
    static std::expected<QuantumState, Error> from_circuit(const circuit::QuantumCircuit& circuit);

    std::expected<void, Error> apply_gate(const circuit::QuantumGate& gate);
    // Gates run in list order and stop at the first error, so the gates before it stay applied.
    std::expected<void, Error> apply_gates(const std::vector<circuit::QuantumGate>& gates);
    std::expected<void, Error> apply_h(std::size_t qubit);
    std::expected<void, Error> apply_x(std::size_t qubit);
    std::expected<void, Error> apply_y(std::size_t qubit);
    std::expected<void, Error> apply_z(std::size_t qubit);
    std::expected<void, Error> apply_s(std::size_t qubit);
    std::expected<void, Error> apply_sdg(std::size_t qubit);
    std::expected<void, Error> apply_sqrt_x(std::size_t qubit);
    std::expected<void, Error> apply_sqrt_xdg(std::size_t qubit);
    std::expected<void, Error> apply_cx(std::size_t control, std::size_t target);
    std::expected<void, Error> apply_cz(std::size_t qarg1, std::size_t qarg2);
    std::expected<void, Error> apply_swap(std::size_t qarg1, std::size_t qarg2);

    // Refuses a branch that is exactly zero or whose norm is below 1e-12; on success only
    // global_factor is rescaled, and the terms keep their coefficients.
    std::expected<void, Error> project_normalized(std::size_t qubit, bool outcome);
    std::expected<void, Error> project_unnormalized(std::size_t qubit, bool outcome);
    std::expected<void, Error> discard(std::size_t qubit);

    // Returns 0.0 both for an exactly zero state and for a squared norm that rounding has taken to
    // 0 or below.
    std::expected<double, Error> norm() const;
    std::expected<Complex, Error> inner_product(const QuantumState& other) const;

    std::expected<std::vector<bool>, Error> measure(const std::vector<std::size_t>& qargs,
                                                    const std::optional<random::Seed>& seed);
    std::expected<std::vector<bool>, Error> measure_all(const std::optional<random::Seed>& seed);
    std::expected<std::vector<SampleOutcome>, Error> sample(const std::vector<std::size_t>& qargs, std::uint64_t shots,
                                                            const std::optional<random::Seed>& seed) const;
    std::expected<double, Error> exp_value(const chform::pauli::PauliString& pauli_op) const;
    std::expected<std::vector<Complex>, Error> to_statevector() const;

    std::size_t num_qubits() const { return stab_decomp_state.num_qubits; }
    // The number of forms held, not the rank of the state's exact decomposition.
    std::size_t stabilizer_rank() const { return stab_decomp_state.stabilizers.size(); }

    StabilizerDecomposedState stab_decomp_state;
};

}  // namespace vostrel::simulator::state
