// CH-form creation, copies, the global phase, and every Clifford gate: field
// values of small cases, the order of index checks, and random gate sequences
// against the dense reference (small n) and the byte-per-bit form (large n).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "chform/pauli/pauli_string.hpp"
#include "form_support.hpp"
#include "literal_form.hpp"

namespace chform_test {
namespace {

using vostrel::chform::pauli::Pauli;
using vostrel::chform::pauli::PauliString;
using vostrel::chform::pauli::SparseTerm;

// --- Creation, copies, global phase -----------------------------------------

TEST(FormCreation, ZeroQubitsIsRefused) {
    // error_of also records a test failure if create(0) were to succeed.
    Error e = error_of(StabilizerCHForm::create(0));
    EXPECT_EQ(e, Error::invalid_num_qubits(0));
    EXPECT_EQ(e.message(), "Number of qubits must be greater than zero, got 0.");
}

TEST(FormCreation, AllZeroStateFields) {
    // Sizes below, at and beyond the 64-bit word, including 130, which needs a third word.
    for (std::size_t n : {1u, 3u, 64u, 65u, 130u}) {
        StabilizerCHForm f = StabilizerCHForm::create(n).value();
        EXPECT_EQ(f.num_qubits, n);
        EXPECT_EQ(f.mat_g, BitMatrix::identity(n));
        EXPECT_EQ(f.mat_f, BitMatrix::identity(n));
        EXPECT_EQ(f.mat_m, BitMatrix(n));
        EXPECT_EQ(f.gamma, std::vector<std::uint8_t>(n, 0));
        EXPECT_EQ(f.vec_v, BitVector(n));
        EXPECT_EQ(f.vec_s, BitVector(n));
        // An exact comparison: a fresh form must hold exactly 1, not a value merely close to it.
        EXPECT_EQ(f.omega, Complex(1.0, 0.0));
        EXPECT_EQ(f.phase_factor, 0);
        EXPECT_TRUE(valid_form(f));
    }
}

// The snapshot is taken before any change, so that changes made to copy can be seen leaking back
// into original.
TEST(FormCreation, CopiesAreIndependent) {
    Rng rng(11);
    StabilizerCHForm original = random_form(rng, 70, 200);
    const StabilizerCHForm snapshot = original;
    StabilizerCHForm copy = original;
    ASSERT_TRUE(copy.apply_h(3).has_value());
    ASSERT_TRUE(copy.apply_cx(3, 69).has_value());
    (void)copy.project(5, true);
    EXPECT_TRUE(same_fields(original, snapshot));
    // Applying the same X to original and to a fresh copy of snapshot, then comparing, shows
    // original still behaves like the snapshot.
    ASSERT_TRUE(original.apply_x(0).has_value());
    StabilizerCHForm again = snapshot;
    ASSERT_TRUE(again.apply_x(0).has_value());
    EXPECT_TRUE(same_fields(original, again));
}

TEST(FormCreation, SetOmegaAcceptsUnitValuesOnly) {
    StabilizerCHForm f = StabilizerCHForm::create(1).value();
    for (Complex w : {Complex(1.0, 0.0), Complex(-1.0, 0.0), Complex(0.0, 1.0)}) {
        f.set_omega(w);
        EXPECT_EQ(f.omega, w);
    }
    // The failed set_omega stops with a panic and leaves the earlier value, i, in place.
    EXPECT_EQ(panic_message([&] { f.set_omega(Complex(2.0, 0.0)); }), "Global phase must be a unit complex number.");
    EXPECT_EQ(f.omega, Complex(0.0, 1.0));
    // Within 1e-8 of the unit circle the value is stored as it is.
    f.set_omega(Complex(1.0 + 4e-9, 0.0));
    EXPECT_EQ(f.omega, Complex(1.0 + 4e-9, 0.0));
}

// --- Field values of small cases ---------------------------------------------

struct FieldCase {
    // The exact fields expected after applying gates, in order, to |0...0>.
    const char* name;
    std::size_t n;
    std::vector<Gate> gates;
    BitMatrix g, f, m;
    std::vector<std::uint8_t> gamma;
    BitVector v, s;
    // The expected phase_factor; it is compared as int so that a failure prints a number instead
    // of a character.
    std::uint8_t phase;
};

TEST(GateFields, SmallCases) {
    // one and I1 hold the same 1x1 value; the separate names tell an M entry from a G or F entry.
    const BitMatrix I1 = matrix({{1}}), I2 = matrix({{1, 0}, {0, 1}}), Z2 = matrix({{0, 0}, {0, 0}});
    const BitMatrix one = matrix({{1}}), zero = matrix({{0}});
    // Y is traced as: gamma becomes 4, X sets s to 1 and adds gamma 4 to the phase, then 2 more
    // gives phase 6.
    const std::vector<FieldCase> cases = {
        {"X", 1, {Gate::X(0)}, I1, I1, zero, {0}, bits({0}), bits({1}), 0},
        {"H", 1, {Gate::H(0)}, I1, I1, zero, {0}, bits({1}), bits({0}), 0},
        {"H H", 1, {Gate::H(0), Gate::H(0)}, I1, I1, zero, {0}, bits({0}), bits({0}), 0},
        {"H S H", 1, {Gate::H(0), Gate::S(0), Gate::H(0)}, I1, I1, one, {6}, bits({1}), bits({1}), 1},
        {"H S X", 1, {Gate::H(0), Gate::S(0), Gate::X(0)}, I1, I1, one, {6}, bits({1}), bits({1}), 2},
        {"Z", 1, {Gate::Z(0)}, I1, I1, zero, {4}, bits({0}), bits({0}), 0},
        {"Y", 1, {Gate::Y(0)}, I1, I1, zero, {4}, bits({0}), bits({1}), 6},
        {"SqrtX", 1, {Gate::SqrtX(0)}, I1, I1, one, {6}, bits({1}), bits({1}), 1},
        {"SqrtX SqrtXdg", 1, {Gate::SqrtX(0), Gate::SqrtXdg(0)}, I1, I1, zero, {0}, bits({0}), bits({0}), 0},
        {"S Sdg", 1, {Gate::S(0), Gate::Sdg(0)}, I1, I1, zero, {0}, bits({0}), bits({0}), 0},
        {"H CX", 2, {Gate::H(0), Gate::CX(0, 1)}, matrix({{1, 0}, {1, 1}}), matrix({{1, 1}, {0, 1}}), Z2, {0, 0},
         bits({1, 0}), bits({0, 0}), 0},
        {"CZ CZ", 2, {Gate::H(0), Gate::CZ(0, 1), Gate::CZ(0, 1)}, I2, I2, Z2, {0, 0}, bits({1, 0}), bits({0, 0}), 0},
        {"CZ", 2, {Gate::CZ(1, 0)}, I2, I2, matrix({{0, 1}, {1, 0}}), {0, 0}, bits({0, 0}), bits({0, 0}), 0},
        {"Swap", 2, {Gate::Swap(0, 1)}, matrix({{0, 1}, {1, 0}}), matrix({{0, 1}, {1, 0}}), Z2, {0, 0},
         bits({0, 0}), bits({0, 0}), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StabilizerCHForm form = StabilizerCHForm::create(c.n).value();
        // An ASSERT inside the SCOPED_TRACE stops at the first gate that is refused, naming the
        // case.
        for (const auto& g : c.gates) ASSERT_TRUE(form.apply_gate(g).has_value());
        EXPECT_EQ(form.mat_g, c.g);
        EXPECT_EQ(form.mat_f, c.f);
        EXPECT_EQ(form.mat_m, c.m);
        EXPECT_EQ(form.gamma, c.gamma);
        EXPECT_EQ(form.vec_v, c.v);
        EXPECT_EQ(form.vec_s, c.s);
        EXPECT_EQ(int(form.phase_factor), int(c.phase));
    }
}

TEST(GateFields, SwapMovesTheBasisBit) {
    StabilizerCHForm form = StabilizerCHForm::create(2).value();
    ASSERT_TRUE(form.apply_x(0).has_value());
    ASSERT_TRUE(form.apply_swap(0, 1).has_value());
    // X on qubit 0 then a swap must put all amplitude on index 2, where qubit 1 is set.
    const Amplitudes expected = {0.0, 0.0, 1.0, 0.0};
    EXPECT_LT(distance(form.to_statevector(), expected), kTolerance);
}

// --- Index checks --------------------------------------------------------------

struct IndexCase {
    const char* name;
    std::function<std::expected<void, Error>(StabilizerCHForm&)> run;
    Error expected;
};

// Turns a result that carries a value into the void-result shape that IndexCase::run needs,
// keeping the error.
template <class T>
std::expected<void, Error> drop_value(const std::expected<T, Error>& r) {
    if (r) return {};
    return std::unexpected(r.error());
}

// On a two-qubit form the cases fix the order: the first index is range-checked, then the second,
// then equality. So (5,5) reports 5 out of range rather than duplicate, and (0,2) shows that an
// index equal to n is refused.
TEST(IndexChecks, FirstIndexThenSecondThenEquality) {
    using E = Error;
    auto oob = [](std::size_t q) { return E::qubit_index_out_of_bounds(q, 2); };
    std::vector<IndexCase> cases;
    using Two = std::expected<void, Error> (StabilizerCHForm::*)(std::size_t, std::size_t);
    const std::vector<std::pair<const char*, Two>> two = {
        {"left_multiply_cx", &StabilizerCHForm::left_multiply_cx},
        {"left_multiply_cz", &StabilizerCHForm::left_multiply_cz},
        {"right_multiply_cx", &StabilizerCHForm::right_multiply_cx},
        {"right_multiply_cz", &StabilizerCHForm::right_multiply_cz},
        {"apply_swap", &StabilizerCHForm::apply_swap},
    };
    // Six cases per two-qubit operation: each index out of range alone, both out of range, equal
    // and in range, and index 2 at the edge.
    for (const auto& [name, op] : two) {
        cases.push_back({name, [op](StabilizerCHForm& f) { return (f.*op)(5, 0); }, oob(5)});
        cases.push_back({name, [op](StabilizerCHForm& f) { return (f.*op)(0, 7); }, oob(7)});
        cases.push_back({name, [op](StabilizerCHForm& f) { return (f.*op)(5, 5); }, oob(5)});
        cases.push_back({name, [op](StabilizerCHForm& f) { return (f.*op)(5, 7); }, oob(5)});
        cases.push_back({name, [op](StabilizerCHForm& f) { return (f.*op)(1, 1); }, E::duplicate_qubit_indices(1)});
        cases.push_back({name, [op](StabilizerCHForm& f) { return (f.*op)(0, 2); }, oob(2)});
    }
    // The same checks must be reached through apply_gate for the three two-qubit kinds.
    for (Kind k : {Kind::CX, Kind::CZ, Kind::Swap}) {
        cases.push_back({"apply_gate two-qubit", [k](StabilizerCHForm& f) { return f.apply_gate(Gate{k, 5, 7}); }, oob(5)});
        cases.push_back({"apply_gate two-qubit", [k](StabilizerCHForm& f) { return f.apply_gate(Gate{k, 1, 1}); },
                         E::duplicate_qubit_indices(1)});
    }
    using One = std::expected<void, Error> (StabilizerCHForm::*)(std::size_t);
    const std::vector<std::pair<const char*, One>> one = {
        {"left_multiply_h", &StabilizerCHForm::left_multiply_h},
        {"left_multiply_s", &StabilizerCHForm::left_multiply_s},
        {"left_multiply_sdg", &StabilizerCHForm::left_multiply_sdg},
        {"left_multiply_x", &StabilizerCHForm::left_multiply_x},
        {"right_multiply_s", &StabilizerCHForm::right_multiply_s},
        {"apply_y", &StabilizerCHForm::apply_y},
        {"apply_z", &StabilizerCHForm::apply_z},
        {"apply_sqrt_x", &StabilizerCHForm::apply_sqrt_x},
        {"apply_sqrt_xdg", &StabilizerCHForm::apply_sqrt_xdg},
        {"discard", &StabilizerCHForm::discard},
    };
    for (const auto& [name, op] : one) {
        cases.push_back({name, [op](StabilizerCHForm& f) { return (f.*op)(2); }, oob(2)});
        // The largest size_t must be refused as out of range rather than wrapping.
        cases.push_back({name, [op](StabilizerCHForm& f) { return (f.*op)(~std::size_t{0}); },
                         E::qubit_index_out_of_bounds(~std::size_t{0}, 2)});
    }
    // Kinds 0 to 7 are the one-qubit kinds, the same split random_gate uses.
    for (std::size_t k = 0; k < 8; ++k)
        cases.push_back({"apply_gate one-qubit", [k](StabilizerCHForm& f) { return f.apply_gate(Gate{Kind(k), 2}); },
                         oob(2)});
    // These two return values on success, so drop_value reduces them to the common shape.
    cases.push_back({"get_qubit_state", [](StabilizerCHForm& f) { return drop_value(f.get_qubit_state(2)); }, oob(2)});
    cases.push_back({"project", [](StabilizerCHForm& f) { return drop_value(f.project(2, true)); }, oob(2)});

    // A form with a non-trivial tableau, so that any stray change shows.
    StabilizerCHForm base = StabilizerCHForm::create(2).value();
    // A non-trivial tableau, so that any stray change can be seen.
    for (const Gate& g : {Gate::H(0), Gate::S(0), Gate::CX(0, 1), Gate::H(1), Gate::X(0)})
        ASSERT_TRUE(base.apply_gate(g).has_value());
    // Each case starts from a fresh copy of base, and same_fields then shows that a refused call
    // changes no field.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StabilizerCHForm form = base;
        auto result = c.run(form);
        ASSERT_FALSE(result.has_value());
        // On a mismatch, debug() prints the error's variant and arguments.
        EXPECT_EQ(result.error(), c.expected) << result.error().debug();
        EXPECT_TRUE(same_fields(form, base));
    }
}

TEST(IndexChecks, ErrorMessages) {
    StabilizerCHForm form = StabilizerCHForm::create(3).value();
    EXPECT_EQ(error_of(form.apply_h(5)).message(), "Qubit index 5 is out of bounds for 3 qubits.");
    EXPECT_EQ(error_of(form.apply_cz(2, 2)).message(),
              "Two-qubit gate requires two different qubit indices, but got the same: 2.");
    // With (5,5), apply_cx reports the range error first, printed in its debug form.
    EXPECT_EQ(error_of(form.apply_cx(5, 5)).debug(), "QubitIndexOutOfBounds(5, 3)");
}

// --- Pauli strings ---------------------------------------------------------------

TEST(ApplyPauli, IdentityFactorsAreNeverChecked) {
    StabilizerCHForm form = StabilizerCHForm::create(1).value();
    const StabilizerCHForm before = form;
    // n is 1, yet identity factors at indices 1 and 2 succeed and leave every field unchanged.
    ASSERT_TRUE(form.apply_pauli(PauliString(PauliString::Dense{{Pauli::I, Pauli::I, Pauli::I}})).has_value());
    EXPECT_TRUE(same_fields(form, before));
}

// X on qubit 0 and Z on qubit 1 are applied before the factor at index 2 fails; expected receives
// the same two gates.
TEST(ApplyPauli, StopsAtTheFirstFailingFactorKeepingEarlierOnes) {
    StabilizerCHForm form = StabilizerCHForm::create(2).value();
    ASSERT_TRUE(form.apply_h(1).has_value());
    StabilizerCHForm expected = form;
    ASSERT_TRUE(expected.apply_x(0).has_value());
    ASSERT_TRUE(expected.apply_z(1).has_value());
    auto result = form.apply_pauli(PauliString(PauliString::Dense{{Pauli::X, Pauli::Z, Pauli::X}}));
    EXPECT_EQ(error_of(result), Error::qubit_index_out_of_bounds(2, 2));
    EXPECT_TRUE(same_fields(form, expected));

    // A sparse string whose only term is out of range leaves a fresh form unchanged.
    StabilizerCHForm sparse_target = StabilizerCHForm::create(2).value();
    const StabilizerCHForm before = sparse_target;
    auto sparse = sparse_target.apply_pauli(PauliString(PauliString::Sparse{{SparseTerm{5, Pauli::X}}}));
    EXPECT_EQ(error_of(sparse), Error::qubit_index_out_of_bounds(5, 2));
    EXPECT_TRUE(same_fields(sparse_target, before));
}

TEST(ApplyPauli, MatchesDenseGateMatrices) {
    Rng rng(5);
    for (int trial = 0; trial < 40; ++trial) {
        const std::size_t n = 1 + rng.below(5);
        StabilizerCHForm form = random_form(rng, n, 30);
        // The dense side starts from the form's own statevector, so each trial checks only the
        // Pauli application.
        DenseState dense = DenseState::from_amplitudes(n, form.to_statevector());
        PauliString pauli;
        if (rng.bit()) {
            PauliString::Dense d;
            for (std::size_t q = 0; q < n; ++q) d.codes.push_back(Pauli(rng.below(4)));
            for (std::size_t q = 0; q < n; ++q)
                if (d.codes[q] != Pauli::I) dense.apply(Gate{Kind(int(d.codes[q])), q});
            pauli = PauliString(d);
        } else {
            PauliString::Sparse s;
            // Sparse terms may repeat a qubit; the dense side applies them one by one in the same
            // order.
            for (int t = 0; t < 4; ++t) s.terms.push_back({rng.below(n), Pauli(1 + rng.below(3))});
            for (const auto& term : s.terms) dense.apply(Gate{Kind(int(term.op)), term.qubit});
            pauli = PauliString(s);
        }
        ASSERT_TRUE(form.apply_pauli(pauli).has_value());
        EXPECT_LT(distance(form.to_statevector(), dense.amplitudes()), kTolerance);
        EXPECT_TRUE(valid_form(form));
    }
}

// --- Random sequences ------------------------------------------------------------

// Every gate kind, global phase included, with the invariants after every step.
TEST(GateSequences, MatchDenseReference) {
    // 36 runs of 80 random gates, with the statevector and every invariant checked after each
    // gate.
    for (std::size_t n = 1; n <= 6; ++n) {
        for (std::uint64_t seed = 0; seed < 6; ++seed) {
            // 1000 * n + seed gives each pair of n and seed its own stream.
            Rng rng(1000 * n + seed);
            StabilizerCHForm form = StabilizerCHForm::create(n).value();
            DenseState dense = DenseState::zero(n);
            for (int step = 0; step < 80; ++step) {
                const Gate g = random_gate(rng, n);
                ASSERT_TRUE(form.apply_gate(g).has_value());
                dense.apply(g);
                ASSERT_LT(distance(form.to_statevector(), dense.amplitudes()), kTolerance)
                    << "n=" << n << " seed=" << seed << " step=" << step << " kind=" << int(g.kind);
                ASSERT_TRUE(valid_form(form));
            }
        }
    }
}

// 300 random gates on 9 qubits must leave both forms bit-for-bit equal after every step.
TEST(GateSequences, NamedApplyOperationsEqualApplyGate) {
    Rng rng(77);
    StabilizerCHForm a = random_form(rng, 9, 60);
    StabilizerCHForm b = a;
    for (int step = 0; step < 300; ++step) {
        const Gate g = random_gate(rng, 9);
        ASSERT_TRUE(a.apply_gate(g).has_value());
        std::expected<void, Error> r;
        switch (g.kind) {
            case Kind::H: r = b.apply_h(g.q0); break;
            case Kind::X: r = b.apply_x(g.q0); break;
            case Kind::Y: r = b.apply_y(g.q0); break;
            case Kind::Z: r = b.apply_z(g.q0); break;
            case Kind::S: r = b.apply_s(g.q0); break;
            case Kind::Sdg: r = b.apply_sdg(g.q0); break;
            case Kind::SqrtX: r = b.apply_sqrt_x(g.q0); break;
            case Kind::SqrtXdg: r = b.apply_sqrt_xdg(g.q0); break;
            case Kind::CX: r = b.apply_cx(g.q0, g.q1); break;
            case Kind::CZ: r = b.apply_cz(g.q0, g.q1); break;
            case Kind::Swap: r = b.apply_swap(g.q0, g.q1); break;
        }
        ASSERT_TRUE(r.has_value());
        ASSERT_TRUE(same_fields(a, b)) << "step " << step;
    }
}

// Field for field against the byte-per-bit form, which applies Swap as three
// CX and resolves superpositions one gate at a time, across word boundaries.
TEST(GateSequences, MatchLiteralFormBeyondOneWord) {
    // Widths on both sides of one and two 64-bit words.
    for (std::size_t n : {63u, 64u, 65u, 70u, 128u, 130u}) {
        Rng rng(n);
        StabilizerCHForm form = StabilizerCHForm::create(n).value();
        LiteralForm literal = LiteralForm::of(form);
        for (int step = 0; step < 600; ++step) {
            Gate g = random_gate(rng, n);
            // On average one gate in three is replaced by a Hadamard, to keep the tableau dense.
            if (rng.below(3) == 0) g = Gate::H(rng.below(n));
            ASSERT_TRUE(form.apply_gate(g).has_value());
            literal.apply(g);
            // of(form) is rebuilt at every step, so a fault shows at the gate that caused it.
            ASSERT_EQ(LiteralForm::of(form), literal) << "n=" << n << " step=" << step << " kind=" << int(g.kind);
        }
        EXPECT_TRUE(valid_form(form));
    }
}

TEST(FromCliffordCircuit, AppliesTheGatesInOrder) {
    vostrel::chform::circuit::CliffordCircuit circuit;
    circuit.num_qubits = 5;
    Rng rng(3);
    StabilizerCHForm expected = StabilizerCHForm::create(5).value();
    for (int i = 0; i < 50; ++i) {
        // expected receives each gate as it is added, so the two must agree in gate order.
        circuit.add_gate(random_gate(rng, 5));
        ASSERT_TRUE(expected.apply_gate(circuit.gates.back()).has_value());
    }
    EXPECT_TRUE(same_fields(StabilizerCHForm::from_clifford_circuit(circuit).value(), expected));

    vostrel::chform::circuit::CliffordCircuit empty;
    empty.num_qubits = 3;
    // A circuit with no gates must give exactly the form that create builds.
    EXPECT_TRUE(same_fields(StabilizerCHForm::from_clifford_circuit(empty).value(), StabilizerCHForm::create(3).value()));
}

TEST(FromCliffordCircuit, ReportsTheFirstFailingGate) {
    struct Case {
        std::size_t n;
        std::vector<Gate> gates;
        Error expected;
    };
    // The qubit count is rejected before any gate is looked at, and for later faults the first
    // failing gate is the one reported: CZ(0, 9) rather than the later X(7).
    const std::vector<Case> cases = {
        {0, {}, Error::invalid_num_qubits(0)},
        {2, {Gate::H(0), Gate::X(2)}, Error::qubit_index_out_of_bounds(2, 2)},
        {2, {Gate::Swap(1, 1)}, Error::duplicate_qubit_indices(1)},
        {2, {Gate::Swap(5, 7)}, Error::qubit_index_out_of_bounds(5, 2)},
        {2, {Gate::CX(0, 1), Gate::CZ(0, 9), Gate::X(7)}, Error::qubit_index_out_of_bounds(9, 2)},
    };
    for (const auto& c : cases) {
        // Aggregate order: the gates first, then num_qubits.
        vostrel::chform::circuit::CliffordCircuit circuit{c.gates, c.n};
        EXPECT_EQ(error_of(StabilizerCHForm::from_clifford_circuit(circuit)), c.expected);
    }
}

}  // namespace
}  // namespace chform_test
