// The public state: Clifford gates (by value and by method), refusal of
// non-Clifford gates, projection with renormalisation, norm, overlaps and
// qubit removal, against a dense simulation.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "common/dense_simulator.hpp"
#include "simulator/state/quantum_state.hpp"
#include "state_support.hpp"

namespace vostrel::test {
namespace {

using namespace state_support;
using dense::DenseState;
using Kind = QuantumGate::Kind;

// Applies a Clifford gate through the named method of its kind.
std::expected<void, Error> apply_by_method(QuantumState& state, const QuantumGate& g) {
    // b is used only by the two-qubit cases.
    const std::size_t a = g.qubit(0), b = g.qubit(1);
    switch (g.kind()) {
        case Kind::H: return state.apply_h(a);
        case Kind::X: return state.apply_x(a);
        case Kind::Y: return state.apply_y(a);
        case Kind::Z: return state.apply_z(a);
        case Kind::S: return state.apply_s(a);
        case Kind::Sdg: return state.apply_sdg(a);
        case Kind::SqrtX: return state.apply_sqrt_x(a);
        case Kind::SqrtXdg: return state.apply_sqrt_xdg(a);
        case Kind::CX: return state.apply_cx(a, b);
        case Kind::CZ: return state.apply_cz(a, b);
        case Kind::Swap: return state.apply_swap(a, b);
        // Non-Clifford kinds throw, so passing one fails the test loudly instead of being skipped.
        default: throw std::invalid_argument("not a Clifford gate");
    }
}

TEST(StateGates, CliffordGatesOnCompiledStatesMatchDense) {
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        const std::size_t n = 1 + seed % 5;
        // The compiled base circuit gives the state several terms before the extra Clifford gates
        // run.
        const auto circuit = dense::random_circuit(n, 25, seed, 30, 8);
        QuantumState state = compile(circuit);
        DenseState reference = DenseState::run(circuit);
        const auto more = dense::random_circuit(n, 30, seed + 1000, 0);
        for (std::size_t k = 0; k < more.gates.size(); ++k) {
            const QuantumGate& g = more.gates[k];
            // Alternate between the gate value and the named method.
            auto done = k % 2 ? state.apply_gate(g) : apply_by_method(state, g);
            // Every gate of more must be accepted, so all of them must be Clifford.
            ASSERT_TRUE(done) << done.error().message();
            reference.apply(g);
        }
        EXPECT_LT(reference.distance(statevector(state)), 1e-10) << "seed " << seed;
        // Clifford gates keep the compiled state's unit norm.
        EXPECT_NEAR(state.norm().value(), 1.0, 1e-10);
    }
}

TEST(StateGates, ApplyGatesRunsTheListInOrder) {
    const auto circuit = dense::random_circuit(4, 20, 77, 30, 6);
    const auto more = dense::random_circuit(4, 40, 78, 0);
    QuantumState state = compile(circuit);
    // The whole list at once, compared with the reference applying the same gates one by one.
    ASSERT_TRUE(state.apply_gates(more.gates));
    DenseState reference = DenseState::run(circuit);
    for (const auto& g : more.gates) reference.apply(g);
    EXPECT_LT(reference.distance(statevector(state)), 1e-10);
}

TEST(StateGates, MethodAndGateValueGiveIdenticalStates) {
    const auto circuit = dense::random_circuit(3, 20, 5, 40, 6);
    const std::vector<QuantumGate> gates = {QuantumGate::H(1),     QuantumGate::X(0),      QuantumGate::Y(2),
                                            QuantumGate::Z(1),     QuantumGate::S(0),      QuantumGate::Sdg(2),
                                            QuantumGate::SqrtX(1), QuantumGate::SqrtXdg(0), QuantumGate::CX(2, 0),
                                            QuantumGate::CZ(0, 1), QuantumGate::Swap(1, 2)};
    for (const auto& g : gates) {
        QuantumState by_value = compile(circuit);
        QuantumState by_method = compile(circuit);
        // More than one term, so each gate has to act on every term alike.
        ASSERT_GT(by_value.stabilizer_rank(), 1u);
        ASSERT_TRUE(by_value.apply_gate(g));
        ASSERT_TRUE(apply_by_method(by_method, g));
        // The two paths must give bit-identical amplitudes, not just close ones.
        EXPECT_EQ(statevector(by_value), statevector(by_method)) << g.to_string();
    }
}

TEST(StateGates, NonCliffordGatesAreRefusedWithoutTouchingTheState) {
    const struct {
        QuantumGate gate;
        const char* message;
    } cases[] = {
        {QuantumGate::T(0), "Direct application of non-Clifford gate T is not supported."},
        {QuantumGate::Tdg(7), "Direct application of non-Clifford gate Tdg is not supported."},
        {QuantumGate::CCX(0, 1, 2), "Direct application of non-Clifford gate CCX is not supported."},
    };
    const auto circuit = dense::random_circuit(3, 20, 9, 40, 6);
    for (const auto& c : cases) {
        QuantumState state = compile(circuit);
        const auto before = statevector(state);
        // Tdg(7) and CCX(0, 1, 2) are refused as non-Clifford, and for Tdg(7) this wins over the
        // out-of-range index 7.
        auto done = state.apply_gate(c.gate);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().kind(), Error::Kind::NonCliffordGateApplication);
        EXPECT_EQ(done.error().message(), c.message);
        // The refused gate leaves every amplitude exactly as before.
        EXPECT_EQ(statevector(state), before);
    }
}

TEST(StateGates, ApplyGatesKeepsTheGatesBeforeTheFirstError) {
    QuantumState state = compile(circuit_of(1, {}));
    // H is applied, T stops the list, and X is never reached.
    auto done = state.apply_gates({QuantumGate::H(0), QuantumGate::T(0), QuantumGate::X(0)});
    EXPECT_EQ(error_text(done), "Direct application of non-Clifford gate T is not supported.");
    DenseState reference = DenseState::zero(1);
    reference.apply(QuantumGate::H(0));
    // The state is H|0>: the gate before the error is kept.
    EXPECT_LT(reference.distance(statevector(state)), 1e-15);
}

// Renormalised projection of every qubit onto both outcomes.
TEST(StateProjection, NormalizedProjectionMatchesDense) {
    for (std::uint64_t seed = 1; seed <= 25; ++seed) {
        const std::size_t n = 2 + seed % 4;
        const auto circuit = dense::random_circuit(n, 30, seed * 7, 30, 8);
        for (std::size_t q = 0; q < n; ++q) {
            for (bool outcome : {false, true}) {
                QuantumState state = compile(circuit);
                DenseState reference = DenseState::run(circuit);
                reference.project(q, outcome);
                // p is the probability of the outcome in the dense reference.
                const double p = reference.norm_squared();
                auto done = state.project_normalized(q, outcome);
                // Below 1e-20 the outcome counts as impossible, and the expected text comes from
                // Error::impossible_projection with the same qubit and outcome.
                if (p < 1e-20) {
                    EXPECT_EQ(error_text(done), Error::impossible_projection(q, outcome).message());
                    continue;
                }
                ASSERT_TRUE(done) << done.error().message();
                // Scaling the reference by 1/sqrt(p) gives the renormalised state to compare.
                reference.scale(1.0 / std::sqrt(p));
                EXPECT_LT(reference.distance(statevector(state)), 1e-10);
                EXPECT_NEAR(state.norm().value(), 1.0, 1e-10);
            }
        }
    }
}

TEST(StateProjection, SuperposedQubitGainsOneFactorAndTheGlobalFactorRenormalises) {
    // H|0> has amplitude 1/sqrt(2) on each outcome.
    QuantumState state = compile(circuit_of(1, {QuantumGate::H(0)}));
    ASSERT_TRUE(state.project_normalized(0, true));
    // Projecting the superposed qubit onto 1 leaves a single term.
    ASSERT_EQ(state.stabilizer_rank(), 1u);
    EXPECT_EQ(state.stab_decomp_state.coefficients[0], simulator::state::Scalar::polar(0, 1));
    // The lost half of the norm is restored through the global factor: 1 / (1/sqrt(2)) = sqrt(2).
    EXPECT_NEAR(state.stab_decomp_state.global_factor.real(), std::sqrt(2.0), 1e-15);
    EXPECT_EQ(state.stab_decomp_state.global_factor.imag(), 0.0);
    EXPECT_NEAR(state.norm().value(), 1.0, 1e-15);
}

TEST(StateProjection, CertainQubitDividesByTheUnchangedNormOrFails) {
    // Qubit 0 is 0 in every term; qubit 1 carries a T-type superposition.
    const auto circuit = circuit_of(2, {QuantumGate::H(1), QuantumGate::T(1), QuantumGate::H(1), QuantumGate::T(1)});
    QuantumState state = compile(circuit);
    const std::size_t rank = state.stabilizer_rank();
    ASSERT_GT(rank, 1u);
    const double norm_squared = state.stab_decomp_state.norm_squared().value();
    // A certain outcome keeps every term.
    ASSERT_TRUE(state.project_normalized(0, false));
    EXPECT_EQ(state.stabilizer_rank(), rank);
    const double norm = std::sqrt(norm_squared);
    // The global factor 1 + 0i has each part divided by the norm separately, giving (1/norm,
    // 0/norm) exactly.
    EXPECT_EQ(state.stab_decomp_state.global_factor, Complex(1.0 / norm, 0.0 / norm));

    QuantumState impossible = compile(circuit);
    // The impossible outcome removes every term but leaves the global factor at 1.
    auto done = impossible.project_normalized(0, true);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(), "Impossible projection on qubit 0: cannot project determined state |0> onto |1>.");
    EXPECT_EQ(impossible.stabilizer_rank(), 0u);
    EXPECT_EQ(impossible.stab_decomp_state.global_factor, Complex(1.0, 0.0));
}

// Each renormalisation divides both parts of the global factor by the norm
// of the projected state, to the bit.
TEST(StateProjection, RenormalisationDividesTheGlobalFactorByTheNorm) {
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
        auto circuit = dense::random_circuit(3, 30, seed * 5, 40, 8);
        // Widening to 4 qubits and applying H to qubit 3 makes qubit 3 superposed; qubit 4 is
        // valid once with_magic_qubit has run, since the loop projects it.
        circuit.num_qubits = 4;
        circuit.apply_h(3);
        QuantumState state = compile(with_magic_qubit(circuit));
        for (std::size_t q : {3, 4}) {
            // An unnormalised projection of a copy gives the norm that the renormalisation must
            // divide by.
            auto projected = state.stab_decomp_state;
            ASSERT_TRUE(projected.project_unnormalized(q, true));
            const double norm = std::sqrt(projected.norm_squared().value());
            // g is read before each projection, so the second pass checks division of a factor the
            // first pass already renormalised.
            const Complex g = state.stab_decomp_state.global_factor;
            ASSERT_TRUE(state.project_normalized(q, true));
            // Exact equality: each part of g divided by that norm, to the bit.
            EXPECT_EQ(state.stab_decomp_state.global_factor, Complex(g.real() / norm, g.imag() / norm));
        }
    }
}

TEST(StateProjection, UnnormalizedProjectionAndDiscardForward) {
    const auto circuit = dense::random_circuit(3, 25, 31, 30, 6);
    // A fourth qubit that stays 0 and is then removed.
    auto wide = circuit;
    // The fourth qubit gets no gate, so it stays |0> in every term and discard accepts it.
    wide.num_qubits = 4;
    QuantumState state = compile(wide);
    ASSERT_TRUE(state.project_unnormalized(1, true));
    ASSERT_TRUE(state.discard(3));
    EXPECT_EQ(state.num_qubits(), 3u);
    DenseState reference = DenseState::run(circuit);
    reference.project(1, true);
    EXPECT_LT(reference.distance(statevector(state)), 1e-10);
    // Without renormalisation, the norm equals the square root of the projected reference's
    // probability.
    EXPECT_NEAR(state.norm().value(), std::sqrt(reference.norm_squared()), 1e-10);
}

TEST(StateOverlap, InnerProductMatchesDense) {
    for (std::uint64_t seed = 1; seed <= 15; ++seed) {
        const std::size_t n = 1 + seed % 4;
        const auto a = dense::random_circuit(n, 20, seed, 30, 6);
        const auto b = dense::random_circuit(n, 20, seed + 500, 30, 6);
        QuantumState sa = compile(a), sb = compile(b);
        // A projected left side: renormalised through its global factor, or
        // left unnormalised when the outcome was impossible.
        (void)sa.project_normalized(0, seed % 2 == 0);
        const Complex got = sa.inner_product(sb).value();
        // Re-expanding sa gives a reference that matches whatever the projection did, with or
        // without renormalisation.
        const Complex want = DenseState::from_amplitudes(n, statevector(sa)).inner_product(DenseState::run(b));
        EXPECT_LT(std::abs(got - want), 1e-10) << "seed " << seed;
    }
}

}  // namespace
}  // namespace vostrel::test
