// Right multiplication of the Clifford part and the resolution of two-branch
// superpositions: small cases, the internal stops, the meaning of each right
// multiplication against the dense reference, and the single-pass column runs
// against the same gates applied one at a time.

#include <gtest/gtest.h>

#include <vector>

#include "form_support.hpp"
#include "literal_form.hpp"

namespace chform_test {
namespace {

TEST(ResolveSuperposition, SmallCases) {
    // |0> with t = 0, u = 1, delta 0: |+>.
    StabilizerCHForm one = StabilizerCHForm::create(1).value();
    ASSERT_TRUE(one.resolve_superposition(bits({0}), bits({1}), 0).has_value());
    EXPECT_EQ(one.vec_v, bits({1}));
    EXPECT_EQ(one.vec_s, bits({0}));

    // v = 1, t = 1, u = 0, delta 0: back to |0>.
    ASSERT_TRUE(one.resolve_superposition(bits({1}), bits({0}), 0).has_value());
    EXPECT_EQ(one.vec_v, bits({0}));
    EXPECT_EQ(one.vec_s, bits({0}));

    // Two qubits, t = 00, u = 11: one right CX(0, 1), then a Bell state.
    StabilizerCHForm two = StabilizerCHForm::create(2).value();
    ASSERT_TRUE(two.resolve_superposition(bits({0, 0}), bits({1, 1}), 0).has_value());
    EXPECT_EQ(two.mat_g, matrix({{1, 0}, {1, 1}}));
    EXPECT_EQ(two.mat_f, matrix({{1, 1}, {0, 1}}));
    EXPECT_EQ(two.vec_s, bits({0, 0}));
    EXPECT_EQ(two.vec_v, bits({1, 0}));
    const double r = 1.0 / std::sqrt(2.0);
    EXPECT_LT(distance(two.to_statevector(), {r, 0.0, 0.0, r}), kTolerance);
}

TEST(ResolveSuperposition, EqualBranches) {
    struct Case {
        std::uint8_t phase_before, delta, phase_after;
    };
    for (const Case& c : {Case{3, 0, 3}, Case{3, 2, 4}, Case{7, 2, 0}, Case{3, 6, 2}, Case{0, 6, 7}}) {
        StabilizerCHForm form = StabilizerCHForm::create(3).value();
        form.phase_factor = c.phase_before;
        ASSERT_TRUE(form.resolve_superposition(bits({1, 0, 1}), bits({1, 0, 1}), c.delta).has_value());
        EXPECT_EQ(form.vec_s, bits({1, 0, 1}));
        EXPECT_EQ(int(form.phase_factor), int(c.phase_after));
        EXPECT_EQ(form.vec_v, bits({0, 0, 0}));
    }
}

TEST(ResolveSuperposition, InternalStops) {
    Rng rng(4);
    const StabilizerCHForm base = random_form(rng, 5, 40);
    const BitVector t = bits({1, 0, 1, 1, 0});

    StabilizerCHForm form = base;
    EXPECT_EQ(panic_message([&] { (void)form.resolve_superposition(t, t, 4); }),
              "Inconsistent state: superposition with -1 coefficient.");
    EXPECT_TRUE(same_fields(form, base));
    EXPECT_EQ(panic_message([&] { (void)form.resolve_superposition(t, t, 3); }),
              "internal error: entered unreachable code");
    EXPECT_TRUE(same_fields(form, base));

    // With different branches and an odd phase the basis change and the new s
    // are in place when it stops.
    const BitVector u = bits({0, 1, 1, 1, 1});
    LiteralForm literal = LiteralForm::of(base);
    EXPECT_THROW(literal.resolve({1, 0, 1, 1, 0}, {0, 1, 1, 1, 1}, 5), std::logic_error);
    EXPECT_EQ(panic_message([&] { (void)form.resolve_superposition(t, u, 5); }),
              "internal error: entered unreachable code");
    EXPECT_EQ(LiteralForm::of(form), literal);
}

// Right multiplications that keep U_H|s> a basis state, undone through s or the
// phase, leave the represented state as it was: checks what each one means.
TEST(RightMultiplication, MeansMultiplyingTheCliffordPart) {
    Rng rng(21);
    int checked = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const std::size_t n = 2 + rng.below(5);
        const StabilizerCHForm base = random_form(rng, n, 25);
        const Amplitudes before = base.to_statevector();
        StabilizerCHForm form = base;
        const std::size_t a = rng.below(n);
        std::size_t b = rng.below(n - 1);
        if (b >= a) ++b;
        const bool va = form.vec_v.get(a), vb = form.vec_v.get(b);
        switch (rng.below(3)) {
            case 0:  // CX(a, b) on |s>: s[b] ^= s[a]; on H|s> H|s>: s[a] ^= s[b].
                if (va != vb) continue;
                ASSERT_TRUE(form.right_multiply_cx(a, b).has_value());
                if (!va) form.vec_s.set(b, form.vec_s.get(b) != form.vec_s.get(a));
                else form.vec_s.set(a, form.vec_s.get(a) != form.vec_s.get(b));
                break;
            case 1:  // CZ(a, b) on |s>: (-1)^(s[a] s[b]).
                if (va || vb) continue;
                ASSERT_TRUE(form.right_multiply_cz(a, b).has_value());
                if (form.vec_s.get(a) && form.vec_s.get(b)) form.phase_factor ^= 4;
                break;
            default:  // S on |s>: i^s[a].
                if (va) continue;
                ASSERT_TRUE(form.right_multiply_s(a).has_value());
                if (form.vec_s.get(a)) form.phase_factor = (form.phase_factor + 6) & 7;
                break;
        }
        ++checked;
        ASSERT_LT(distance(form.to_statevector(), before), kTolerance) << "trial " << trial;
        ASSERT_TRUE(valid_form(form));
    }
    EXPECT_GT(checked, 100);
}

TEST(RightMultiplication, PhaseRowsOfSAndCZ) {
    Rng rng(8);
    StabilizerCHForm form = random_form(rng, 6, 60);
    const StabilizerCHForm before = form;
    ASSERT_TRUE(form.right_multiply_s(2).has_value());
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(int(form.gamma[i]), (before.gamma[i] + (before.mat_f.get(i, 2) ? 6 : 0)) % 8);
    const StabilizerCHForm mid = form;
    ASSERT_TRUE(form.right_multiply_cz(1, 4).has_value());
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(int(form.gamma[i]), mid.gamma[i] ^ ((mid.mat_f.get(i, 1) && mid.mat_f.get(i, 4)) ? 4 : 0));
}

TEST(RightMultiplication, MatchesLiteralFormBeyondOneWord) {
    for (std::size_t n : {64u, 70u, 129u}) {
        Rng rng(n + 1);
        StabilizerCHForm form = random_form(rng, n, 400);
        LiteralForm literal = LiteralForm::of(form);
        for (int step = 0; step < 200; ++step) {
            const std::size_t a = rng.below(n);
            std::size_t b = rng.below(n - 1);
            if (b >= a) ++b;
            switch (rng.below(3)) {
                case 0: ASSERT_TRUE(form.right_multiply_cx(a, b).has_value()); literal.right_cx(a, b); break;
                case 1: ASSERT_TRUE(form.right_multiply_cz(a, b).has_value()); literal.right_cz(a, b); break;
                default: ASSERT_TRUE(form.right_multiply_s(a).has_value()); literal.right_s(a); break;
            }
            ASSERT_EQ(LiteralForm::of(form), literal) << "n=" << n << " step=" << step;
        }
    }
}

// The one-pass runs of right CX and CZ give exactly the fields that the gates
// applied one at a time give, for every shape of branch difference (plain
// qubits only, Hadamard qubits only, both, a single one) and every phase.
TEST(ResolveSuperposition, OnePassRunsEqualGatesOneByOne) {
    int cases = 0;
    for (std::size_t n : {2u, 5u, 63u, 64u, 65u, 70u, 130u, 200u}) {
        Rng rng(31 * n);
        for (int trial = 0; trial < 24; ++trial) {
            const StabilizerCHForm base = random_form(rng, n, 3 * n);
            BitVector t = random_bits(rng, n);
            BitVector u = random_bits(rng, n);
            switch (trial % 4) {
                case 1:  // differ only at Hadamard qubits
                    for (std::size_t j = 0; j < n; ++j)
                        if (!base.vec_v.get(j)) u.set(j, t.get(j));
                    break;
                case 2:  // differ only at plain qubits
                    for (std::size_t j = 0; j < n; ++j)
                        if (base.vec_v.get(j)) u.set(j, t.get(j));
                    break;
                case 3:  // differ at one qubit
                    u = t;
                    u.flip(rng.below(n));
                    break;
                default: break;
            }
            if (t == u) continue;
            for (std::uint8_t delta : {0, 2, 4, 6}) {
                StabilizerCHForm form = base;
                ASSERT_TRUE(form.resolve_superposition(t, u, delta).has_value());
                LiteralForm literal = LiteralForm::of(base);
                LiteralForm::Bits tb(n), ub(n);
                for (std::size_t j = 0; j < n; ++j) {
                    tb[j] = t.get(j);
                    ub[j] = u.get(j);
                }
                literal.resolve(tb, ub, delta);
                ASSERT_EQ(LiteralForm::of(form), literal) << "n=" << n << " trial=" << trial << " delta=" << int(delta);
                ASSERT_TRUE(n > 70 || valid_form(form));
                ++cases;
            }
        }
    }
    EXPECT_GT(cases, 600);
}

// The branches of the superposition, on small forms, against the dense sum
// U_C U_H (|t> + e^(i*pi*delta/4)|u>) / sqrt(2) built from the form's own
// amplitude map.
TEST(ResolveSuperposition, RepresentsTheTwoBranchSum) {
    Rng rng(99);
    for (int trial = 0; trial < 200; ++trial) {
        const std::size_t n = 1 + rng.below(5);
        const StabilizerCHForm base = random_form(rng, n, 20);
        const BitVector t = random_bits(rng, n);
        BitVector u = random_bits(rng, n);
        if (t == u) u.flip(0);
        const std::uint8_t delta = static_cast<std::uint8_t>(2 * rng.below(4));
        auto branch = [&](const BitVector& s) {
            StabilizerCHForm f = base;
            f.vec_s = s;
            return f.to_statevector();
        };
        const Amplitudes bt = branch(t), bu = branch(u);
        const Complex phase = std::polar(1.0, delta * std::acos(-1.0) / 4);
        Amplitudes expected(bt.size());
        for (std::size_t x = 0; x < bt.size(); ++x) expected[x] = (bt[x] + phase * bu[x]) / std::sqrt(2.0);
        StabilizerCHForm form = base;
        ASSERT_TRUE(form.resolve_superposition(t, u, delta).has_value());
        ASSERT_LT(distance(form.to_statevector(), expected), kTolerance) << "trial " << trial;
        ASSERT_TRUE(valid_form(form));
    }
}

}  // namespace
}  // namespace chform_test
