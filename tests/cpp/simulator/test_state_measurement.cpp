// Measurement with collapse: seeded outcomes follow the reference generator's
// uniform doubles and the dense branch probabilities, and the collapsed,
// renormalised state matches the dense one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "common/dense_simulator.hpp"
#include "simulator/state/quantum_state.hpp"
#include "state_support.hpp"

namespace vostrel::test {
namespace {

using namespace state_support;
using dense::DenseState;

TEST(StateMeasure, SeededOutcomesFollowTheReferenceDoublesAndDenseProbabilities) {
    for (std::uint64_t seed = 0; seed < 30; ++seed) {
        const std::size_t n = 2 + seed % 4;
        const auto circuit = dense::random_circuit(n, 30, seed + 101, 30, 8);
        std::mt19937_64 rng(seed);
        std::vector<std::size_t> qargs(n);
        for (std::size_t q = 0; q < n; ++q) qargs[q] = q;
        std::shuffle(qargs.begin(), qargs.end(), rng);
        qargs.resize(1 + rng() % n);

        const auto u = reference_doubles(seed, qargs.size());
        DenseState reference = DenseState::run(circuit);
        std::vector<bool> expected;
        for (std::size_t k = 0; k < qargs.size(); ++k) {
            DenseState zero = reference;
            zero.project(qargs[k], false);
            const double p0 = zero.norm_squared() / reference.norm_squared();
            ASSERT_GT(std::abs(u[k] - p0), 1e-9) << "draw too close to the branch probability to decide";
            const bool outcome = !(u[k] < p0);
            expected.push_back(outcome);
            reference.project(qargs[k], outcome);
            reference.scale(1.0 / std::sqrt(reference.norm_squared()));
        }

        QuantumState state = compile(circuit);
        auto outcomes = state.measure(qargs, seed_of(seed));
        ASSERT_TRUE(outcomes) << outcomes.error().message();
        EXPECT_EQ(*outcomes, expected) << "seed " << seed;
        EXPECT_LT(reference.distance(statevector(state)), 1e-10) << "seed " << seed;
        EXPECT_NEAR(state.norm().value(), 1.0, 1e-10);

        // The same seed gives the same outcomes again.
        QuantumState again = compile(circuit);
        EXPECT_EQ(again.measure(qargs, seed_of(seed)).value(), expected);
    }
}

// A certain outcome still takes its draw: the second qubit sees the second
// double.  The second uniform double of each seed in the reference stream;
// each seed's first double would give the opposite outcome.
TEST(StateMeasure, CertainOutcomeConsumesOneDraw) {
    const struct {
        std::uint64_t seed;
        double second_double;
        bool outcome;
    } cases[] = {
        {0, 8.34032438479703209e-1, true},  {1, 3.76304271490572884e-2, false}, {5, 3.63593627362650440e-1, false},
        {8, 9.80534234119355697e-1, true},  {10, 8.92847612359167098e-1, true},
    };
    for (const auto& c : cases) {
        QuantumState state = compile(circuit_of(2, {QuantumGate::H(1)}));
        auto outcomes = state.measure({0, 1}, seed_of(c.seed));
        ASSERT_TRUE(outcomes);
        EXPECT_EQ(*outcomes, (std::vector<bool>{false, c.outcome})) << "seed " << c.seed;
    }
}

TEST(StateMeasure, ResultsFollowTheOrderOfTheQubitList) {
    QuantumState state = compile(circuit_of(3, {QuantumGate::X(1)}));
    EXPECT_EQ(state.measure_all(seed_of(3)).value(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(state.measure({1, 0}, seed_of(3)).value(), (std::vector<bool>{true, false}));
}

TEST(StateMeasure, ProjectedQubitIsMeasuredWithCertaintyAndRenormalised) {
    QuantumState state = compile(circuit_of(2, {QuantumGate::H(0), QuantumGate::CX(0, 1)}));
    ASSERT_TRUE(state.project_unnormalized(0, true));
    EXPECT_NEAR(state.norm().value(), std::sqrt(0.5), 1e-15);
    for (std::uint64_t seed = 0; seed < 5; ++seed) EXPECT_EQ(state.measure({0}, seed_of(seed)).value(), std::vector<bool>{true});
    EXPECT_EQ(state.measure({1}, std::nullopt).value(), std::vector<bool>{true});
    EXPECT_NEAR(state.norm().value(), 1.0, 1e-15);
}

// Each measured qubit multiplies the global factor by the complex number
// (1/sqrt(p), 0), p the chosen branch's squared norm, to the bit.
TEST(StateMeasure, RenormalisationMultipliesByTheReciprocalNorm) {
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        QuantumState state = compile(with_magic_qubit(dense::random_circuit(3, 30, seed * 5, 40, 8)));
        // A global factor other than 1 to start from.
        ASSERT_TRUE(state.project_normalized(3, true));
        QuantumState copy = state;
        const auto outcomes = state.measure({0, 1, 2}, seed_of(seed)).value();
        for (std::size_t k = 0; k < 3; ++k) {
            const Complex g = copy.stab_decomp_state.global_factor;
            ASSERT_TRUE(copy.project_unnormalized(k, outcomes[k]));
            const double s = 1.0 / std::sqrt(copy.stab_decomp_state.norm_squared().value());
            copy.stab_decomp_state.global_factor = Complex(g.real() * s - g.imag() * 0.0, g.real() * 0.0 + g.imag() * s);
        }
        EXPECT_EQ(state.stab_decomp_state.global_factor, copy.stab_decomp_state.global_factor) << "seed " << seed;
        EXPECT_EQ(statevector(state), statevector(copy));
    }
}

TEST(StateMeasure, AnyNumberOfQubitsIsAccepted) {
    const std::size_t n = 130;
    std::vector<QuantumGate> gates;
    std::vector<bool> expected(n, false);
    for (std::size_t q = 0; q < n; q += 3) {
        gates.push_back(QuantumGate::X(q));
        expected[q] = true;
    }
    QuantumState state = compile(circuit_of(n, gates));
    EXPECT_EQ(state.measure_all(seed_of(1)).value(), expected);
}

}  // namespace
}  // namespace vostrel::test
