// The public state: every operation either forwards to the decomposed state
// or runs its term loop through it.

#include "simulator/state/quantum_state.hpp"

#include <cmath>
#include <utility>

#include "simulator/state/compiler/compiler.hpp"

namespace vostrel::simulator::state {

using circuit::QuantumGate;

std::expected<QuantumState, Error> QuantumState::from_circuit(const circuit::QuantumCircuit& circuit) {
    auto compiled = compiler::StabDecompCompiler{}.compile(circuit);
    if (!compiled) return std::unexpected(Error::compile(std::move(compiled.error())));
    return QuantumState{std::move(*compiled)};
}

std::expected<void, Error> QuantumState::apply_gate(const QuantumGate& gate) {
    return stab_decomp_state.apply_gate(gate);
}

std::expected<void, Error> QuantumState::apply_gates(const std::vector<QuantumGate>& gates) {
    // One scratch space serves every gate: nothing allocates once the first
    // gate has changed a term.
    chform::ScratchWords scratch = stab_decomp_state.term_scratch();
    for (const QuantumGate& gate : gates) {
        if (auto done = stab_decomp_state.apply_gate(gate, scratch.span()); !done) return done;
    }
    return {};
}

// Each gate method is the term loop of its gate.
std::expected<void, Error> QuantumState::apply_h(std::size_t qubit) { return apply_gate(QuantumGate::H(qubit)); }
std::expected<void, Error> QuantumState::apply_x(std::size_t qubit) { return apply_gate(QuantumGate::X(qubit)); }
std::expected<void, Error> QuantumState::apply_y(std::size_t qubit) { return apply_gate(QuantumGate::Y(qubit)); }
std::expected<void, Error> QuantumState::apply_z(std::size_t qubit) { return apply_gate(QuantumGate::Z(qubit)); }
std::expected<void, Error> QuantumState::apply_s(std::size_t qubit) { return apply_gate(QuantumGate::S(qubit)); }
std::expected<void, Error> QuantumState::apply_sdg(std::size_t qubit) { return apply_gate(QuantumGate::Sdg(qubit)); }
std::expected<void, Error> QuantumState::apply_sqrt_x(std::size_t qubit) {
    return apply_gate(QuantumGate::SqrtX(qubit));
}
std::expected<void, Error> QuantumState::apply_sqrt_xdg(std::size_t qubit) {
    return apply_gate(QuantumGate::SqrtXdg(qubit));
}
std::expected<void, Error> QuantumState::apply_cx(std::size_t control, std::size_t target) {
    return apply_gate(QuantumGate::CX(control, target));
}
std::expected<void, Error> QuantumState::apply_cz(std::size_t qarg1, std::size_t qarg2) {
    return apply_gate(QuantumGate::CZ(qarg1, qarg2));
}
std::expected<void, Error> QuantumState::apply_swap(std::size_t qarg1, std::size_t qarg2) {
    return apply_gate(QuantumGate::Swap(qarg1, qarg2));
}

std::expected<void, Error> QuantumState::project_normalized(std::size_t qubit, bool outcome) {
    StabilizerDecomposedState& state = stab_decomp_state;
    if (qubit >= state.num_qubits) return std::unexpected(Error::qubit_index_out_of_bounds(qubit, state.num_qubits));
    // Everything the projection and its norm need is taken first: the state
    // is projected in place, and nothing after that allocates, so a lack of
    // memory leaves the state as it was.
    NormSpace space(state, 1);
    if (auto done = state.project_unnormalized(qubit, outcome, space.scratch()); !done) return done;
    auto norm_squared = state.norm_squared_with_zero_test(space);
    if (!norm_squared) return std::unexpected(std::move(norm_squared.error()));
    const double n2 = norm_squared->value;
    // A branch that is exactly zero is refused however far rounding has
    // lifted its computed norm.
    if (n2 < 0.0 || std::isnan(n2) || std::sqrt(n2) < 1e-12 || norm_squared->exactly_zero) {
        return std::unexpected(Error::impossible_projection(qubit, outcome));
    }
    // Both parts divided by the norm (a division, not a product with its reciprocal).
    const double norm = std::sqrt(n2);
    Complex& g = state.global_factor;
    g = Complex(g.real() / norm, g.imag() / norm);
    return {};
}

std::expected<void, Error> QuantumState::project_unnormalized(std::size_t qubit, bool outcome) {
    return stab_decomp_state.project_unnormalized(qubit, outcome);
}

std::expected<void, Error> QuantumState::discard(std::size_t qubit) { return stab_decomp_state.discard(qubit); }

std::expected<double, Error> QuantumState::norm() const {
    auto norm_squared = stab_decomp_state.norm_squared_with_zero_test();
    if (!norm_squared) return std::unexpected(std::move(norm_squared.error()));
    // The zero vector has norm 0, and a squared norm that rounding has taken
    // below 0 reads as 0, never as the square root of a negative number.
    const double n2 = norm_squared->value;
    if (norm_squared->exactly_zero || !(n2 > 0.0)) return 0.0;
    return std::sqrt(n2);
}

std::expected<Complex, Error> QuantumState::inner_product(const QuantumState& other) const {
    return stab_decomp_state.inner_product(other.stab_decomp_state);
}

std::expected<std::vector<bool>, Error> QuantumState::measure(const std::vector<std::size_t>& qargs,
                                                              const std::optional<random::Seed>& seed) {
    return stab_decomp_state.measure(qargs, seed);
}

std::expected<std::vector<bool>, Error> QuantumState::measure_all(const std::optional<random::Seed>& seed) {
    return stab_decomp_state.measure_all(seed);
}

std::expected<std::vector<SampleOutcome>, Error> QuantumState::sample(const std::vector<std::size_t>& qargs,
                                                                      std::uint64_t shots,
                                                                      const std::optional<random::Seed>& seed) const {
    return stab_decomp_state.sample(qargs, shots, seed);
}

std::expected<double, Error> QuantumState::exp_value(const chform::pauli::PauliString& pauli_op) const {
    return stab_decomp_state.exp_value(pauli_op);
}

std::expected<std::vector<Complex>, Error> QuantumState::to_statevector() const {
    return stab_decomp_state.to_statevector();
}

}  // namespace vostrel::simulator::state
