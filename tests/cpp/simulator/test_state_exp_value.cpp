// Expectation values of Pauli strings and dense state vectors of decomposed
// states, against a dense simulation, and the fixed order of their sums.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>

#include "chform/pauli/pauli_string.hpp"
#include "panic.hpp"
#include "common/decomposition.hpp"
#include "common/dense_simulator.hpp"
#include "simulator/state/quantum_state.hpp"
#include "state_support.hpp"

namespace vostrel::test {
namespace {

using namespace state_support;
using chform::pauli::Pauli;
using chform::pauli::PauliString;
using chform::pauli::SparseTerm;
using dense::DenseState;
using simulator::state::StabilizerDecomposedState;

// P applied to a dense state.
DenseState apply_pauli(DenseState s, const PauliString& p) {
    auto one = [&s](std::size_t q, Pauli code) {
        switch (code) {
            case Pauli::I: break;
            case Pauli::X: s.apply_1q(dense::matrices::X, q); break;
            case Pauli::Y: s.apply_1q(dense::matrices::Y, q); break;
            case Pauli::Z: s.apply_1q(dense::matrices::Z, q); break;
        }
    };
    // Both forms are handled: a dense string acts on qubit q at position q, and a sparse string
    // acts on each term's named qubit.
    if (const auto* d = p.dense())
        for (std::size_t q = 0; q < d->codes.size(); ++q) one(q, d->codes[q]);
    if (const auto* sp = p.sparse())
        for (const auto& t : sp->terms) one(t.qubit, t.op);
    // s was taken by value, so the caller's reference state is not modified.
    return s;
}

double dense_exp_value(const DenseState& s, const PauliString& p) {
    // <s|P|s>. P is Hermitian, so the value is real up to rounding, and only the real part is
    // kept.
    return s.inner_product(apply_pauli(s, p)).real();
}

PauliString random_pauli(std::size_t n, std::mt19937_64& rng) {
    // One random bit picks a dense or a sparse string.
    if (rng() % 2) {
        PauliString::Dense d;
        // A dense string has exactly n codes drawn from all four values, so identities can appear
        // anywhere and the length always matches the state.
        for (std::size_t q = 0; q < n; ++q) d.codes.push_back(static_cast<Pauli>(rng() % 4));
        return PauliString(std::move(d));
    }
    // Distinct qubits in random order, so that the operator is Hermitian.
    std::vector<std::size_t> qubits(n);
    for (std::size_t q = 0; q < n; ++q) qubits[q] = q;
    std::shuffle(qubits.begin(), qubits.end(), rng);
    // Keeps the first 0 to n shuffled qubits; a size of 0 gives an empty sparse string.
    qubits.resize(rng() % (n + 1));
    PauliString::Sparse s;
    // Term codes are drawn from 1 to 3 only, never code 0.
    for (std::size_t q : qubits) s.terms.push_back({q, static_cast<Pauli>(1 + rng() % 3)});
    return PauliString(std::move(s));
}

TEST(StateExpValue, MatchesDenseForCompiledAndProjectedStates) {
    for (std::uint64_t seed = 1; seed <= 30; ++seed) {
        // n runs from 1 to 5 qubits.
        const std::size_t n = 1 + seed % 5;
        const auto circuit = dense::random_circuit(n, 30, seed * 3, 30, 8);
        QuantumState state = compile(circuit);
        DenseState reference = DenseState::run(circuit);
        // Every third state unnormalised, every third renormalised through
        // its global factor.
        if (seed % 3 == 1) {
            // Both sides project qubit 0 onto 1 without renormalising, so the expectation carries
            // the squared norm.
            ASSERT_TRUE(state.project_unnormalized(0, true));
            reference.project(0, true);
        }
        if (seed % 3 == 2) {
            // The reference is projected whatever happens to the state. If the projection is
            // impossible, the reference stays the zero vector, with expectation 0, and is not
            // rescaled.
            reference.project(n - 1, false);
            // Only a successful normalised projection is mirrored by scaling the reference to unit
            // norm.
            if (state.project_normalized(n - 1, false)) reference.scale(1.0 / std::sqrt(reference.norm_squared()));
        }
        // Seeding per state makes the Pauli strings drawn for each seed reproducible.
        std::mt19937_64 rng(seed);
        for (int k = 0; k < 6; ++k) {
            const PauliString p = random_pauli(n, rng);
            auto got = state.exp_value(p);
            ASSERT_TRUE(got) << got.error().message();
            EXPECT_NEAR(*got, dense_exp_value(reference, p), 1e-10) << "seed " << seed << ", " << p.to_string();
        }
    }
}

TEST(StateExpValue, MatchesDenseForDecompositionsWithZeroCoefficientsAndAGlobalFactor) {
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
        const std::size_t n = 2 + seed % 4;
        // random_decomposition returns the decomposed state and its dense equivalent; the test
        // compares both over 5 random strings.
        auto [decomposition, reference] = random_decomposition(n, 3 + seed, seed, {0.6, -0.3});
        std::mt19937_64 rng(seed + 7);
        for (int k = 0; k < 5; ++k) {
            const PauliString p = random_pauli(n, rng);
            EXPECT_NEAR(decomposition.exp_value(p).value(), dense_exp_value(reference, p), 1e-9) << "seed " << seed;
        }
    }
}

// The specified sum, written out with one plain overlap per pair: the
// diagonal of row i, then the pairs (i, i+1), (i, i+2), ...
double exp_value_in_order(const StabilizerDecomposedState& s, const PauliString& p) {
    using simulator::state::Scalar;
    double e = 0.0;
    for (std::size_t i = 0; i < s.num_pairs(); ++i) {
        // A copy of term i gets P, so term i itself stays intact for the overlaps that follow.
        auto t = s.stabilizers[i];
        EXPECT_TRUE(t.apply_pauli(p));
        // Diagonal part: <phi_i|P|phi_i> times |c_i|^2.
        const Complex d = s.stabilizers[i].inner_product(t).value();
        e += d.real() * Scalar::norm_squared(s.coefficients[i]);
        // Only j > i is visited. For Hermitian P the (j, i) pair is the conjugate of (i, j), so
        // each pair adds twice its real part.
        for (std::size_t j = i + 1; j < s.num_pairs(); ++j) {
            const Complex dj = s.stabilizers[j].inner_product(t).value();
            const Complex z = Scalar::conj_product(s.coefficients[j], s.coefficients[i]);
            // The real part of dj * z, written out as dj.re*z.re - dj.im*z.im, times 2.
            e += 2.0 * (dj.real() * z.real() - dj.imag() * z.imag());
        }
    }
    const Complex g = s.global_factor;
    // |g|^2 multiplies the finished sum once, not each term, since the order decides the last
    // bits.
    return e * (g.real() * g.real() + g.imag() * g.imag());
}

TEST(StateExpValue, SumIsTakenInTheFixedOrderToTheBit) {
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        const std::size_t n = 3 + seed % 4;
        auto [decomposition, reference] = random_decomposition(n, 25, seed * 11, {0.3, 0.7});
        std::mt19937_64 rng(seed);
        for (int k = 0; k < 4; ++k) {
            const PauliString p = random_pauli(n, rng);
            // EXPECT_EQ, not a tolerance: exp_value must add in exactly this order and grouping.
            EXPECT_EQ(decomposition.exp_value(p).value(), exp_value_in_order(decomposition, p)) << "seed " << seed;
        }
    }
    // A compiled state with many terms.
    const QuantumState state = compile(dense::random_circuit(6, 80, 99, 50, 12));
    // More than 10 terms give many off-diagonal pairs, so a change in pairing order would show up.
    ASSERT_GT(state.stabilizer_rank(), 10u);
    const auto p = PauliString::from_str("XZYIZX").value();
    EXPECT_EQ(state.exp_value(p).value(), exp_value_in_order(state.stab_decomp_state, p));
}

TEST(StateExpValue, IdentityGivesTheSquaredNormAndSinglePaulisTheirValues) {
    QuantumState plus = compile(circuit_of(1, {QuantumGate::H(0)}));
    // |+> = H|0> is the +1 eigenstate of X and has Z expectation 0.
    EXPECT_NEAR(plus.exp_value(PauliString::from_str("X").value()).value(), 1.0, 1e-15);
    EXPECT_NEAR(plus.exp_value(PauliString::from_str("Z").value()).value(), 0.0, 1e-15);

    QuantumState state = compile(dense::random_circuit(3, 30, 12, 30, 8));
    // The unnormalised projection leaves a norm below 1, which the identity must return squared.
    ASSERT_TRUE(state.project_unnormalized(2, false));
    const double norm_squared = state.stab_decomp_state.norm_squared().value();
    EXPECT_NEAR(state.exp_value(PauliString::from_str("III").value()).value(), norm_squared, 1e-12);
    // A one-letter "I" on 3 qubits is accepted and also gives the squared norm.
    EXPECT_NEAR(state.exp_value(PauliString::from_str("I").value()).value(), norm_squared, 1e-12);

    ASSERT_TRUE(plus.project_unnormalized(0, true));
    // Projecting |+> onto 1 leaves amplitude 1/sqrt(2), so the squared norm is 0.5.
    EXPECT_NEAR(plus.exp_value(PauliString::from_str("I").value()).value(), 0.5, 1e-15);
}

TEST(StateStatevector, CompiledStatesMatchDense) {
    for (std::uint64_t seed = 1; seed <= 30; ++seed) {
        const std::size_t n = 1 + seed % 7;
        const auto circuit = dense::random_circuit(n, 40, seed * 17, 30, 10);
        const QuantumState state = compile(circuit);
        // Distance between the dense run and the expanded state.
        EXPECT_LT(DenseState::run(circuit).distance(statevector(state)), 1e-12) << "seed " << seed;
    }
}

// Each term's vector times its coefficient, added term by term, times the
// global factor: the same values to the bit.
TEST(StateStatevector, SumsTermsInTheFixedOrderToTheBit) {
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        auto [decomposition, reference] = random_decomposition(1 + seed % 6, 2 + seed, seed * 5, {-0.25, 1.5});
        const auto got = decomposition.to_statevector().value();
        // Exact match with the helper's term-by-term sum, then a tolerance check against the dense
        // reference.
        EXPECT_EQ(got, decomposition_amplitudes(decomposition)) << "seed " << seed;
        EXPECT_LT(reference.distance(got), 1e-12);
    }
}

// Reads the MemAvailable figure in kiB and returns bytes; an unreadable file or a missing key
// gives 0, and the caller then skips.
std::uint64_t available_memory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kib = 0;
    std::string unit;
    // Reads the file as key, value, unit triples until the key matches.
    while (meminfo >> key >> kib >> unit)
        if (key == "MemAvailable:") return kib * 1024;
    return 0;
}

TEST(StateStatevector, TwentyEightQubitsAreTheLimit) {
    // 29 qubits is refused with an error, before any allocation.
    const QuantumState too_large = compile(circuit_of(29, {QuantumGate::H(28)}));
    EXPECT_EQ(error_text(too_large.to_statevector()),
              "Calculating the statevector for a state with 29 qubits is not feasible.");

    // 2^28 amplitudes take 4 GiB.
    if (available_memory() < (std::uint64_t{6} << 30)) GTEST_SKIP() << "not enough memory for 2^28 amplitudes";
    // X(27) sets the top qubit and H(0) superposes qubit 0, giving exactly two nonzero amplitudes.
    const QuantumState largest = compile(circuit_of(28, {QuantumGate::X(27), QuantumGate::H(0)}));
    const auto v = statevector(largest);
    ASSERT_EQ(v.size(), std::size_t{1} << 28);
    const double h = 1.0 / std::sqrt(2.0);
    // Index 2^27 is the bit of qubit 27, so qubit q is bit q of the amplitude index; indices 2^27
    // and 2^27 + 1 hold 1/sqrt(2).
    const std::size_t one = std::size_t{1} << 27;
    EXPECT_NEAR(v[one].real(), h, 1e-15);
    EXPECT_NEAR(v[one | 1].real(), h, 1e-15);
    // Amplitudes without the qubit 27 bit must be exactly zero.
    EXPECT_EQ(v[0], Complex(0.0, 0.0));
    EXPECT_EQ(v[1], Complex(0.0, 0.0));
}

// A vector the process cannot hold is refused before it is allocated, with
// an internal-error stop naming the qubit count.  Run in a child process
// whose address space is capped 1 GiB above what it uses, so that 2^27
// amplitudes (2 GiB) do not fit.
TEST(StateStatevectorDeathTest, TooLargeForTheMachineStopsBeforeAllocating) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves the address space itself";
#else
    const QuantumState state = compile(circuit_of(27, {QuantumGate::H(3)}));
    // Runs inside the EXPECT_EXIT child, so the address-space cap does not reach the test process.
    auto run = [&state] {
        std::ifstream statm("/proc/self/statm");
        std::uint64_t pages = 0;
        // The first field of /proc/self/statm is the process's total virtual size in pages.
        statm >> pages;
        // Current size plus 1 GiB; the 2 GiB vector for 27 qubits cannot fit under this cap.
        const rlim_t cap = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{1} << 30);
        const struct rlimit limit {cap, cap};
        // Exit code 2 if the cap cannot be set, distinct from the success code 0.
        if (::setrlimit(RLIMIT_AS, &limit) != 0) std::exit(2);
        try {
            (void)state.to_statevector();
        } catch (const Panic& stop) {
            // The Panic message goes to stderr, where EXPECT_EXIT matches the expected text.
            std::fprintf(stderr, "%s\n", stop.what());
            std::exit(0);
        }
        // Returning without a Panic exits with 1, which fails the exit-code check.
        std::exit(1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "Not enough memory for the state vector of 27 qubits");
#endif
}

}  // namespace
}  // namespace vostrel::test
