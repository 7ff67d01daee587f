// Inner products, state vectors and tensor products: against dense overlaps,
// dense Kronecker products and the amplitude formula taken index by index,
// with exact bits where the order of floating-point operations is fixed.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "form_support.hpp"
#include "literal_form.hpp"

namespace chform_test {
namespace {

using vostrel::chform::InnerProductReduction;

// Compares the 64-bit patterns of both parts rather than using ==, so 0.0 and -0.0 count as
// different and any difference in rounding fails. It is used only where both sides should run the
// same floating-point operations in the same order.
bool same_bits(Complex a, Complex b) {
    return std::bit_cast<std::uint64_t>(a.real()) == std::bit_cast<std::uint64_t>(b.real()) &&
           std::bit_cast<std::uint64_t>(a.imag()) == std::bit_cast<std::uint64_t>(b.imag());
}

// 2^(-1/2), about 0.7071: the modulus of an overlap across one Hadamard, for example between |0>
// and |+>.
const double kHalfSqrt2 = std::exp2(-0.5);

// --- Inner product ---------------------------------------------------------------

TEST(InnerProduct, SmallCases) {
    // Builds a one-qubit form from |0> by applying the gates left to right. A failing gate is
    // recorded as a test failure, and the loop still goes on.
    auto form = [](std::vector<Gate> gates) {
        StabilizerCHForm f = StabilizerCHForm::create(1).value();
        for (const auto& g : gates) EXPECT_TRUE(f.apply_gate(g).has_value());
        return f;
    };
    // The states are |0>, |1>, |+>, Z|+> = |-> and S|+> = (|0> + i|1>)/sqrt2, with each gate list
    // applied in order.
    const StabilizerCHForm fresh = form({}), x = form({Gate::X(0)}), h = form({Gate::H(0)}),
                           hz = form({Gate::H(0), Gate::Z(0)}), hs = form({Gate::H(0), Gate::S(0)});
    struct Case {
        const StabilizerCHForm *a, *b;
        Complex expected;
    };
    // Worked values: <0|1> = 0, <0|+> = 1/sqrt2, <+|-> = 0. The pair |0> and S|+> gives 1/sqrt2 in
    // both orders, because the |0> amplitude of S|+> is real.
    for (const Case& c : {Case{&fresh, &fresh, 1.0}, Case{&h, &h, 1.0}, Case{&fresh, &x, 0.0},
                          Case{&fresh, &h, kHalfSqrt2}, Case{&h, &hz, 0.0}, Case{&fresh, &hs, kHalfSqrt2},
                          Case{&hs, &fresh, kHalfSqrt2}}) {
        const Complex z = c.a->inner_product(*c.b).value();
        EXPECT_NEAR(z.real(), c.expected.real(), 1e-15);
        EXPECT_NEAR(z.imag(), c.expected.imag(), 1e-15);
    }
    // The overlap of a form with its own copy must come out as exactly 1, not merely within a
    // tolerance.
    StabilizerCHForm copy = hs;
    EXPECT_EQ(hs.inner_product(copy).value(), Complex(1.0, 0.0));
}

// The check on qubit counts covers both entry points. A reduction built from the three-qubit form
// reports 3 as the left count.
TEST(InnerProduct, QubitCountsMustMatch) {
    StabilizerCHForm two = StabilizerCHForm::create(2).value(), three = StabilizerCHForm::create(3).value();
    Error e = error_of(two.inner_product(three));
    EXPECT_EQ(e.message(), "The qubit counts of the two states must match for calculating inner product, got 2 and 3.");
    EXPECT_EQ(e.debug(), "QubitCountMismatch { operation: \"calculating inner product\", left: 2, right: 3 }");
    EXPECT_EQ(error_of(InnerProductReduction(three).inner_product_with(two)),
              Error::qubit_count_mismatch("calculating inner product", 3, 2));
    EXPECT_EQ(error_of(InnerProductReduction(three).exact_inner_product_with(two)),
              Error::qubit_count_mismatch("calculating inner product", 3, 2));
}

// Runs 300 trials on 1 to 9 qubits with 4n random gates per form, compared with the dense overlap
// within 1e-12.
TEST(InnerProduct, MatchesDenseOverlap) {
    Rng rng(51);
    for (int trial = 0; trial < 300; ++trial) {
        const std::size_t n = 1 + rng.below(9);
        const StabilizerCHForm a = random_form(rng, n, 4 * n), b = random_form(rng, n, 4 * n);
        const DenseState da = DenseState::from_amplitudes(n, a.to_statevector()),
                         db = DenseState::from_amplitudes(n, b.to_statevector());
        const Complex z = a.inner_product(b).value(), expected = da.inner_product(db);
        ASSERT_LT(std::abs(z - expected), 1e-12) << "trial " << trial << " n=" << n;
        // A reduction made once gives the same bits for every partner.
        const InnerProductReduction reduction(a);
        ASSERT_TRUE(same_bits(reduction.inner_product_with(b).value(), z));
        ASSERT_TRUE(same_bits(reduction.inner_product_with(a).value(), a.inner_product(a).value()));
        // So does one reset in the caller's space after serving another form.
        InnerProductReduction reused(n);
        StabilizerCHForm work = b;
        std::vector<vostrel::chform::Word> scratch(InnerProductReduction::scratch_words(n));
        // Resetting first with b leaves b's data in work and scratch, so the reset to a must not
        // be affected by what the buffers held before.
        reused.reset(b, work, scratch);
        reused.reset(a, work, scratch);
        // The exact overlap, turned to a complex number with the same partner, must give the very
        // bits that inner_product gives.
        ASSERT_TRUE(same_bits(reused.to_complex(reused.exact_inner_product_with(b, work, scratch).value(), b), z));
        ASSERT_TRUE(same_bits(reused.to_complex(reused.exact_inner_product_with(a, work, scratch).value(), a),
                              a.inner_product(a).value()));
    }
}

// The overlap the plain way, gate by gate through the public left
// multiplications: reduce a copy of `a` to a multiple of |0...0> (a row
// exchange as three CX), log every gate, replay the log on a copy of `b` and
// read its all-zero amplitude.  `swaps` and `zeros` count the row exchanges
// and the vanishing amplitudes seen, so that a table can show it reached them.
// `exact` receives the amplitude as integers: zero, or 2^(-w/2) e^(i*pi*k/4).
Complex reference_overlap(const StabilizerCHForm& a, const StabilizerCHForm& b, int& swaps, int& zeros,
                          vostrel::chform::ExactOverlap& exact) {
    // x is reduced in place, and every gate is logged so that the same sequence can be replayed on
    // b.
    const std::size_t n = a.num_qubits;
    StabilizerCHForm x = a;
    std::vector<Gate> log;
    auto apply = [&](Gate g) {
        EXPECT_TRUE(x.apply_gate(g).has_value());
        log.push_back(g);
    };
    // Elimination over bits on G, one column at a time. If the diagonal entry is 0, the first
    // lower row r with a 1 in column i is exchanged in. Then CX(i, k) is applied for each other
    // row k that has a 1 in column i.
    for (std::size_t i = 0; i < n; ++i) {
        if (!x.mat_g.get(i, i)) {
            std::size_t r = i + 1;
            while (r < n && !x.mat_g.get(r, i)) ++r;
            // Finding no such row would mean column i has no pivot, which is the singular-G case.
            EXPECT_LT(r, n);
            apply(Gate::CX(r, i));
            apply(Gate::CX(i, r));
            apply(Gate::CX(r, i));
            ++swaps;
        }
        for (std::size_t k = 0; k < n; ++k)
            if (k != i && x.mat_g.get(k, i)) apply(Gate::CX(i, k));
    }
    // After G, each set entry of M above the diagonal gets a CZ and each set diagonal entry gets
    // an Sdg. Only then do the H and X steps act on v and s.
    for (std::size_t l = 0; l < n; ++l)
        for (std::size_t m = l + 1; m < n; ++m)
            if (x.mat_m.get(l, m)) apply(Gate::CZ(l, m));
    for (std::size_t m = 0; m < n; ++m)
        if (x.mat_m.get(m, m)) apply(Gate::Sdg(m));
    // H goes on each qubit whose v bit is set, then X on each qubit whose s bit is set. This is
    // the last part of turning a into a phase times |0...0>.
    for (std::size_t q = 0; q < n; ++q)
        if (x.vec_v.get(q)) apply(Gate::H(q));
    for (std::size_t q = 0; q < n; ++q)
        if (x.vec_s.get(q)) apply(Gate::X(q));
    // Replaying the log on b applies the same unitary to both states, so <a|b> becomes the
    // all-zero amplitude of y relative to x's phase.
    StabilizerCHForm y = b;
    for (const Gate& g : log) EXPECT_TRUE(y.apply_gate(g).has_value());
    bool zero = false;
    // The all-zero amplitude vanishes as soon as one qubit has v = 0 and s = 1, because that
    // factor is |1> with no Hadamard.
    for (std::size_t q = 0; q < n; ++q) zero |= !y.vec_v.get(q) && y.vec_s.get(q);
    Complex amplitude(0.0, 0.0);
    exact = vostrel::chform::ExactOverlap{};
    if (zero) {
        ++zeros;
    } else {
        // The phase is the difference of the phase factors mod 8. For example, y at 1 and x at 3
        // give (1 - 3) & 7 = 6, which is e^(i*6pi/4) = -i. w is the count of set v bits.
        const unsigned k = (y.phase_factor - x.phase_factor) & 7;
        exact = {false, y.vec_v.count(), static_cast<std::uint8_t>(k)};
        // Each Hadamard contributes a factor 1/sqrt2; w = 2, for instance, gives 0.5.
        const double modulus = std::exp2(-static_cast<double>(y.vec_v.count()) / 2.0);
        double sn, cs;
        ::sincos(static_cast<double>(k) * 0.7853981633974483, &sn, &cs);
        amplitude = Complex(modulus * cs, modulus * sn);
    }
    // The product is spelled out so that the sequence of multiplications and additions is fixed,
    // which the bit-for-bit comparisons depend on.
    auto mul = [](Complex p, Complex q) {
        return Complex(p.real() * q.real() - p.imag() * q.imag(), p.real() * q.imag() + p.imag() * q.real());
    };
    // The bra's global phase enters conjugated and the ket's as it is: amplitude * conj(omega_a) *
    // omega_b.
    return mul(mul(amplitude, std::conj(a.omega)), b.omega);
}

// Bit for bit the overlap of the reference above, through inner_product and a
// reused reduction, for pairs of random forms, pairs that share most of their
// gates (overlaps far from 0) and a form with itself, on one and more words;
// the reduction's exact overlap holds the reference's integers, and it is the
// whole overlap only where both global phases are 1 (`near` has i).
TEST(InnerProduct, SameBitsAsGateByGateReduction) {
    // Sizes 1 to 10 stay within one word. 63, 64, 65 and 130 land just below, on and past word
    // boundaries.
    Rng rng(53);
    std::vector<std::size_t> sizes;
    for (std::size_t n = 1; n <= 10; ++n) sizes.push_back(n);
    for (std::size_t n : {63u, 64u, 65u, 130u}) sizes.push_back(n);
    int swaps = 0, zeros = 0, nonzeros = 0;
    for (std::size_t n : sizes) {
        const int trials = n <= 10 ? 40 : 4;
        for (int trial = 0; trial < trials; ++trial) {
            // Form sizes are 4n + 2 gates, or n + 2 on every fourth trial; n = 10 gives 42 or 12.
            const std::size_t count = (trial % 4 == 3 ? 1 : 4) * n + 2;
            const StabilizerCHForm a = random_form(rng, n, count), b = random_form(rng, n, count);
            // near is a with three more gates, so its overlap with a often stays away from 0. Its
            // omega of i is the one case where the exact overlap is not the whole overlap.
            StabilizerCHForm near = a;
            for (std::size_t i = 0; i < 3; ++i) ASSERT_TRUE(near.apply_gate(random_gate(rng, n)).has_value());
            near.set_omega(Complex(0.0, 1.0));
            const InnerProductReduction reduction(a);
            // The cast gives all three braced pointers one type. Without it, &near would be a
            // non-const pointer and the initializer list could not deduce a single element type.
            for (const StabilizerCHForm* other : {&b, static_cast<const StabilizerCHForm*>(&near), &a}) {
                vostrel::chform::ExactOverlap want{};
                const Complex expected = reference_overlap(a, *other, swaps, zeros, want);
                nonzeros += expected != Complex(0.0, 0.0);
                const Complex z = a.inner_product(*other).value();
                ASSERT_TRUE(same_bits(z, expected))
                    << "n=" << n << " trial " << trial << ": " << z << " vs " << expected;
                ASSERT_TRUE(same_bits(reduction.inner_product_with(*other).value(), expected)) << "n=" << n;
                const auto exact = reduction.exact_inner_product_with(*other).value();
                ASSERT_EQ(exact.zero, want.zero) << "n=" << n;
                if (!want.zero) {
                    ASSERT_EQ(exact.w, want.w) << "n=" << n;
                    ASSERT_EQ(exact.k, want.k) << "n=" << n;
                }
                ASSERT_TRUE(same_bits(reduction.to_complex(exact, *other), expected)) << "n=" << n;
                // is_exact_with is expected to be false only for near, the one partner whose omega
                // was changed.
                ASSERT_EQ(reduction.is_exact_with(*other), other != &near) << "n=" << n;
            }
        }
    }
    // These counters show that the random draws reached row exchanges, vanishing overlaps and
    // nonzero overlaps, so each of those paths was compared at least once.
    EXPECT_GT(swaps, 0);
    EXPECT_GT(zeros, 0);
    EXPECT_GT(nonzeros, 0);
}

// Seventy qubits span more than one word. The result is thrown away; the test checks only that
// both non-const operands keep every field.
TEST(InnerProduct, LeavesBothFormsUnchanged) {
    Rng rng(52);
    const StabilizerCHForm a = random_form(rng, 70, 300), b = random_form(rng, 70, 300);
    StabilizerCHForm a2 = a, b2 = b;
    (void)a2.inner_product(b2);
    EXPECT_TRUE(same_fields(a, a2));
    EXPECT_TRUE(same_fields(b, b2));
}

// On 70 and 130 qubits: a product of ten small random blocks has the product
// of the blocks' dense overlaps; a Clifford circuit mixing all qubits, applied
// to both sides, keeps it.
TEST(InnerProduct, ProductStatesBeyondOneWord) {
    // Ten blocks of 7 or 13 qubits make 70 or 130 qubits, each block size seeding its own
    // generator.
    for (std::size_t block : {7u, 13u}) {
        Rng rng(block);
        StabilizerCHForm a = random_form(rng, block, 30), b = random_form(rng, block, 30);
        Complex expected = DenseState::from_amplitudes(block, a.to_statevector())
                               .inner_product(DenseState::from_amplitudes(block, b.to_statevector()));
        for (int i = 1; i < 10; ++i) {
            StabilizerCHForm ai = random_form(rng, block, 30), bi = random_form(rng, block, 30);
            // Setting bi to ai makes that factor <ai|ai> = 1 instead of a random overlap that
            // might be 0.
            if (i % 3 == 0) bi = ai;  // keep the expected overlap away from 0
            expected *= DenseState::from_amplitudes(block, ai.to_statevector())
                            .inner_product(DenseState::from_amplitudes(block, bi.to_statevector()));
            a = a.kron(ai).value();
            b = b.kron(bi).value();
        }
        const std::size_t n = 10 * block;
        ASSERT_LT(std::abs(a.inner_product(b).value() - expected), 1e-12);
        EXPECT_EQ(a.inner_product(a).value(), Complex(1.0, 0.0));
        // The same 6n random gates go on both sides. A shared unitary keeps <a|b>, and conj(<b|a>)
        // must equal it too.
        for (int i = 0; i < 6 * int(n); ++i) {
            const Gate g = random_gate(rng, n);
            ASSERT_TRUE(a.apply_gate(g).has_value());
            ASSERT_TRUE(b.apply_gate(g).has_value());
        }
        const Complex z = a.inner_product(b).value();
        EXPECT_LT(std::abs(z - expected), 1e-12) << "n=" << n;
        EXPECT_LT(std::abs(std::conj(b.inner_product(a).value()) - z), 1e-12);
        EXPECT_EQ(a.inner_product(a).value(), Complex(1.0, 0.0));
    }
}

// Clearing one diagonal entry of a fresh form's G makes the reduction stop with an internal panic,
// whose text panic_message captures.
TEST(InnerProduct, StopsOnASingularG) {
    StabilizerCHForm broken = StabilizerCHForm::create(3).value();
    broken.mat_g.set(2, 2, false);
    const StabilizerCHForm fine = StabilizerCHForm::create(3).value();
    EXPECT_EQ(panic_message([&] { (void)broken.inner_product(fine); }),
              "internal error: entered unreachable code: G matrix is not full rank, invalid stabilizer state.");
}

// --- State vector ------------------------------------------------------------------

// Amplitude j the direct way: a fresh copy per index, one left X per set bit,
// then 2^(-w/2) e^(i pi k/4) times omega, or 0.
Amplitudes statevector_index_by_index(const StabilizerCHForm& form) {
    // Builds a vector of 2^n amplitudes; bit r of the index j stands for qubit r.
    Amplitudes out(std::size_t{1} << form.num_qubits);
    for (std::size_t j = 0; j < out.size(); ++j) {
        // Each index starts from a fresh copy. For example, j = 5 applies left X on qubits 0 and 2
        // before the all-zero amplitude is read.
        StabilizerCHForm copy = form;
        for (std::size_t r = 0; r < form.num_qubits; ++r) {
            if ((j >> r) & 1) {
                EXPECT_TRUE(copy.left_multiply_x(r).has_value());
            }
        }
        bool zero = false;
        for (std::size_t i = 0; i < form.num_qubits; ++i) zero |= !copy.vec_v.get(i) && copy.vec_s.get(i);
        if (zero) continue;
        const double modulus = std::exp2(-static_cast<double>(copy.vec_v.count()) / 2.0);
        double s, c;
        ::sincos(copy.phase_factor * 0.7853981633974483, &s, &c);
        const Complex a(modulus * c, modulus * s), w = form.omega;
        out[j] = Complex(a.real() * w.real() - a.imag() * w.imag(), a.real() * w.imag() + a.imag() * w.real());
    }
    return out;
}

// Up to 12 qubits, so that the walk crosses blocks of 1024 amplitudes.
TEST(Statevector, GrayCodeWalkEqualsIndexByIndexBits) {
    Rng rng(61);
    for (int trial = 0; trial < 60; ++trial) {
        // The first four trials use 11 or 12 qubits (2048 or 4096 amplitudes); the rest use 1 to
        // 8. Every fourth trial sets omega to 0.6 - 0.8i, which has modulus 1 but nontrivial bits.
        const std::size_t n = trial < 4 ? 11 + trial % 2 : 1 + rng.below(8);
        StabilizerCHForm form = random_form(rng, n, 5 * n);
        if (trial % 4 == 0) form.set_omega(Complex(0.6, -0.8));
        const Amplitudes walked = form.to_statevector(), direct = statevector_index_by_index(form);
        ASSERT_EQ(walked.size(), direct.size());
        for (std::size_t j = 0; j < walked.size(); ++j) ASSERT_TRUE(same_bits(walked[j], direct[j])) << trial << " " << j;
    }
}

TEST(Statevector, SmallCases) {
    const double r = kHalfSqrt2;
    StabilizerCHForm fresh = StabilizerCHForm::create(3).value();
    EXPECT_EQ(fresh.to_statevector(), Amplitudes({1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}));
    StabilizerCHForm x = StabilizerCHForm::create(2).value();
    // X on qubit 0 moves the amplitude to index 1, and H on qubit 1 splits it over indices 0 and
    // 2. This confirms that qubit 0 is the lowest bit of the index.
    ASSERT_TRUE(x.apply_x(0).has_value());
    EXPECT_EQ(x.to_statevector(), Amplitudes({0.0, 1.0, 0.0, 0.0}));
    StabilizerCHForm h = StabilizerCHForm::create(2).value();
    ASSERT_TRUE(h.apply_h(1).has_value());
    EXPECT_EQ(h.to_statevector(), Amplitudes({r, 0.0, r, 0.0}));

    // 2^60 amplitudes cannot be laid out: an internal stop, not a crash.
    const StabilizerCHForm huge = StabilizerCHForm::create(60).value();
    // panic_message captures the stop, so the size check must come before any allocation.
    EXPECT_EQ(panic_message([&] { (void)huge.to_statevector(); }), "state vector of 60 qubits is too large");
}

TEST(Statevector, AccumulateAddsScaledAmplitudesExactly) {
    Rng rng(62);
    for (int trial = 0; trial < 30; ++trial) {
        const std::size_t n = trial < 2 ? 12 : 1 + rng.below(7);
        const StabilizerCHForm form = random_form(rng, n, 5 * n);
        // On odd trials the scale has a -0.0 imaginary part, which checks that signed zeros add
        // the same way in both paths.
        const Complex scale(-0.3 - 0.01 * trial, (trial % 2 ? -0.0 : 0.7));
        Amplitudes acc(std::size_t{1} << n);
        // Entries not divisible by 3 start as -0.0; the others start at 0.25 * j, so j = 3 gives
        // 0.75 and j = 4 gives -0.0.
        for (std::size_t j = 0; j < acc.size(); ++j) acc[j] = Complex(j % 3 ? -0.0 : 0.25 * j, -0.0);
        Amplitudes expected = acc;
        const Amplitudes v = form.to_statevector();
        for (std::size_t j = 0; j < v.size(); ++j) {
            const Complex t(v[j].real() * scale.real() - v[j].imag() * scale.imag(),
                            v[j].real() * scale.imag() + v[j].imag() * scale.real());
            // The expected sum follows the same fixed order: the scaled amplitude first, then an
            // addition per part.
            expected[j] = Complex(expected[j].real() + t.real(), expected[j].imag() + t.imag());
        }
        form.accumulate_statevector(acc.data(), scale);
        for (std::size_t j = 0; j < acc.size(); ++j) ASSERT_TRUE(same_bits(acc[j], expected[j])) << trial << " " << j;
    }
}

// --- Zero-qubit forms ------------------------------------------------------------

TEST(ZeroQubitForms, ScalarsWithTheirPhase) {
    // X then Y on |0> is -i|0>: removing the qubit leaves the scalar -i.
    StabilizerCHForm a = StabilizerCHForm::create(1).value();
    ASSERT_TRUE(a.apply_x(0).has_value());
    ASSERT_TRUE(a.apply_y(0).has_value());
    // Discarding the only qubit leaves a zero-qubit form whose phase_factor carries the scalar.
    ASSERT_TRUE(a.discard(0).has_value());
    StabilizerCHForm b = StabilizerCHForm::create(1).value();
    ASSERT_TRUE(b.discard(0).has_value());
    ASSERT_EQ(a.num_qubits, 0u);
    const Amplitudes va = a.to_statevector();
    ASSERT_EQ(va.size(), 1u);
    EXPECT_LT(std::abs(va[0] - Complex(0.0, -1.0)), 1e-15);
    EXPECT_EQ(b.to_statevector(), Amplitudes({1.0}));
    // <b|a> = e^(i pi (k_a - k_b) / 4) = -i, <a|b> = i.
    EXPECT_LT(std::abs(b.inner_product(a).value() - Complex(0.0, -1.0)), 1e-15);
    EXPECT_LT(std::abs(a.inner_product(b).value() - Complex(0.0, 1.0)), 1e-15);

    // Joining two zero-qubit forms is refused with invalid_num_qubits(0).
    EXPECT_EQ(error_of(a.kron(b)), Error::invalid_num_qubits(0));

    Rng rng(71);
    const StabilizerCHForm two = random_form(rng, 2, 10);
    StabilizerCHForm joined = a.kron(two).value();
    StabilizerCHForm expected = two;
    // Joining with a zero-qubit form, in either order, keeps the other form's fields and adds the
    // phase factors mod 8.
    expected.phase_factor = (two.phase_factor + a.phase_factor) & 7;
    EXPECT_TRUE(same_fields(joined, expected));
    EXPECT_TRUE(same_fields(two.kron(a).value(), expected));
}

// --- Tensor product ----------------------------------------------------------------

TEST(Kron, MatchesDenseKroneckerProduct) {
    Rng rng(81);
    for (int trial = 0; trial < 100; ++trial) {
        const std::size_t k = 1 + rng.below(4), m = 1 + rng.below(4);
        const StabilizerCHForm a = random_form(rng, k, 15), b = random_form(rng, m, 15);
        // The copies allow a check that kron leaves both inputs unchanged.
        const StabilizerCHForm a_before = a, b_before = b;
        StabilizerCHForm joined = a.kron(b).value();
        EXPECT_TRUE(valid_form(joined));
        const DenseState expected =
            DenseState::from_amplitudes(k, a.to_statevector()).kron(DenseState::from_amplitudes(m, b.to_statevector()));
        EXPECT_LT(distance(joined.to_statevector(), expected.amplitudes()), kTolerance);
        EXPECT_TRUE(same_fields(a, a_before));
        EXPECT_TRUE(same_fields(b, b_before));
        // The result takes gates across the two parts like any other form.
        DenseState dense = expected;
        // These gates cross the seam: CX from qubit 0 into the second part, S on the last qubit,
        // and CZ on the two qubits next to the seam.
        for (const Gate& g : {Gate::H(0), Gate::CX(0, k), Gate::S(k + m - 1), Gate::CZ(k - 1, k)}) {
            if (g.is_two_qubit() && g.q0 == g.q1) continue;
            ASSERT_TRUE(joined.apply_gate(g).has_value());
            dense.apply(g);
        }
        EXPECT_LT(distance(joined.to_statevector(), dense.amplitudes()), kTolerance);
    }
}

TEST(Kron, SmallCases) {
    StabilizerCHForm zero = StabilizerCHForm::create(1).value();
    // |0> joined with |0> must match a fresh two-qubit form field by field.
    EXPECT_TRUE(same_fields(zero.kron(zero).value(), StabilizerCHForm::create(2).value()));

    StabilizerCHForm one = StabilizerCHForm::create(1).value(), plus = StabilizerCHForm::create(1).value();
    ASSERT_TRUE(one.apply_x(0).has_value());
    ASSERT_TRUE(plus.apply_h(0).has_value());
    StabilizerCHForm joined = one.kron(plus).value();
    // |1> joined with |+> gives s set on qubit 0 and v set on qubit 1.
    EXPECT_EQ(joined.vec_s, bits({1, 0}));
    EXPECT_EQ(joined.vec_v, bits({0, 1}));

    StabilizerCHForm p5 = StabilizerCHForm::create(1).value(), p6 = StabilizerCHForm::create(2).value();
    p5.phase_factor = 5;
    p5.gamma = {2};
    p6.phase_factor = 6;
    p6.gamma = {4, 6};
    StabilizerCHForm j = p5.kron(p6).value();
    // The phases add mod 8: 5 + 6 = 11, and 11 & 7 = 3. The gamma lists are concatenated in order.
    EXPECT_EQ(int(j.phase_factor), 3);
    EXPECT_EQ(j.gamma, std::vector<std::uint8_t>({2, 4, 6}));
}

// Blocks placed at bit offsets that are not multiples of 64, across words.
TEST(Kron, BlocksAcrossWordBoundaries) {
    Rng rng(82);
    // 60 + 70 puts b's block across a word boundary, 64 + 1 starts it exactly on one, and 3 + 130
    // spans three words.
    for (auto [k, m] : {std::pair<std::size_t, std::size_t>{60, 70}, {64, 1}, {1, 64}, {65, 63}, {3, 130}}) {
        const StabilizerCHForm a = random_form(rng, k, 3 * k), b = random_form(rng, m, 3 * m);
        const StabilizerCHForm joined = a.kron(b).value();
        const LiteralForm la = LiteralForm::of(a), lb = LiteralForm::of(b), lj = LiteralForm::of(joined);
        for (std::size_t r = 0; r < k + m; ++r) {
            for (std::size_t c = 0; c < k + m; ++c) {
                const bool in_a = r < k && c < k, in_b = r >= k && c >= k;
                auto expect = [&](const LiteralForm::Rows& ja, const LiteralForm::Rows& fa, const LiteralForm::Rows& fb) {
                    // G, F and M must be block-diagonal: a's entries in the top-left block, b's
                    // entries shifted by k in the bottom-right block, and 0 elsewhere.
                    const int want = in_a ? fa[r][c] : in_b ? fb[r - k][c - k] : 0;
                    return ja[r][c] == want;
                };
                ASSERT_TRUE(expect(lj.G, la.G, lb.G) && expect(lj.F, la.F, lb.F) && expect(lj.M, la.M, lb.M))
                    << k << "+" << m << " at " << r << "," << c;
            }
            // The per-qubit entries gamma, v and s come from a for r < k, and from b at r - k
            // otherwise.
            const auto& src = r < k ? la : lb;
            const std::size_t i = r < k ? r : r - k;
            ASSERT_EQ(lj.gamma[r], src.gamma[i]);
            ASSERT_EQ(lj.v[r], src.v[i]);
            ASSERT_EQ(lj.s[r], src.s[i]);
        }
        EXPECT_EQ(joined.phase_factor, (a.phase_factor + b.phase_factor) & 7);
        EXPECT_TRUE(valid_form(joined));
    }
}

}  // namespace
}  // namespace chform_test
