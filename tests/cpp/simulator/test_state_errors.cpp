// Every error of the public state's operations, with its exact message and
// what it leaves behind, and the state without terms through every operation.

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "chform/pauli/pauli_string.hpp"
#include "simulator/state/quantum_state.hpp"
#include "state_support.hpp"

namespace vostrel::test {
namespace {

using namespace state_support;
using chform::pauli::PauliString;
using K = Error::Kind;

// Turns any std::expected into an optional error, so that operations with different success types
// fit one Op signature; a success gives std::nullopt.
template <typename T>
std::optional<Error> error_of(const std::expected<T, Error>& result) {
    if (result) return std::nullopt;
    return result.error();
}

// Parses dense ("XZ") or sparse ("X0 Z3") notation; .value() throws on a parse error, so a bad
// literal stops the test instead of reaching the state.
PauliString pauli(const char* text) { return PauliString::from_str(text).value(); }

// Returns 0, 1, ..., n-1: n distinct indices, each in range for any state of at least n qubits.
std::vector<std::size_t> range(std::size_t n) {
    std::vector<std::size_t> v(n);
    for (std::size_t q = 0; q < n; ++q) v[q] = q;
    return v;
}

TEST(StateErrors, EveryErrorWithItsMessage) {
    // A 3-qubit state of several terms with qubit 0 in superposition in every term.
    const auto three = circuit_of(3, {QuantumGate::H(1), QuantumGate::T(1), QuantumGate::H(0), QuantumGate::CX(1, 2)});
    // With 130 qubits, 129 distinct in-range indices exist, so the sampling rows reach the
    // 128-qubit limit without tripping a range check first.
    const auto wide = circuit_of(130, {QuantumGate::H(3)});
    // One qubit, because compiling zero qubits is refused; the qubitless rows discard qubit 0 to
    // reach a state with no qubits.
    const auto zero_qubits = circuit_of(1, {});
    using Op = std::function<std::optional<Error>(QuantumState&)>;
    // Each row names the failing call, the circuit compiled for it, the error kind and exact
    // message it must give, and whether the state must be left exactly as it was.
    const struct Row {
        const char* name;
        QuantumCircuit circuit;
        Op op;
        // The kind is checked apart from the message because one message comes with different
        // kinds. "Qubit index 3 is out of bounds for 3 qubits." is ChForm from the gate methods
        // but QubitIndexOutOfBounds from project_normalized, discard, measure and sample.
        K kind;
        // Several rows fix which check wins. swap(4, 4) reports the range before the equal
        // indices, and Tdg(7) reports the non-Clifford gate before its index. measure({5, 5}) and
        // measure({1, 1, 7}) check the range over the whole list before any repeat. measure({2, 0,
        // 2, 0}) names the smallest repeated index, 0, not the first repeated one, 2.
        const char* message;
        // False only where the failing call may itself alter the state: the impossible projection
        // may drop terms, and the qubitless rows first discard their only qubit.
        bool unchanged;
    } rows[] = {
        {"apply_h out of range", three, [](QuantumState& s) { return error_of(s.apply_h(5)); }, K::ChForm,
         "Qubit index 5 is out of bounds for 3 qubits.", true},
        {"apply_sqrt_xdg out of range", three, [](QuantumState& s) { return error_of(s.apply_sqrt_xdg(3)); }, K::ChForm,
         "Qubit index 3 is out of bounds for 3 qubits.", true},
        {"apply_cx equal", three, [](QuantumState& s) { return error_of(s.apply_cx(1, 1)); }, K::ChForm,
         "Two-qubit gate requires two different qubit indices, but got the same: 1.", true},
        {"apply_cz second out of range", three, [](QuantumState& s) { return error_of(s.apply_cz(0, 3)); }, K::ChForm,
         "Qubit index 3 is out of bounds for 3 qubits.", true},
        {"apply_swap equal out of range", three, [](QuantumState& s) { return error_of(s.apply_swap(4, 4)); },
         K::ChForm, "Qubit index 4 is out of bounds for 3 qubits.", true},
        {"apply_gate Tdg", three, [](QuantumState& s) { return error_of(s.apply_gate(QuantumGate::Tdg(7))); },
         K::NonCliffordGateApplication, "Direct application of non-Clifford gate Tdg is not supported.", true},
        {"project_normalized out of range", three,
         [](QuantumState& s) { return error_of(s.project_normalized(3, true)); }, K::QubitIndexOutOfBounds,
         "Qubit index 3 is out of bounds for 3 qubits.", true},
        {"project_normalized impossible", circuit_of(3, {QuantumGate::X(2), QuantumGate::H(0), QuantumGate::T(0)}),
         [](QuantumState& s) { return error_of(s.project_normalized(2, false)); },
         K::ImpossibleProjection, "Impossible projection on qubit 2: cannot project determined state |1> onto |0>.",
         false},
        {"discard out of range", three, [](QuantumState& s) { return error_of(s.discard(3)); },
         K::QubitIndexOutOfBounds, "Qubit index 3 is out of bounds for 3 qubits.", true},
        {"discard superposed", three, [](QuantumState& s) { return error_of(s.discard(0)); }, K::ChForm,
         "Cannot discard qubit 0 because it is not in a proper state", true},
        {"inner_product of different sizes", three,
         [](QuantumState& s) { return error_of(s.inner_product(compile(circuit_of(2, {})))); }, K::ChForm,
         "The qubit counts of the two states must match for calculating inner product, got 3 and 2.", true},
        {"measure empty", three, [](QuantumState& s) { return error_of(s.measure({}, seed_of(1))); },
         K::EmptyQubitIndices, "Qubit index list is empty.", true},
        {"measure_all on no qubits", zero_qubits,
         [](QuantumState& s) {
             // Qubit 0 of the empty one-qubit circuit is |0>, so discarding it must succeed;
             // throwing on failure keeps a wrong discard error from being taken for the expected
             // one.
             if (!s.discard(0)) throw std::logic_error("discard failed");
             // On zero qubits, measure_all has an empty index list and reports that rather than
             // measuring.
             return error_of(s.measure_all(seed_of(1)));
         },
         K::EmptyQubitIndices, "Qubit index list is empty.", false},
        {"measure range before repeats", three, [](QuantumState& s) { return error_of(s.measure({5, 5}, std::nullopt)); },
         K::QubitIndexOutOfBounds, "Qubit index 5 is out of bounds for 3 qubits.", true},
        {"measure first index out of range", three,
         [](QuantumState& s) { return error_of(s.measure({1, 1, 7}, std::nullopt)); }, K::QubitIndexOutOfBounds,
         "Qubit index 7 is out of bounds for 3 qubits.", true},
        {"measure smallest repeat", three,
         [](QuantumState& s) { return error_of(s.measure({2, 0, 2, 0}, std::nullopt)); }, K::DuplicateQubitIndex,
         "Duplicate qubit index found: 0.", true},
        {"sample empty", three, [](QuantumState& s) { return error_of(s.sample({}, 10, seed_of(1))); },
         K::EmptyQubitIndices, "Qubit index list is empty.", true},
        {"sample out of range", three, [](QuantumState& s) { return error_of(s.sample({0, 9, 1}, 10, seed_of(1))); },
         K::QubitIndexOutOfBounds, "Qubit index 9 is out of bounds for 3 qubits.", true},
        {"sample repeat", three, [](QuantumState& s) { return error_of(s.sample({2, 1, 2}, 0, seed_of(1))); },
         K::DuplicateQubitIndex, "Duplicate qubit index found: 2.", true},
        {"sample 129 qubits", wide, [](QuantumState& s) { return error_of(s.sample(range(129), 0, seed_of(1))); },
         K::SamplingTooManyQubits, "Sampling more than 128 qubits is not supported.", true},
        {"sample 129 with a repeat", wide,
         [](QuantumState& s) {
             // 129 distinct qubits, one more than the sampling limit.
             auto qargs = range(129);
             // The last index becomes 64, so the list still has 129 entries but 64 appears twice.
             // The expected error is the duplicate, so repeats are checked before the qubit-count
             // limit, even with 10 shots.
             qargs[128] = 64;
             return error_of(s.sample(qargs, 10, seed_of(1)));
         },
         K::DuplicateQubitIndex, "Duplicate qubit index found: 64.", true},
        {"exp_value dense too short", three, [](QuantumState& s) { return error_of(s.exp_value(pauli("XZ"))); },
         K::InvalidPauliStringLength, "Invalid Pauli string length: expected 3, found 2.", true},
        {"exp_value dense too long", three, [](QuantumState& s) { return error_of(s.exp_value(pauli("IXZY"))); },
         K::InvalidPauliStringLength, "Invalid Pauli string length: expected 3, found 4.", true},
        {"exp_value sparse out of range", three,
         [](QuantumState& s) { return error_of(s.exp_value(pauli("X0 Z3 Y1"))); }, K::InvalidPauliStringLength,
         "Invalid Pauli string length: expected 3, found 4.", true},
        {"exp_value sparse at the largest index", three,
         [](QuantumState& s) { return error_of(s.exp_value(pauli("X18446744073709551615"))); },
         K::InvalidPauliStringLength, "Invalid Pauli string length: expected 3, found 18446744073709551616.", true},
        {"exp_value sparse just below the largest index", three,
         [](QuantumState& s) { return error_of(s.exp_value(pauli("Z1 X18446744073709551614"))); },
         K::InvalidPauliStringLength, "Invalid Pauli string length: expected 3, found 18446744073709551615.", true},
        {"exp_value identity on no qubits", zero_qubits,
         [](QuantumState& s) {
             // Same discard as above, leaving a state with no qubits.
             if (!s.discard(0)) throw std::logic_error("discard failed");
             // On no qubits a one-letter identity is refused: the string length 1 must equal the
             // qubit count 0. In the sparse rows the length is the largest index plus one, so "X0
             // Z3 Y1" has length 4. An index of 18446744073709551615, the largest 64-bit value, is
             // reported as length 18446744073709551616, with no wrap to 0.
             return error_of(s.exp_value(pauli("I")));
         },
         K::InvalidPauliStringLength, "Invalid Pauli string length: expected 0, found 1.", false},
        {"to_statevector of 29 qubits", circuit_of(29, {}), [](QuantumState& s) { return error_of(s.to_statevector()); },
         K::StatevectorTooLarge, "Calculating the statevector for a state with 29 qubits is not feasible.", true},
    };
    // Every row compiles its own state, so no row sees what an earlier failing call left behind.
    for (const Row& row : rows) {
        QuantumState state = compile(row.circuit);
        // Dense snapshots are taken only up to 10 qubits. The 130-qubit state cannot be expanded,
        // and 29 qubits is exactly what to_statevector refuses, so those rows are checked through
        // the term count alone.
        const bool small = row.circuit.num_qubits <= 10;
        const auto before = small ? statevector(state) : std::vector<Complex>{};
        const std::size_t rank = state.stabilizer_rank();
        const auto error = row.op(state);
        // ASSERT, because error-> below must not be reached when the call unexpectedly succeeded.
        ASSERT_TRUE(error.has_value()) << row.name;
        EXPECT_EQ(error->kind(), row.kind) << row.name;
        EXPECT_EQ(error->message(), row.message) << row.name;
        // An unchanged state means the same term count and, where small, every amplitude equal to
        // the bit.
        if (row.unchanged) {
            EXPECT_EQ(state.stabilizer_rank(), rank) << row.name;
            if (small) {
                EXPECT_EQ(statevector(state), before) << row.name;
            }
        }
    }
}

// Every problem found while compiling comes back from from_circuit with kind Compile and the
// message of the underlying check.
TEST(StateErrors, CompilationErrorsAreReportedAsCompile) {
    const struct {
        QuantumCircuit circuit;
        const char* message;
    } cases[] = {
        {circuit_of(3, {QuantumGate::H(9), QuantumGate::CCX(0, 1, 2)}), "Gate CCX is not supported."},
        {circuit_of(0, {}), "Number of qubits must be greater than zero, got 0."},
        {circuit_of(0, {QuantumGate::T(0)}), "Number of qubits must be greater than zero, got 0."},
        {circuit_of(2, {QuantumGate::H(5)}), "Qubit index 5 is out of bounds for 2 qubits."},
        {circuit_of(2, {QuantumGate::CX(1, 1), QuantumGate::T(0)}),
         "Two-qubit gate requires two different qubit indices, but got the same: 1."},
    };
    for (const auto& c : cases) {
        auto state = QuantumState::from_circuit(c.circuit);
        // ASSERT so that .error() is read only on a failed compile.
        ASSERT_FALSE(state) << c.message;
        EXPECT_EQ(state.error().kind(), K::Compile);
        EXPECT_EQ(state.error().message(), c.message);
    }
}

// A state whose terms were all projected away stays usable.
TEST(StateZeroRank, EveryOperation) {
    // Only qubit 1 gets H, so qubit 0 is |0> in every term. Projecting it unnormalised onto 1
    // removes every term, leaving rank 0 with 3 qubits still present.
    auto make = [] {
        QuantumState s = compile(circuit_of(3, {QuantumGate::H(1)}));
        if (!s.project_unnormalized(0, true)) throw std::logic_error("projection failed");
        return s;
    };
    QuantumState state = make();
    ASSERT_EQ(state.stabilizer_rank(), 0u);
    ASSERT_EQ(state.num_qubits(), 3u);

    // Gates accept any indices and change nothing.
    EXPECT_TRUE(state.apply_h(1000));
    EXPECT_TRUE(state.apply_sqrt_x(3));
    EXPECT_TRUE(state.apply_cx(5, 5));
    EXPECT_TRUE(state.apply_swap(0, 99));
    EXPECT_TRUE(state.apply_gates({QuantumGate::CZ(7, 7), QuantumGate::Y(8)}));
    // The non-Clifford refusal still applies with no terms.
    EXPECT_EQ(error_text(state.apply_gate(QuantumGate::T(0))),
              "Direct application of non-Clifford gate T is not supported.");
    EXPECT_EQ(state.stabilizer_rank(), 0u);

    // Norm, expectation values and amplitudes are all exactly 0.
    EXPECT_EQ(state.norm().value(), 0.0);
    EXPECT_EQ(state.exp_value(pauli("ZXY")).value(), 0.0);
    // A one-letter identity on 3 qubits is accepted here and gives 0.
    EXPECT_EQ(state.exp_value(pauli("I")).value(), 0.0);
    // 2^3 = 8 amplitudes, all zero.
    EXPECT_EQ(statevector(state), std::vector<Complex>(8, Complex(0.0, 0.0)));
    // The overlap is 0 even against a 5-qubit state; no qubit-count mismatch is reported.
    EXPECT_EQ(state.inner_product(compile(circuit_of(5, {}))).value(), Complex(0.0, 0.0));

    // Measuring a valid qubit of a zero-norm state is refused as not implemented.
    EXPECT_EQ(error_text(state.measure({1}, seed_of(1))),
              "Not implemented: Measurement on a zero-norm state is not possible.");
    EXPECT_EQ(error_text(state.measure_all(std::nullopt)),
              "Not implemented: Measurement on a zero-norm state is not possible.");
    // An out-of-range index is reported before the zero-norm refusal.
    EXPECT_EQ(error_text(state.measure({3}, seed_of(1))), "Qubit index 3 is out of bounds for 3 qubits.");
    // Sampling with 5 shots fails inside the binomial draw, and the error kind is Binomial.
    EXPECT_EQ(error_text(state.sample({0, 2}, 5, seed_of(1))), "p < 0 or is NaN in binomial distribution");
    EXPECT_EQ(state.sample({0, 2}, 5, seed_of(1)).error().kind(), K::Binomial);
    // With zero shots no draw happens, and the result is an empty list rather than an error.
    EXPECT_TRUE(state.sample({0, 2}, 0, seed_of(1)).value().empty());

    // A normalised projection on a zero-rank state reports this impossible-projection message.
    EXPECT_EQ(error_text(state.project_normalized(1, false)),
              "Impossible projection on qubit 1: cannot project determined state |1> onto |0>.");
    // The index check still applies to normalised projection.
    EXPECT_EQ(error_text(state.project_normalized(3, false)), "Qubit index 3 is out of bounds for 3 qubits.");
    // Unnormalised projection and discard both succeed with no terms; discard still lowers the
    // qubit count, leaving 4 zero amplitudes.
    EXPECT_TRUE(state.project_unnormalized(2, true));
    EXPECT_TRUE(state.discard(2));
    EXPECT_EQ(state.num_qubits(), 2u);
    EXPECT_EQ(statevector(state), std::vector<Complex>(4, Complex(0.0, 0.0)));
}

}  // namespace
}  // namespace vostrel::test
