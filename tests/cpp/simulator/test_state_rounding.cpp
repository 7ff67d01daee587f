// Branches that are exactly zero but whose rounded squared norm is not: the
// norm reads 0 (never NaN), a projection onto them is refused, and a
// measurement that draws them on rounding noise alone stops.  An exact dense
// simulation says which branches are zero.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/dense_simulator.hpp"
#include "common/exact_dense_state.hpp"
#include "simulator/state/quantum_state.hpp"
#include "state_support.hpp"

namespace vostrel::test {
namespace {

using namespace state_support;
using dense::DenseState;
using dense::ExactDenseState;
using simulator::state::Scalar;
using simulator::state::StabilizerDecomposedState;

// One-qubit circuits of gates on qubit 0 whose branch of qubit 0 onto 1 is
// zero while its rounded squared norm is noise: below 0 for the first (its
// square root was NaN), above the 1e-24 that the norm threshold lets through
// for the second.
struct NoisyZero {
    const char* gates;
    bool negative;
};
const NoisyZero kNoisyZeros[] = {
    {"tdg h t t tdg t sqrt_x", true},
    {"h t h t t sqrt_x t h", false},
};

QuantumCircuit one_qubit_circuit(const std::string& names) {
    QuantumCircuit circuit = circuit_of(1, {});
    std::size_t start = 0;
    while (start < names.size()) {
        const std::size_t end = std::min(names.find(' ', start), names.size());
        const std::string name = names.substr(start, end - start);
        if (name == "h") circuit.apply_gate(QuantumGate::H(0));
        else if (name == "t") circuit.apply_gate(QuantumGate::T(0));
        else if (name == "tdg") circuit.apply_gate(QuantumGate::Tdg(0));
        else if (name == "sqrt_x") circuit.apply_gate(QuantumGate::SqrtX(0));
        else throw std::invalid_argument("unknown gate " + name);
        start = end + 1;
    }
    return circuit;
}

TEST(RoundingNoise, ZeroBranchHasNormZeroAndCannotBeProjectedOnto) {
    for (const NoisyZero& c : kNoisyZeros) {
        const QuantumCircuit circuit = one_qubit_circuit(c.gates);
        ASSERT_TRUE(ExactDenseState::run(circuit).branch_is_zero(0, true)) << c.gates;

        QuantumState projected = compile(circuit);
        ASSERT_TRUE(projected.project_unnormalized(0, true));
        const double n2 = projected.stab_decomp_state.norm_squared().value();
        if (c.negative) EXPECT_LT(n2, 0.0) << c.gates;
        else EXPECT_GT(std::sqrt(n2), 1e-12) << c.gates;
        EXPECT_EQ(projected.norm().value(), 0.0) << c.gates;

        QuantumState state = compile(circuit);
        EXPECT_EQ(error_text(state.project_normalized(0, true)), Error::impossible_projection(0, true).message())
            << c.gates;
        QuantumState certain = compile(circuit);
        ASSERT_TRUE(certain.project_normalized(0, false)) << c.gates;
        EXPECT_NEAR(certain.norm().value(), 1.0, 1e-12) << c.gates;
    }
}

// Every qubit and outcome of random Clifford+T circuits of up to 6 qubits and
// 8 T gates: a branch that is exactly zero is refused, every other one is
// accepted and renormalised as the dense reference has it.  The table holds
// zero branches whose rounded norm passes the threshold.
TEST(RoundingNoise, ProjectionRefusesExactlyTheZeroBranches) {
    int zero_branches = 0, noisy_zero_branches = 0;
    for (std::uint64_t seed = 1; seed <= 2000; ++seed) {
        const std::size_t n = 1 + seed % 6;
        const auto circuit = dense::random_circuit(n, 6 + seed % 30, seed * 11, 35, 8);
        const ExactDenseState exact = ExactDenseState::run(circuit);
        const DenseState dense_state = DenseState::run(circuit);
        for (std::size_t q = 0; q < n; ++q) {
            for (bool outcome : {false, true}) {
                const bool zero = exact.branch_is_zero(q, outcome);
                QuantumState unnormalized = compile(circuit);
                ASSERT_TRUE(unnormalized.project_unnormalized(q, outcome));
                const double n2 = unnormalized.stab_decomp_state.norm_squared().value();
                const double norm = unnormalized.norm().value();

                QuantumState state = compile(circuit);
                auto done = state.project_normalized(q, outcome);
                if (zero) {
                    ++zero_branches;
                    noisy_zero_branches += n2 > 0.0 && std::sqrt(n2) >= 1e-12;
                    EXPECT_EQ(norm, 0.0) << "seed " << seed << " qubit " << q;
                    EXPECT_EQ(error_text(done), Error::impossible_projection(q, outcome).message())
                        << "seed " << seed << " qubit " << q;
                    continue;
                }
                DenseState reference = dense_state;
                reference.project(q, outcome);
                const double p = reference.norm_squared();
                ASSERT_GT(p, 1e-6) << "seed " << seed << ": a nonzero branch this small needs a closer look";
                EXPECT_NEAR(norm, std::sqrt(p), 1e-10) << "seed " << seed;
                ASSERT_TRUE(done) << "seed " << seed << " qubit " << q << ": " << done.error().message();
                reference.scale(1.0 / std::sqrt(p));
                EXPECT_LT(reference.distance(statevector(state)), 1e-10) << "seed " << seed << " qubit " << q;
                EXPECT_NEAR(state.norm().value(), 1.0, 1e-10) << "seed " << seed;
            }
        }
    }
    EXPECT_GT(zero_branches, 100);
    EXPECT_GT(noisy_zero_branches, 0);
}

// The state of the first noisy circuit with every coefficient times 2^20,
// minus the same state written as one term, plus `rest` times |0>: the branch
// of qubit 0 onto 1 is zero, with a rounded squared norm near -1e-4.
StabilizerDecomposedState cancelled_state(Scalar rest) {
    const QuantumCircuit circuit = one_qubit_circuit(kNoisyZeros[0].gates);
    StabilizerDecomposedState state = compile(circuit).stab_decomp_state;
    for (Scalar& c : state.coefficients) c = c.times_sqrt2_power(40);
    // The circuit's state is e^(i*pi*k/4)|0>; k is read from its amplitude.
    const Complex a = statevector(compile(circuit))[0];
    const auto k = static_cast<std::uint8_t>(std::lround(std::arg(a) / (std::numbers::pi / 4)) & 7);
    const auto zero_form = chform::StabilizerCHForm::create(1).value();
    state.stabilizers.push_back(zero_form);
    state.coefficients.push_back(Scalar::polar(static_cast<std::uint8_t>(k + 4), -40));
    if (!rest.is_zero()) {
        state.stabilizers.push_back(zero_form);
        state.coefficients.push_back(rest);
    }
    return state;
}

// Measurement keeps the weights of the rounded norms (seeded outcomes stay as
// they were), but an outcome whose branch is zero stops it: here the rounded
// squared norm of that branch is about -1e-4, so it used to be drawn every
// time and the state renormalised by the square root of a negative number.
TEST(RoundingNoise, MeasurementStopsOnAZeroBranch) {
    struct Case {
        const char* what;
        Scalar rest;
        const char* message;  // nullptr: outcome 0
    };
    const Case cases[] = {
        {"the zero vector", Scalar::zero(), "Measurement on a zero-norm state is not possible."},
        {"2^-7 |0>", Scalar::polar(0, 14), "Measurement resulted in a zero-norm state, which is not physical."},
        {"|0>", Scalar::one(), nullptr},
    };
    for (const Case& c : cases) {
        StabilizerDecomposedState one_branch = cancelled_state(c.rest), zero_branch = one_branch;
        ASSERT_TRUE(one_branch.project_unnormalized(0, true));
        ASSERT_TRUE(zero_branch.project_unnormalized(0, false));
        const double l = one_branch.norm_squared().value(), m = zero_branch.norm_squared().value();
        ASSERT_LT(l, -1e-6) << c.what;
        // u < m / (m + l) draws outcome 0: never in the first two cases.
        ASSERT_EQ(m / (m + l) > 0.0, c.message == nullptr) << c.what;
        for (std::uint64_t seed : {0, 1, 2}) {
            StabilizerDecomposedState state = cancelled_state(c.rest);
            auto outcomes = state.measure({0}, seed_of(seed));
            if (c.message) EXPECT_EQ(error_text(outcomes), Error::not_implemented(c.message).message()) << c.what;
            else EXPECT_EQ(outcomes.value(), std::vector<bool>{false}) << c.what;
        }
    }
}

}  // namespace
}  // namespace vostrel::test
