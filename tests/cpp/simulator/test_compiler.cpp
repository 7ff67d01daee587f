// The circuit compiler against a dense simulation of the same circuit, its
// term structure on small cases, and every error it reports.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "common/decomposition.hpp"
#include "common/dense_simulator.hpp"
#include "panic.hpp"
#include "simulator/state/compiler/compiler.hpp"
#include "simulator/state/magic_states/cat_state.hpp"
#include "simulator/state/quantum_state.hpp"

namespace {

using vostrel::simulator::CompileError;
using vostrel::simulator::Error;
using vostrel::simulator::circuit::QuantumCircuit;
using vostrel::simulator::circuit::QuantumGate;
using vostrel::simulator::state::QuantumState;
using vostrel::simulator::state::Scalar;
using vostrel::simulator::state::compiler::StabDecompCompiler;
using vostrel::test::decomposition_amplitudes;
using vostrel::test::dense::DenseState;
using vostrel::test::dense::random_circuit;
using Complex = std::complex<double>;
using G = QuantumGate;

// Same as make in the circuit tests: no checks, so the failure tables can hold bad indices.
QuantumCircuit circuit_of(std::size_t n, std::vector<QuantumGate> gates) {
    QuantumCircuit c;
    c.num_qubits = n;
    c.gates = std::move(gates);
    return c;
}

// Adds 1 for each gate whose is_t_type() is true.
std::size_t t_count(const QuantumCircuit& c) {
    std::size_t t = 0;
    for (const auto& g : c.gates) t += g.is_t_type();
    return t;
}

// The decisive check: global factor times the sum of coefficient times term
// equals the gate matrices applied to |0...0>, global phase included.
TEST(Compiler, RandomCliffordTCircuitsMatchDenseSimulation) {
    // checked_t keeps the largest T count seen, so the last check proves that the sweep really
    // covers circuits with twelve T-type gates.
    std::size_t checked_t = 0;
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        // n runs through 1 to 10; for example, seed 13 gives n = 4 and seed 60 gives n = 1.
        const std::size_t n = 1 + seed % 10;
        const auto circuit = random_circuit(n, 8 + seed % 40, 1000 + seed, 30, 1 + seed % 12);
        const std::size_t t = t_count(circuit);
        checked_t = std::max(checked_t, t);

        auto compiled = StabDecompCompiler{}.compile(circuit);
        ASSERT_TRUE(compiled.has_value()) << "seed " << seed << ": " << compiled.error().message();
        EXPECT_EQ(compiled->num_qubits, n);
        // Compiling leaves the global factor exactly 1: the phase lives in the coefficients and
        // terms.
        EXPECT_EQ(compiled->global_factor, Complex(1.0, 0.0));
        // A circuit without T gates gives one term. Otherwise there are at most twice as many
        // terms as cat_state_rank(t).
        EXPECT_LE(static_cast<double>(compiled->stabilizers.size()),
                  t == 0 ? 1.0 : 2 * vostrel::simulator::state::magic_states::cat_state_rank(t));
        EXPECT_EQ(compiled->coefficients.size(), compiled->stabilizers.size());
        for (const auto& term : compiled->stabilizers) EXPECT_EQ(term.num_qubits, n);

        // The dense run applies the gate matrices to |0...0> and keeps the global phase, so a
        // decomposition that differs only by a phase fails.
        const DenseState expected = DenseState::run(circuit);
        EXPECT_LT(expected.distance(decomposition_amplitudes(*compiled)), 1e-10)
            << "seed " << seed << " n " << n << " t " << t << " " << circuit.to_string();
        // Every circuit is unitary, so its decomposition must have norm squared 1.
        EXPECT_NEAR(compiled->norm_squared().value(), 1.0, 1e-10) << "seed " << seed;
    }
    EXPECT_EQ(checked_t, 12u);  // the sweep reaches a dozen T-type gates
}

// Overlaps of compiled states against dense overlaps, and projection plus
// removal on compiled (many-term) states against the dense operations.
TEST(Compiler, CompiledStatesProjectAndOverlapLikeDense) {
    // n runs through 2 to 6. Each seed compiles two unrelated circuits to test the overlap and
    // then projects and removes a qubit on the first.
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        const std::size_t n = 2 + seed % 5;
        const auto c1 = random_circuit(n, 30, 2000 + seed, 30, 6);
        const auto c2 = random_circuit(n, 30, 3000 + seed, 30, 6);
        auto s1 = StabDecompCompiler{}.compile(c1).value();
        auto s2 = StabDecompCompiler{}.compile(c2).value();
        DenseState d1 = DenseState::run(c1), d2 = DenseState::run(c2);
        EXPECT_LT(std::abs(s1.inner_product(s2).value() - d1.inner_product(d2)), 1e-10) << seed;

        // The outcome is 1 only for seeds 3, 6, 9 and 12; for example, seed 3 gives n = 5, q = 3
        // and outcome 1.
        const std::size_t q = seed % n;
        const bool outcome = seed % 3 == 0;
        ASSERT_TRUE(s1.project_unnormalized(q, outcome).has_value());
        d1.project(q, outcome);
        EXPECT_LT(d1.distance(decomposition_amplitudes(s1)), 1e-10) << seed;
        // The unnormalised projection keeps its weight: its norm squared must equal the dense
        // probability of the outcome.
        EXPECT_NEAR(s1.norm_squared().value(), d1.norm_squared(), 1e-10) << seed;
        if (outcome) {
            // Bring the qubit to 0 in every term before removing it.
            for (auto& term : s1.stabilizers) ASSERT_TRUE(term.apply_x(q).has_value());
            d1.apply_1q(vostrel::test::dense::matrices::X, q);
        }
        // The qubit now holds 0 in every term, which the removal needs.
        ASSERT_TRUE(s1.discard(q).has_value()) << seed;
        d1.discard(q);
        EXPECT_LT(d1.distance(decomposition_amplitudes(s1)), 1e-10) << seed;
    }
}

// Coefficients are compared exactly only when a case lists them. "H then Tdg" lists none, so only
// its amplitudes are checked, to within 1e-15.
TEST(Compiler, SmallCircuitsHaveTheirTerms) {
    const double r2 = std::numbers::sqrt2;
    // omega is e^(i pi/4), the phase that T puts on |1>.
    const Complex omega = std::polar(1.0, std::numbers::pi / 4);
    struct Case {
        const char* what;
        QuantumCircuit circuit;
        std::vector<Scalar> coefficients;
        std::vector<Complex> amplitudes;
    };
    const Case cases[] = {
        {"no gates", circuit_of(2, {}), {Scalar::polar(0, 0)}, {1, 0, 0, 0}},
        // The X S term's ancilla is certainly 1 and goes; the other's
        // projection is certain, so its power 1 drops to 0.
        {"T alone", circuit_of(1, {G::T(0)}), {Scalar::polar(0, 0)}, {1, 0}},
        {"H then T",
         circuit_of(1, {G::H(0), G::T(0)}),
         {Scalar::polar(0, 1), Scalar::polar(7, 1)},
         {1 / r2, omega / r2}},
        {"X then T", circuit_of(1, {G::X(0), G::T(0)}), {Scalar::polar(7, 0)}, {0, omega}},
        {"H then Tdg", circuit_of(1, {G::H(0), G::Tdg(0)}), {}, {1 / r2, std::conj(omega) / r2}},
    };
    for (const auto& c : cases) {
        auto compiled = StabDecompCompiler{}.compile(c.circuit);
        ASSERT_TRUE(compiled.has_value()) << c.what;
        if (!c.coefficients.empty()) {
            EXPECT_EQ(compiled->coefficients, c.coefficients) << c.what;
        }
        EXPECT_LT(DenseState::from_amplitudes(c.circuit.num_qubits, c.amplitudes)
                      .distance(decomposition_amplitudes(*compiled)),
                  1e-15)
            << c.what;
    }
    // X then T: the one term holds i|1>, the coefficient e^(-i pi/4) completes it.
    const auto xt = StabDecompCompiler{}.compile(circuit_of(1, {G::X(0), G::T(0)})).value();
    const auto vector = xt.stabilizers.at(0).to_statevector();
    EXPECT_LT(std::abs(vector[1] - Complex(0, 1)), 1e-15);
}

// CCX is refused before any other check, wherever it stands. For the remaining errors the first
// bad gate decides, and in a gate the range check runs before the equality check and the first
// index before the second. In the bounds text a T adds one qubit: 2 qubits with one T give "3
// qubits".
TEST(Compiler, FailureTable) {
    struct Case {
        const char* what;
        QuantumCircuit circuit;
        std::string message;
    };
    const std::string out_of_range = "Qubit index ";
    const Case cases[] = {
        {"CCX wins over every engine error", circuit_of(2, {G::H(9), G::CCX(0, 1, 2)}), "Gate CCX is not supported."},
        {"CCX on zero qubits", circuit_of(0, {G::T(0), G::CCX(0, 1, 2)}), "Gate CCX is not supported."},
        {"zero qubits", circuit_of(0, {}), "Number of qubits must be greater than zero, got 0."},
        {"zero qubits with gates", circuit_of(0, {G::H(3)}), "Number of qubits must be greater than zero, got 0."},
        {"zero qubits with T", circuit_of(0, {G::T(0)}), "Number of qubits must be greater than zero, got 0."},
        {"index past n", circuit_of(2, {G::H(5)}), "Qubit index 5 is out of bounds for 2 qubits."},
        {"index past n + t", circuit_of(2, {G::H(5), G::T(0)}), "Qubit index 5 is out of bounds for 3 qubits."},
        {"equal indices", circuit_of(2, {G::CX(1, 1)}),
         "Two-qubit gate requires two different qubit indices, but got the same: 1."},
        {"equal indices with T", circuit_of(2, {G::T(0), G::CX(1, 1)}),
         "Two-qubit gate requires two different qubit indices, but got the same: 1."},
        {"first failing gate decides", circuit_of(3, {G::CZ(2, 2), G::H(7)}),
         "Two-qubit gate requires two different qubit indices, but got the same: 2."},
        {"second index after first", circuit_of(2, {G::Swap(0, 4)}), "Qubit index 4 is out of bounds for 2 qubits."},
        {"first index before second", circuit_of(2, {G::Swap(6, 4)}), "Qubit index 6 is out of bounds for 2 qubits."},
        {"range before equality", circuit_of(2, {G::Swap(5, 5)}), "Qubit index 5 is out of bounds for 2 qubits."},
    };
    for (const auto& c : cases) {
        auto compiled = StabDecompCompiler{}.compile(c.circuit);
        ASSERT_FALSE(compiled.has_value()) << c.what;
        EXPECT_EQ(compiled.error().message(), c.message) << c.what;
        // The expected kind is derived from the text: only the CCX message gives GateNotSupported,
        // and every other refusal comes from the engine as ChForm.
        const bool ccx = c.message == "Gate CCX is not supported.";
        EXPECT_EQ(compiled.error().kind(), ccx ? CompileError::Kind::GateNotSupported : CompileError::Kind::ChForm)
            << c.what;
    }
}

// Indices n .. n + t - 1 exist only as ancillas while compiling: they are
// refused against the n data qubits, in gate order among the other errors.
TEST(Compiler, AncillaIndicesAreRefused) {
    // An index below n + t but not below n is reported against the n data qubits, while an index
    // at or past n + t is reported against n + t. For example, {T(0), H(9), H(2)} fails first on
    // H(9), with the bound 3.
    struct Case {
        const char* what;
        QuantumCircuit circuit;
        std::string message;
    };
    const Case cases[] = {
        {"gate on an ancilla", circuit_of(2, {G::T(0), G::H(2)}), "Qubit index 2 is out of bounds for 2 qubits."},
        {"gate on an ancilla before the T", circuit_of(2, {G::X(2), G::T(0)}),
         "Qubit index 2 is out of bounds for 2 qubits."},
        {"second index on an ancilla", circuit_of(2, {G::T(0), G::T(1), G::CX(0, 3)}),
         "Qubit index 3 is out of bounds for 2 qubits."},
        {"T on its own ancilla", circuit_of(1, {G::T(1)}), "Qubit index 1 is out of bounds for 1 qubits."},
        {"Tdg on another ancilla", circuit_of(1, {G::Tdg(2), G::T(0)}), "Qubit index 2 is out of bounds for 1 qubits."},
        {"ancilla index before equal indices", circuit_of(2, {G::T(0), G::CZ(2, 2)}),
         "Qubit index 2 is out of bounds for 2 qubits."},
        {"earlier gate past n + t wins", circuit_of(2, {G::T(0), G::H(9), G::H(2)}),
         "Qubit index 9 is out of bounds for 3 qubits."},
        {"earlier ancilla gate wins", circuit_of(2, {G::T(0), G::H(2), G::H(9)}),
         "Qubit index 2 is out of bounds for 2 qubits."},
        {"earlier equal indices win", circuit_of(2, {G::T(0), G::CX(1, 1), G::H(2)}),
         "Two-qubit gate requires two different qubit indices, but got the same: 1."},
    };
    for (const auto& c : cases) {
        auto compiled = StabDecompCompiler{}.compile(c.circuit);
        ASSERT_FALSE(compiled.has_value()) << c.what;
        EXPECT_EQ(compiled.error().kind(), CompileError::Kind::ChForm) << c.what;
        EXPECT_EQ(compiled.error().message(), c.message) << c.what;
    }
}

// from_circuit passes the compiler's message through unchanged under Error::Kind::Compile. On
// success it keeps the compiler's coefficients, the same two as in "H then T".
TEST(Compiler, FromCircuitWrapsTheCompileError) {
    auto failed = QuantumState::from_circuit(circuit_of(2, {G::T(0), G::H(2)}));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), Error::Kind::Compile);
    EXPECT_EQ(failed.error().message(), "Qubit index 2 is out of bounds for 2 qubits.");

    auto made = QuantumState::from_circuit(circuit_of(1, {G::H(0), G::T(0)}));
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->stab_decomp_state.coefficients, (std::vector{Scalar::polar(0, 1), Scalar::polar(7, 1)}));
}

// Forms of n + t qubits that no memory can hold stop the compilation with an
// internal-error report naming the qubit count, before anything is allocated.
TEST(Compiler, QubitCountsBeyondMemoryStopCleanly) {
    // Each circuit must throw Panic, since returning normally is a failure and any other exception
    // type fails the test. The message must hold the circuit's own count followed by " qubits":
    // for the 400-T circuit this is "3 qubits".
    for (const auto& circuit : {circuit_of(10'000'000, {}), circuit_of(10'000'000, {G::H(0), G::T(0)}),
                                circuit_of(3, std::vector<QuantumGate>(400, G::T(0)))}) {
        try {
            auto compiled = StabDecompCompiler{}.compile(circuit);
            ADD_FAILURE() << "compiled " << circuit.num_qubits << " qubits";
        } catch (const vostrel::Panic& panic) {
            EXPECT_NE(panic.message().find(std::to_string(circuit.num_qubits) + " qubits"), std::string::npos)
                << panic.message();
        }
    }
}

}  // namespace
