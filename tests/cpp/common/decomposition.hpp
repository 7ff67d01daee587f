#pragma once
// Test helpers for stabilizer decompositions: the dense amplitudes of a
// decomposition taken from its fields (each term's engine state vector times
// its coefficient, times the global factor), random decompositions built
// side by side with their dense twins, and field-by-field equality of forms
// and decompositions.

#include <bit>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "chform/circuit/clifford_circuit.hpp"
#include "chform/form/stabilizer_ch_form.hpp"
#include "common/dense_simulator.hpp"
#include "simulator/state/stabilizer_decomposed_state/stabilizer_decomposed_state.hpp"
#include "simulator/state/types/scalar.hpp"

namespace vostrel::test {

using simulator::state::Scalar;
using simulator::state::StabilizerDecomposedState;

// global_factor * sum_j c_j |phi_j>, as 2^n amplitudes.
inline std::vector<std::complex<double>> decomposition_amplitudes(const StabilizerDecomposedState& state) {
    std::vector<std::complex<double>> acc(std::size_t{1} << state.num_qubits, 0.0);
    for (std::size_t j = 0; j < state.num_pairs(); ++j) {
        const auto term = state.stabilizers[j].to_statevector();
        if (term.size() != acc.size()) throw std::logic_error("term of the wrong size");
        const auto c = state.coefficients[j].to_complex();
        for (std::size_t x = 0; x < acc.size(); ++x) acc[x] += c * term[x];
    }
    for (auto& a : acc) a *= state.global_factor;
    return acc;
}

// Whether two complex numbers have the same bits.
inline bool same_bits(std::complex<double> a, std::complex<double> b) {
    return std::bit_cast<std::uint64_t>(a.real()) == std::bit_cast<std::uint64_t>(b.real()) &&
           std::bit_cast<std::uint64_t>(a.imag()) == std::bit_cast<std::uint64_t>(b.imag());
}

// Every field equal, the complex ones to the bit.
inline bool same_form(const chform::StabilizerCHForm& a, const chform::StabilizerCHForm& b) {
    return a.num_qubits == b.num_qubits && a.mat_g == b.mat_g && a.mat_f == b.mat_f && a.mat_m == b.mat_m &&
           a.gamma == b.gamma && a.vec_v == b.vec_v && a.vec_s == b.vec_s && same_bits(a.omega, b.omega) &&
           a.phase_factor == b.phase_factor;
}

inline bool same_state(const StabilizerDecomposedState& a, const StabilizerDecomposedState& b) {
    if (a.num_qubits != b.num_qubits || a.coefficients != b.coefficients ||
        !same_bits(a.global_factor, b.global_factor) || a.stabilizers.size() != b.stabilizers.size())
        return false;
    for (std::size_t j = 0; j < a.stabilizers.size(); ++j)
        if (!same_form(a.stabilizers[j], b.stabilizers[j])) return false;
    return true;
}

// The CH form that a Clifford-only circuit prepares.
inline chform::StabilizerCHForm form_of(const simulator::circuit::QuantumCircuit& circuit) {
    chform::circuit::CliffordCircuit engine;
    engine.num_qubits = circuit.num_qubits;
    for (const auto& gate : circuit.gates) engine.add_gate(gate.to_clifford_gate().value());
    return chform::StabilizerCHForm::from_clifford_circuit(engine).value();
}

// A decomposition of `rank` random Clifford terms on n qubits with random
// exact coefficients (one in five Zero, powers from -2 to 3) and the dense
// vector it represents, computed without the engine.
struct RandomDecomposition {
    StabilizerDecomposedState state;
    dense::DenseState reference;
};

inline RandomDecomposition random_decomposition(std::size_t n, std::size_t rank, std::uint64_t seed,
                                                std::complex<double> global_factor = {1.0, 0.0}) {
    std::mt19937_64 rng(seed);
    StabilizerDecomposedState state;
    state.num_qubits = n;
    state.global_factor = global_factor;
    std::vector<std::complex<double>> reference(std::size_t{1} << n, 0.0);
    for (std::size_t j = 0; j < rank; ++j) {
        const auto circuit = dense::random_circuit(n, 4 * n + 3, rng(), /*t_share=*/0);
        const Scalar c = rng() % 5 == 0 ? Scalar::zero()
                                        : Scalar::polar(static_cast<std::uint8_t>(rng() % 8),
                                                        static_cast<std::int64_t>(rng() % 6) - 2);
        state.stabilizers.push_back(form_of(circuit));
        state.coefficients.push_back(c);
        const auto term = dense::DenseState::run(circuit);
        const std::complex<double> value = c.is_zero()
                                               ? std::complex<double>(0.0)
                                               : std::polar(std::exp2(-0.5 * static_cast<double>(c.inv_sqrt2_power())),
                                                            std::numbers::pi / 4 * c.phase());
        for (std::size_t x = 0; x < reference.size(); ++x) reference[x] += value * global_factor * term[x];
    }
    return {std::move(state), dense::DenseState::from_amplitudes(n, std::move(reference))};
}

}  // namespace vostrel::test
