// Exact coefficients and the decomposed state's tensor product, norm, overlap,
// projection and qubit removal, checked against an independent dense
// simulation.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chform/form/stabilizer_ch_form.hpp"
#include "common/decomposition.hpp"
#include "common/dense_simulator.hpp"
#include "common/failing_allocator.hpp"
#include "simulator/state/stabilizer_decomposed_state/stabilizer_decomposed_state.hpp"
#include "simulator/state/types/exact_sum.hpp"
#include "simulator/state/types/scalar.hpp"

namespace {

using vostrel::chform::StabilizerCHForm;
using vostrel::simulator::Error;
using vostrel::simulator::circuit::QuantumCircuit;
using vostrel::simulator::circuit::QuantumGate;
using vostrel::simulator::state::ExactSum;
using vostrel::simulator::state::NormSpace;
using vostrel::simulator::state::Scalar;
using vostrel::simulator::state::StabilizerDecomposedState;
using vostrel::test::decomposition_amplitudes;
using vostrel::test::failing_allocator::allocates;
using vostrel::test::form_of;
using vostrel::test::random_decomposition;
using vostrel::test::same_form;
using vostrel::test::same_state;
using vostrel::test::dense::DenseState;
using Complex = std::complex<double>;

constexpr double kTol = 1e-11;

QuantumCircuit circuit_of(std::size_t n, std::vector<QuantumGate> gates) {
    QuantumCircuit c;
    c.num_qubits = n;
    c.gates = std::move(gates);
    return c;
}

StabilizerDecomposedState one_term(const QuantumCircuit& circuit, Scalar c = Scalar::one()) {
    StabilizerDecomposedState s;
    s.num_qubits = circuit.num_qubits;
    s.stabilizers.push_back(form_of(circuit));
    s.coefficients.push_back(c);
    return s;
}

StabilizerDecomposedState empty_state(std::size_t n) {
    StabilizerDecomposedState s;
    s.num_qubits = n;
    return s;
}

// ---------------------------------------------------------------- Scalar

TEST(Scalar, ExactRules) {
    struct Case {
        const char* what;
        Scalar got;
        Scalar want;
    };
    const Case cases[] = {
        {"product adds phases mod 8 and powers", Scalar::polar(7, 1) * Scalar::polar(3, 2), Scalar::polar(2, 3)},
        {"product with Zero (right)", Scalar::polar(7, 1) * Scalar::zero(), Scalar::zero()},
        {"product with Zero (left)", Scalar::zero() * Scalar::polar(0, 0), Scalar::zero()},
        {"times e^(-i pi/4) wraps 0 to 7", Scalar::polar(0, 0).times_omega_conj(), Scalar::polar(7, 0)},
        {"times e^(-i pi/4) of Zero", Scalar::zero().times_omega_conj(), Scalar::zero()},
        {"times 2^(-1/2)", Scalar::polar(0, 0).times_inv_sqrt2(), Scalar::polar(0, 1)},
        {"times 2^(-1/2) of Zero", Scalar::zero().times_inv_sqrt2(), Scalar::zero()},
        {"times 2^(3/2) may go negative", Scalar::polar(5, 1).times_sqrt2_power(3), Scalar::polar(5, -2)},
        {"times 2^(d/2) of Zero", Scalar::zero().times_sqrt2_power(3), Scalar::zero()},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(Scalar, ComplexValuesToTheBit) {
    // i: the real part is cos(pi/2) as sincos gives it, not 0.
    const Complex i = Scalar::polar(2, 0).to_complex();
    EXPECT_EQ(i.imag(), 1.0);
    EXPECT_EQ(i.real(), std::cos(2 * 0.7853981633974483));
    EXPECT_NE(i.real(), 0.0);
    EXPECT_EQ(Scalar::polar(0, 2).to_complex(), Complex(0.5, 0.0));
    EXPECT_EQ(std::abs(Scalar::polar(5, -2).to_complex()), 2.0);
    EXPECT_EQ(Scalar::zero().to_complex(), Complex(0.0, 0.0));

    // conj(a) * b from the fields in one step: for a = b the squared modulus.
    EXPECT_EQ(Scalar::conj_product(Scalar::polar(3, -2), Scalar::polar(3, -2)), Complex(4.0, 0.0));
    EXPECT_EQ(Scalar::conj_product(Scalar::polar(6, 1), Scalar::polar(6, 1)), Complex(0.5, 0.0));
    EXPECT_EQ(Scalar::norm_squared(Scalar::polar(6, 3)), std::exp2(-3.0));
    EXPECT_EQ(Scalar::conj_product(Scalar::zero(), Scalar::polar(1, 0)), Complex(0.0, 0.0));
    EXPECT_EQ(Scalar::conj_product(Scalar::polar(1, 0), Scalar::zero()), Complex(0.0, 0.0));
    // Phase (1 - 6) mod 8 = 3 and modulus 2^(-(1 + 2)/2), as one exp2 and one sincos.
    double s, c;
    ::sincos(3 * 0.7853981633974483, &s, &c);
    const double m = std::exp2(-1.5);
    EXPECT_EQ(Scalar::conj_product(Scalar::polar(6, 1), Scalar::polar(1, 2)), Complex(m * c, m * s));
    // And it agrees with the product of the two converted values.
    for (std::uint8_t ka = 0; ka < 8; ++ka)
        for (std::uint8_t kb = 0; kb < 8; ++kb) {
            const Scalar a = Scalar::polar(ka, ka % 3), b = Scalar::polar(kb, 1 - kb % 4);
            EXPECT_LT(std::abs(Scalar::conj_product(a, b) - std::conj(a.to_complex()) * b.to_complex()), 1e-15);
        }
}

// ---------------------------------------------------------------- exact sums

// Adds v * 2^j, or v * sqrt(2) * 2^j when `root2`, one power of two per set
// bit of |v|: 2^b = cos(pi*m/4) * 2^(-e/2) with m = 0 (4 when negative) and
// e = -2b; sqrt(2) * 2^b with m = 1 (3 when negative) and e = -2b - 2.
void add_integer(ExactSum& sum, std::int64_t v, std::int64_t j, bool root2) {
    const bool negative = v < 0;
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    for (std::int64_t b = j; magnitude != 0; ++b, magnitude >>= 1) {
        if (!(magnitude & 1)) continue;
        if (root2) sum.add_real_part(-2 * b - 2, negative ? 3 : 1);
        else sum.add_real_part(-2 * b, negative ? 4 : 0);
    }
}

// (sqrt(2) - 1)^k = a + b sqrt(2), about 4.5e-16 for k = 40 while a and b are
// about 1e15: a sum that rounding reads as anything near 0.
std::pair<std::int64_t, std::int64_t> small_unit_power(int k) {
    std::int64_t a = 1, b = 0;
    for (int i = 0; i < k; ++i) {
        const std::int64_t next_a = 2 * b - a, next_b = a - b;
        a = next_a;
        b = next_b;
    }
    return {a, b};
}

TEST(ExactSum, ZeroExactlyWhenTheTermsCancel) {
    const auto [a, b] = small_unit_power(40);
    ASSERT_LT(std::abs(static_cast<double>(a) + static_cast<double>(b) * std::sqrt(2.0)), 1.0);
    ASSERT_GT(std::abs(a), std::int64_t{1} << 49);
    constexpr std::int64_t far = 2 * ExactSum::kMaxRange;
    struct Case {
        const char* what;
        std::vector<std::pair<std::int64_t, unsigned>> terms;  // (e, m): cos(pi*m/4) * 2^(-e/2)
        bool zero;
    };
    const Case cases[] = {
        {"empty", {}, true},
        {"1 - 1", {{0, 0}, {0, 4}}, true},
        {"1/2 + 1/2 - 1 across powers", {{2, 0}, {2, 0}, {0, 4}}, true},
        {"1/sqrt2 + 1/sqrt2 - sqrt2", {{0, 1}, {0, 7}, {-2, 3}}, true},
        {"quarter turns add nothing", {{0, 2}, {7, 6}, {-3, 2}}, true},
        {"4 + 1/sqrt2 - 1/2 - 1/2 - 1/sqrt2 - 1 - 2", {{-4, 0}, {0, 1}, {2, 4}, {2, 4}, {0, 5}, {0, 4}, {-2, 4}},
         true},
        {"1/2 - 1/sqrt2 * 1/sqrt2", {{2, 0}, {1, 3}}, true},
        {"1/sqrt2 - 1", {{0, 1}, {0, 4}}, false},
        {"a lone term", {{5, 1}}, false},
        {"1 - 1 + 2^-100", {{0, 0}, {0, 4}, {200, 0}}, false},
        {"1 - 1 + 2^-100 sqrt2", {{0, 0}, {0, 4}, {199, 7}}, false},
        {"1 - 1/2 - 1/2 + 1/sqrt2 - 1/sqrt2 + 2^(-3/2)", {{0, 0}, {2, 4}, {2, 4}, {0, 1}, {0, 5}, {2, 1}}, false},
        {"1 and -1 further apart than the range kept", {{0, 0}, {far, 0}, {0, 4}, {far, 4}}, false},
    };
    for (const Case& c : cases) {
        ExactSum sum;
        for (const auto& [e, m] : c.terms) sum.add_real_part(e, m);
        EXPECT_EQ(sum.is_zero(), c.zero) << c.what;

        // Told the bounds of its powers, a sum takes its array at once: used
        // again after clear(), it allocates nothing and reads the same.
        std::int64_t low = 0, high = 0;
        for (const auto& [e, m] : c.terms) {
            low = std::min(low, e + (m & 1));
            high = std::max(high, e + (m & 1));
        }
        ExactSum bounded(low, high);
        for (int round = 0; round < 2; ++round) {
            bounded.clear();
            EXPECT_FALSE(allocates([&] {
                for (const auto& [e, m] : c.terms) bounded.add_real_part(e, m);
            })) << c.what;
            EXPECT_EQ(bounded.is_zero(), c.zero) << c.what;
        }
    }

    // a + b sqrt(2) written bit by bit at one scale and taken away at another,
    // with and without a last term far below it.
    for (int extra : {0, 1, -1}) {
        ExactSum sum;
        add_integer(sum, a, -7, false);
        add_integer(sum, b, -7, true);
        add_integer(sum, -2 * a, -8, false);
        add_integer(sum, -4 * b, -9, true);
        if (extra != 0) sum.add_real_part(120, extra > 0 ? 0 : 4);
        EXPECT_EQ(sum.is_zero(), extra == 0) << extra;
    }
    // The tiny value itself is not zero, in any of its parts.
    for (int k : {1, 2, 39, 40}) {
        const auto [ak, bk] = small_unit_power(k);
        ExactSum sum;
        add_integer(sum, ak, 3, false);
        add_integer(sum, bk, 3, true);
        EXPECT_FALSE(sum.is_zero()) << k;
    }
    // One power 2^17 times: a count whose carry outruns the powers met.
    ExactSum many;
    for (int i = 0; i < (1 << 17); ++i) many.add_real_part(6, 0);
    EXPECT_FALSE(many.is_zero());
    many.add_real_part(-28, 4);
    EXPECT_TRUE(many.is_zero());
    // Once given up, a sum never reads as zero.
    ExactSum undecided;
    undecided.give_up();
    undecided.add_real_part(0, 0);
    EXPECT_FALSE(undecided.is_zero());
}

TEST(ExactSum, APowerOutsideItsBoundsIsAnInternalFailure) {
    // Powers at the bounds themselves are kept, whichever comes first.
    ExactSum edges(-3, 40);
    for (const auto& [e, m] : {std::pair{40, 0u}, {-4, 1u}, {40, 4u}, {-3, 4u}}) edges.add_real_part(e, m);
    EXPECT_TRUE(edges.is_zero());
    // One power past either bound, into an empty array or beside the counts
    // already kept, near the bound or far beyond it.
    const std::int64_t outside[] = {-4, 41, -20, 60, std::int64_t{-1} << 40, std::int64_t{1} << 40};
    for (const std::int64_t f : outside) {
        for (const bool empty : {true, false}) {
            ExactSum sum(-3, 40);
            if (!empty) sum.add_real_part(f < 0 ? -3 : 40, 0);
            try {
                sum.add_real_part(f, 0);
                ADD_FAILURE() << f << " was taken";
            } catch (const vostrel::Panic& p) {
                EXPECT_EQ(p.message(), "internal error: power " + std::to_string(f) +
                                           " outside the bounds [-3, 40] of an exact sum");
            }
            EXPECT_EQ(sum.is_zero(), empty) << f;
        }
    }
}

// ---------------------------------------------------------------- kron

TEST(DecomposedKron, TermOrderCoefficientsAndAmplitudes) {
    auto a = random_decomposition(2, 2, 11);
    auto b = random_decomposition(3, 3, 12);
    auto product = a.state.kron(b.state);
    ASSERT_TRUE(product.has_value());
    EXPECT_EQ(product->num_qubits, 5u);
    EXPECT_EQ(product->global_factor, Complex(1.0, 0.0));
    ASSERT_EQ(product->stabilizers.size(), 6u);
    ASSERT_EQ(product->coefficients.size(), 6u);
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t j = 0; j < 3; ++j) {
            const std::size_t k = i * 3 + j;
            EXPECT_EQ(product->coefficients[k], a.state.coefficients[i] * b.state.coefficients[j]) << k;
            auto expected = a.state.stabilizers[i].kron(b.state.stabilizers[j]);
            ASSERT_TRUE(expected.has_value());
            EXPECT_TRUE(same_form(product->stabilizers[k], *expected)) << k;
        }
    EXPECT_LT(a.reference.kron(b.reference).distance(decomposition_amplitudes(*product)), kTol);
}

TEST(DecomposedKron, EmptyOperandGivesEmptyResult) {
    auto a = random_decomposition(2, 2, 13);
    for (bool empty_left : {true, false}) {
        auto product = empty_left ? empty_state(3).kron(a.state) : a.state.kron(empty_state(3));
        ASSERT_TRUE(product.has_value());
        EXPECT_TRUE(product->stabilizers.empty());
        EXPECT_TRUE(product->coefficients.empty());
        EXPECT_EQ(product->num_qubits, 5u);
    }
}

// ---------------------------------------------------------------- norm and overlap

TEST(DecomposedOverlaps, NormAndInnerProductAgreeWithDense) {
    const Complex g1(0.6, -0.8), g2(-1.5, 0.25);
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        const std::size_t n = 1 + seed % 5;
        auto a = random_decomposition(n, 1 + seed % 7, 100 + seed, seed % 2 ? g1 : Complex(1.0, 0.0));
        auto b = random_decomposition(n, 1 + (seed * 3) % 5, 200 + seed, g2);
        ASSERT_LT(a.reference.distance(decomposition_amplitudes(a.state)), kTol);

        auto norm = a.state.norm_squared();
        ASSERT_TRUE(norm.has_value());
        EXPECT_NEAR(*norm, a.reference.norm_squared(), 1e-10 * (1 + a.reference.norm_squared())) << seed;

        auto overlap = a.state.inner_product(b.state);
        ASSERT_TRUE(overlap.has_value());
        EXPECT_LT(std::abs(*overlap - a.reference.inner_product(b.reference)), 1e-10 * (1 + *norm)) << seed;

        auto self = a.state.inner_product(a.state);
        ASSERT_TRUE(self.has_value());
        EXPECT_NEAR(self->real(), *norm, 1e-10 * (1 + *norm));
        EXPECT_NEAR(self->imag(), 0.0, 1e-10 * (1 + *norm));
    }
}

// The reuse of one reduction per left term must not change a bit: the sums
// are those of the engine's own pairwise inner products, in the stated order.
TEST(DecomposedOverlaps, BitIdenticalToPairwiseEngineSums) {
    auto a = random_decomposition(6, 9, 31, Complex(0.3, 0.7));
    auto b = random_decomposition(6, 5, 32, Complex(-0.2, 1.1));

    double sum = 0.0;
    const auto& t = a.state.stabilizers;
    const auto& c = a.state.coefficients;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const Complex z = t[i].inner_product(t[i]).value();
        const Complex w(Scalar::norm_squared(c[i]), 0.0);
        sum += z.real() * w.real() - z.imag() * w.imag();
        for (std::size_t j = i + 1; j < t.size(); ++j) {
            const Complex zij = t[i].inner_product(t[j]).value();
            const Complex wij = Scalar::conj_product(c[i], c[j]);
            const double x = zij.real() * wij.real() - zij.imag() * wij.imag();
            sum += x + x;
        }
    }
    const Complex g = a.state.global_factor;
    EXPECT_EQ(a.state.norm_squared().value(), sum * (g.real() * g.real() + g.imag() * g.imag()));

    double re = 0.0, im = 0.0;
    for (std::size_t i = 0; i < t.size(); ++i)
        for (std::size_t j = 0; j < b.state.stabilizers.size(); ++j) {
            const Complex z = t[i].inner_product(b.state.stabilizers[j]).value();
            const Complex w = Scalar::conj_product(c[i], b.state.coefficients[j]);
            re += z.real() * w.real() - z.imag() * w.imag();
            im += z.real() * w.imag() + z.imag() * w.real();
        }
    const Complex g1 = std::conj(a.state.global_factor), g2 = b.state.global_factor;
    const Complex left(g1.real() * re - g1.imag() * im, g1.real() * im + g1.imag() * re);
    const Complex expected(left.real() * g2.real() - left.imag() * g2.imag(),
                           left.real() * g2.imag() + left.imag() * g2.real());
    EXPECT_EQ(a.state.inner_product(b.state).value(), expected);
}

TEST(DecomposedOverlaps, QubitCountMismatchAndEmptyStates) {
    auto two = random_decomposition(2, 2, 41);
    auto three = random_decomposition(3, 2, 42);
    auto mismatch = two.state.inner_product(three.state);
    ASSERT_FALSE(mismatch.has_value());
    EXPECT_EQ(mismatch.error().kind(), Error::Kind::ChForm);
    EXPECT_EQ(mismatch.error().message(),
              "The qubit counts of the two states must match for calculating inner product, got 2 and 3.");

    // No terms on either side: 0 without any engine call, whatever the counts.
    EXPECT_EQ(two.state.inner_product(empty_state(3)).value(), Complex(0.0, 0.0));
    EXPECT_EQ(empty_state(3).inner_product(two.state).value(), Complex(0.0, 0.0));
    EXPECT_EQ(empty_state(4).norm_squared().value(), 0.0);
}

TEST(DecomposedOverlaps, ZeroCoefficientPairsStillMeetTheEngine) {
    // Terms of different sizes break the state's invariant; the pair with the
    // Zero coefficient still makes its engine call and reports its error.
    StabilizerDecomposedState s;
    s.num_qubits = 2;
    s.stabilizers.push_back(StabilizerCHForm::create(2).value());
    s.coefficients.push_back(Scalar::zero());
    s.stabilizers.push_back(StabilizerCHForm::create(3).value());
    s.coefficients.push_back(Scalar::zero());
    auto norm = s.norm_squared();
    ASSERT_FALSE(norm.has_value());
    EXPECT_EQ(norm.error().message(),
              "The qubit counts of the two states must match for calculating inner product, got 2 and 3.");
}

// A random decomposition next to its own negation is exactly the zero vector,
// however its rounded squared norm comes out; a further term far smaller than
// the rounding noise makes it nonzero.  Forms whose global phase is not 1
// leave the question open (never zero), and a global factor of 0 is zero.
TEST(DecomposedOverlaps, ZeroTestOfTheSquaredNorm) {
    const Scalar minus_one = Scalar::polar(4, 0);
    int noisy = 0;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        const std::size_t n = 1 + seed % 5;
        auto a = random_decomposition(n, 1 + seed % 6, 300 + seed, seed % 3 ? Complex(0.6, 0.8) : Complex(1.0, 0.0));
        StabilizerDecomposedState zero = a.state;
        for (std::size_t j = 0; j < a.state.num_pairs(); ++j) {
            zero.stabilizers.push_back(a.state.stabilizers[j]);
            zero.coefficients.push_back(a.state.coefficients[j] * minus_one);
        }
        const auto tested = zero.norm_squared_with_zero_test().value();
        EXPECT_TRUE(tested.exactly_zero) << seed;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(tested.value), std::bit_cast<std::uint64_t>(zero.norm_squared().value()));
        noisy += tested.value != 0.0;

        const auto own = a.state.norm_squared_with_zero_test().value();
        if (a.reference.norm_squared() > 1e-6) {
            EXPECT_FALSE(own.exactly_zero) << seed;
        }

        StabilizerDecomposedState tiny = zero;
        tiny.stabilizers.push_back(StabilizerCHForm::create(n).value());
        tiny.coefficients.push_back(Scalar::polar(3, 90));
        EXPECT_FALSE(tiny.norm_squared_with_zero_test().value().exactly_zero) << seed;

        StabilizerDecomposedState turned = zero;
        for (StabilizerCHForm& form : turned.stabilizers) form.set_omega(Complex(0.0, 1.0));
        EXPECT_FALSE(turned.norm_squared_with_zero_test().value().exactly_zero) << seed;

        StabilizerDecomposedState scaled_away = a.state;
        scaled_away.global_factor = Complex(0.0, 0.0);
        EXPECT_TRUE(scaled_away.norm_squared_with_zero_test().value().exactly_zero) << seed;
    }
    EXPECT_GT(noisy, 0);
    EXPECT_TRUE(empty_state(3).norm_squared_with_zero_test().value().exactly_zero);
}

// The space a norm takes beforehand serves the state and what projections
// make of it: the squared norm in it allocates nothing and has the bits and
// the zero test of the plain one.
TEST(DecomposedOverlaps, NormInSpaceTakenBeforeAllocatesNothing) {
    for (std::uint64_t seed = 1; seed <= 30; ++seed) {
        const std::size_t n = 1 + seed % 5;
        StabilizerDecomposedState state = random_decomposition(n, 1 + seed % 7, 700 + seed).state;
        NormSpace space(state, static_cast<std::int64_t>(n));
        for (std::size_t q = 0; q <= n; ++q) {
            if (q > 0) ASSERT_TRUE(state.project_unnormalized(q - 1, (seed >> q) & 1, space.scratch()).has_value());
            const auto plain = state.norm_squared_with_zero_test().value();
            std::optional<vostrel::simulator::state::NormSquared> in_space;
            EXPECT_FALSE(allocates([&] { in_space = state.norm_squared_with_zero_test(space).value(); }))
                << seed << " after " << q;
            ASSERT_TRUE(in_space.has_value());
            EXPECT_EQ(std::bit_cast<std::uint64_t>(in_space->value), std::bit_cast<std::uint64_t>(plain.value));
            EXPECT_EQ(in_space->exactly_zero, plain.exactly_zero);
        }
    }
}

// ---------------------------------------------------------------- projection

TEST(DecomposedProjection, AgreesWithDenseProjection) {
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
        const std::size_t n = 1 + seed % 4;
        for (std::size_t q = 0; q < n; ++q)
            for (bool outcome : {false, true}) {
                auto d = random_decomposition(n, 1 + seed % 6, 300 + seed, Complex(0.0, 2.0));
                ASSERT_TRUE(d.state.project_unnormalized(q, outcome).has_value());
                d.reference.project(q, outcome);
                EXPECT_LT(d.reference.distance(decomposition_amplitudes(d.state)), kTol)
                    << "seed " << seed << " qubit " << q << " outcome " << outcome;
                EXPECT_EQ(d.state.num_qubits, n);
                EXPECT_EQ(d.state.global_factor, Complex(0.0, 2.0));
                EXPECT_EQ(d.state.stabilizers.size(), d.state.coefficients.size());
            }
    }
}

TEST(DecomposedProjection, CoefficientsAndDroppedTerms) {
    // |+>: the projection onto 0 halves the norm through the coefficient.
    auto plus = one_term(circuit_of(1, {QuantumGate::H(0)}));
    ASSERT_TRUE(plus.project_unnormalized(0, false).has_value());
    ASSERT_EQ(plus.coefficients.size(), 1u);
    EXPECT_EQ(plus.coefficients[0], Scalar::polar(0, 1));
    EXPECT_NEAR(plus.norm_squared().value(), 0.5, 1e-15);

    // |00>: onto 0 the term and coefficient stay, onto 1 the term goes.
    auto zero = one_term(circuit_of(2, {}), Scalar::polar(3, 1));
    ASSERT_TRUE(zero.project_unnormalized(0, false).has_value());
    ASSERT_EQ(zero.stabilizers.size(), 1u);
    EXPECT_EQ(zero.coefficients[0], Scalar::polar(3, 1));
    ASSERT_TRUE(zero.project_unnormalized(0, true).has_value());
    EXPECT_TRUE(zero.stabilizers.empty());
    EXPECT_TRUE(zero.coefficients.empty());
    EXPECT_EQ(zero.num_qubits, 2u);
    // Rank 0 stays rank 0 and projects without error.
    ASSERT_TRUE(zero.project_unnormalized(1, true).has_value());
    EXPECT_TRUE(zero.stabilizers.empty());

    // Kept terms keep their order: |0>, |1>, |+> onto 1 leaves |1>, |+>.
    StabilizerDecomposedState mixed = one_term(circuit_of(1, {}), Scalar::polar(1, 0));
    for (auto [gate, c] :
         {std::pair{QuantumGate::X(0), Scalar::polar(2, 0)}, {QuantumGate::H(0), Scalar::polar(5, 0)}}) {
        mixed.stabilizers.push_back(form_of(circuit_of(1, {gate})));
        mixed.coefficients.push_back(c);
    }
    ASSERT_TRUE(mixed.project_unnormalized(0, true).has_value());
    EXPECT_EQ(mixed.coefficients, (std::vector{Scalar::polar(2, 0), Scalar::polar(5, 1)}));
}

TEST(DecomposedProjection, QubitOutOfRangeChangesNothing) {
    for (std::size_t rank : {0u, 3u}) {
        auto d = random_decomposition(3, rank, 51);
        const auto before = d.state;
        auto r = d.state.project_unnormalized(3, true);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), Error::Kind::QubitIndexOutOfBounds);
        EXPECT_EQ(r.error().message(), "Qubit index 3 is out of bounds for 3 qubits.");
        EXPECT_TRUE(same_state(d.state, before));
    }
}

// ---------------------------------------------------------------- discard

TEST(DecomposedDiscard, AfterProjectionOntoZeroAgreesWithDense) {
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
        const std::size_t n = 2 + seed % 4;
        for (std::size_t q = 0; q < n; ++q) {
            auto d = random_decomposition(n, 1 + seed % 5, 400 + seed);
            ASSERT_TRUE(d.state.project_unnormalized(q, false).has_value());
            const auto coefficients = d.state.coefficients;
            ASSERT_TRUE(d.state.discard(q).has_value()) << "seed " << seed << " qubit " << q;
            d.reference.project(q, false);
            d.reference.discard(q);
            EXPECT_EQ(d.state.num_qubits, n - 1);
            EXPECT_EQ(d.state.coefficients, coefficients);
            for (const auto& term : d.state.stabilizers) EXPECT_EQ(term.num_qubits, n - 1);
            EXPECT_LT(d.reference.distance(decomposition_amplitudes(d.state)), kTol) << "seed " << seed;
        }
    }
}

// A qubit that a later term holds in superposition: the refusal comes before
// any term has lost the qubit, so no term is left with a different count.
TEST(DecomposedDiscard, RefusalByAnyTermLeavesTheStateAsItWas) {
    struct Case {
        const char* what;
        std::vector<std::vector<QuantumGate>> terms;  // on 2 qubits
        std::size_t qubit;
    };
    using G = QuantumGate;
    const Case cases[] = {
        {"first term superposed", {{G::H(0)}, {}}, 0},
        {"last term superposed", {{}, {G::X(1)}, {G::H(0), G::CX(0, 1)}}, 1},
        {"middle term superposed", {{G::X(0)}, {G::H(0)}, {}}, 0},
        {"entangled after a Swap", {{}, {G::H(1), G::Swap(0, 1)}}, 0},
    };
    for (const auto& c : cases) {
        StabilizerDecomposedState s;
        s.num_qubits = 2;
        for (const auto& gates : c.terms) {
            s.stabilizers.push_back(form_of(circuit_of(2, gates)));
            s.coefficients.push_back(Scalar::polar(static_cast<std::uint8_t>(s.coefficients.size()), 1));
        }
        const auto before = s;
        auto r = s.discard(c.qubit);
        ASSERT_FALSE(r.has_value()) << c.what;
        EXPECT_EQ(r.error().kind(), Error::Kind::ChForm) << c.what;
        EXPECT_EQ(r.error().message(),
                  "Cannot discard qubit " + std::to_string(c.qubit) + " because it is not in a proper state")
            << c.what;
        EXPECT_TRUE(same_state(s, before)) << c.what;
    }
}

// A qubit certain to be 1 breaks the removal's precondition; each term goes
// exactly as the engine's own removal takes it: refused, leaving the state as
// it was, or removed, leaving the engine's result.
TEST(DecomposedDiscard, QubitCertainToBeOneGoesAsTheEngineTakesIt) {
    using G = QuantumGate;
    const std::vector<std::vector<QuantumGate>> certain_one = {{G::X(0)}, {G::H(1), G::X(0)}, {G::X(1), G::CX(1, 0)}};
    for (const auto& gates : certain_one) {
        StabilizerDecomposedState s = one_term(circuit_of(2, {G::H(1)}));
        s.stabilizers.push_back(form_of(circuit_of(2, gates)));
        s.coefficients.push_back(Scalar::polar(1, 1));
        const auto before = s;
        StabilizerCHForm engine_zero = s.stabilizers[0], engine_one = s.stabilizers[1];
        ASSERT_TRUE(engine_zero.discard(0).has_value());
        auto engine = engine_one.discard(0);

        auto r = s.discard(0);
        ASSERT_EQ(r.has_value(), engine.has_value());
        if (!engine) {
            EXPECT_EQ(r.error(), Error::chform(engine.error()));
            EXPECT_TRUE(same_state(s, before));
        } else {
            EXPECT_EQ(s.num_qubits, 1u);
            EXPECT_TRUE(same_form(s.stabilizers[0], engine_zero));
            EXPECT_TRUE(same_form(s.stabilizers[1], engine_one));
        }
    }
}

TEST(DecomposedDiscard, RangeChecksAndEmptyStates) {
    auto d = random_decomposition(2, 2, 61);
    auto r = d.state.discard(2);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), Error::Kind::QubitIndexOutOfBounds);
    EXPECT_EQ(r.error().message(), "Qubit index 2 is out of bounds for 2 qubits.");

    auto empty = empty_state(2);
    ASSERT_TRUE(empty.discard(1).has_value());
    EXPECT_EQ(empty.num_qubits, 1u);
    auto two = empty_state(2);
    EXPECT_EQ(two.discard(2).error().message(), "Qubit index 2 is out of bounds for 2 qubits.");
    auto none = empty_state(0);
    EXPECT_EQ(none.discard(0).error().message(), "Qubit index 0 is out of bounds for 0 qubits.");
    EXPECT_EQ(none.num_qubits, 0u);

    // Removing the last qubit of a state whose terms are all |0>.
    auto zero = one_term(circuit_of(1, {}), Scalar::polar(4, 0));
    ASSERT_TRUE(zero.discard(0).has_value());
    EXPECT_EQ(zero.num_qubits, 0u);
    EXPECT_EQ(zero.stabilizers[0].num_qubits, 0u);
}

}  // namespace
