// Qubit state, projection and qubit removal, against the dense reference and
// the byte-per-bit form; the refusal of qubits that are not certain to be 0.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "form_support.hpp"
#include "literal_form.hpp"

namespace chform_test {
namespace {

using vostrel::chform::QubitState;

// Probability that qubit q reads `value`.
double probability(const Amplitudes& amp, std::size_t q, bool value) {
    double p = 0.0;
    // Bit q of the basis index x is qubit q's value. For n = 2 and q = 1, value true sums the
    // squared magnitudes at x = 2 and x = 3.
    for (std::size_t x = 0; x < amp.size(); ++x)
        if (((x >> q) & 1) == value) p += std::norm(amp[x]);
    return p;
}

// Forms with 1 to 6 qubits are classified by their dense marginal. A probability of one half means
// superposed; any other value is treated as certain, since a stabilizer state's one-qubit marginal
// is 0, 1/2 or 1. Both outcomes are then projected from a fresh copy of the form.
TEST(Projection, MatchesDenseProjector) {
    Rng rng(17);
    int superposed = 0, certain = 0;
    for (int trial = 0; trial < 150; ++trial) {
        const std::size_t n = 1 + rng.below(6);
        const StabilizerCHForm base = random_form(rng, n, 30);
        const Amplitudes amp = base.to_statevector();
        for (std::size_t q = 0; q < n; ++q) {
            const double p1 = probability(amp, q, true);
            const QubitState state = base.get_qubit_state(q).value();
            // The tolerance 1e-9 absorbs rounding in the sum of squared amplitudes.
            if (std::abs(p1 - 0.5) < 1e-9) {
                EXPECT_FALSE(state.determined);
            } else {
                ASSERT_TRUE(state.determined);
                EXPECT_EQ(state.bit, p1 > 0.5);
            }
            for (bool outcome : {false, true}) {
                StabilizerCHForm form = base;
                auto result = form.project(q, outcome);
                // The impossible outcome must return impossible_projection and leave every field
                // of the form as it was.
                if (state.determined && state.bit != outcome) {
                    EXPECT_EQ(error_of(result), Error::impossible_projection(q, outcome));
                    EXPECT_TRUE(same_fields(form, base));
                    continue;
                }
                ASSERT_TRUE(result.has_value());
                // project returns true when the qubit was already certain, and the form is then
                // unchanged. It returns false when it collapsed a superposition.
                EXPECT_EQ(*result, state.determined);
                if (state.determined) {
                    EXPECT_TRUE(same_fields(form, base));
                    ++certain;
                    continue;
                }
                // The normalised image under (I + (-1)^outcome Z_q) / 2.
                DenseState dense = DenseState::from_amplitudes(n, amp);
                dense.project(q, outcome);
                dense.scale(std::sqrt(2.0));
                EXPECT_LT(distance(form.to_statevector(), dense.amplitudes()), kTolerance);
                EXPECT_TRUE(valid_form(form));
                const QubitState after = form.get_qubit_state(q).value();
                EXPECT_TRUE(after.determined);
                EXPECT_EQ(after.bit, outcome);
                ++superposed;
            }
        }
    }
    // Both branches must be reached often enough for the random sample to count as coverage.
    EXPECT_GT(superposed, 100);
    EXPECT_GT(certain, 100);
}

TEST(Projection, SmallCases) {
    StabilizerCHForm fresh = StabilizerCHForm::create(3).value();
    const StabilizerCHForm before = fresh;
    // A fresh form is |000>, so qubit 2 is already certain to be 0; the projection reports true
    // and changes nothing.
    EXPECT_EQ(fresh.project(2, false), true);
    Error e = error_of(fresh.project(2, true));
    EXPECT_EQ(e.message(), "Impossible projection on qubit 2: cannot project determined state |0> onto|1>.");
    EXPECT_EQ(e.debug(), "ImpossibleProjection { qubit_index: 2, desired: true }");
    EXPECT_TRUE(same_fields(fresh, before));

    StabilizerCHForm plus = StabilizerCHForm::create(2).value();
    ASSERT_TRUE(plus.apply_h(1).has_value());
    EXPECT_FALSE(plus.get_qubit_state(1)->determined);
    StabilizerCHForm one = plus;
    // The first projection collapses |+> and reports false. The second finds qubit 1 already
    // certain and reports true.
    EXPECT_EQ(one.project(1, true), false);
    EXPECT_EQ(one.project(1, true), true);
    EXPECT_EQ(plus.project(1, false), false);
    EXPECT_EQ(plus.get_qubit_state(1)->bit, false);

    StabilizerCHForm bell = StabilizerCHForm::create(2).value();
    ASSERT_TRUE(bell.apply_h(0).has_value());
    ASSERT_TRUE(bell.apply_cx(0, 1).has_value());
    // Projecting qubit 0 of the Bell pair onto 1 leaves |11>. Qubit 1 is then certain to be 1, so
    // projecting it onto 0 is impossible, and that holds on every later attempt.
    EXPECT_EQ(bell.project(0, true), false);
    EXPECT_EQ(error_of(bell.project(1, false)), Error::impossible_projection(1, false));
    EXPECT_EQ(error_of(bell.project(1, false)).message(),
              "Impossible projection on qubit 1: cannot project determined state |1> onto|0>.");

    StabilizerCHForm flipped = StabilizerCHForm::create(4).value();
    ASSERT_TRUE(flipped.apply_x(3).has_value());
    const QubitState s = flipped.get_qubit_state(3).value();
    EXPECT_TRUE(s.determined && s.bit);
    // Index 4 in a 4-qubit form is out of range. The error carries both the index and the qubit
    // count.
    EXPECT_EQ(error_of(flipped.project(4, true)), Error::qubit_index_out_of_bounds(4, 4));
}

// The sizes 64, 70 and 130 go past 64 qubits, and the state after each superposed projection is
// compared field by field with the byte-per-bit form. Qubits that are already certain are skipped,
// since projecting them changes nothing.
TEST(Projection, MatchesLiteralFormBeyondOneWord) {
    for (std::size_t n : {64u, 70u, 130u}) {
        Rng rng(5 * n);
        StabilizerCHForm form = random_form(rng, n, 4 * n);
        int projected = 0;
        for (int step = 0; step < 120; ++step) {
            const std::size_t q = rng.below(n);
            const bool outcome = rng.bit();
            const QubitState state = form.get_qubit_state(q).value();
            LiteralForm literal = LiteralForm::of(form);
            if (!state.determined) {
                ASSERT_EQ(form.project(q, outcome), false);
                literal.project_superposed(q, outcome);
                ASSERT_EQ(LiteralForm::of(form), literal) << "n=" << n << " step=" << step;
                ++projected;
            }
            // Keep the state interesting.
            ASSERT_TRUE(form.apply_h(rng.below(n)).has_value());
            // The target (q + 1 + r) % n, with r in 0..n-2, never equals q. For n = 64, q = 63 and
            // r = 0 the target is 0.
            ASSERT_TRUE(form.apply_cx(q, (q + 1 + rng.below(n - 1)) % n).has_value());
        }
        EXPECT_GT(projected, 20);
    }
}

// Brings qubit q of `form` to a certain 0: a projection onto a random outcome
// (the other one if that is impossible), then X if the outcome was 1.
void make_zero(StabilizerCHForm& form, Rng& rng, std::size_t q) {
    const bool outcome = rng.bit();
    if (!form.project(q, outcome).has_value()) {
        ASSERT_TRUE(form.project(q, !outcome).has_value());
    }
    if (form.get_qubit_state(q)->bit) {
        ASSERT_TRUE(form.apply_x(q).has_value());
    }
}

// For random forms of 1 to 6 qubits, qubit q is first forced to a certain 0. Then both the form
// and the dense reference remove it and must agree, with one qubit fewer.
TEST(Discard, MatchesDenseRemoval) {
    Rng rng(23);
    for (int trial = 0; trial < 200; ++trial) {
        const std::size_t n = 1 + rng.below(6);
        StabilizerCHForm form = random_form(rng, n, 30);
        const std::size_t q = rng.below(n);
        make_zero(form, rng, q);
        DenseState dense = DenseState::from_amplitudes(n, form.to_statevector());
        dense.discard(q);
        ASSERT_TRUE(form.discard(q).has_value()) << "trial " << trial;
        EXPECT_EQ(form.num_qubits, n - 1);
        EXPECT_TRUE(valid_form(form));
        EXPECT_LT(distance(form.to_statevector(), dense.amplitudes()), kTolerance) << "trial " << trial;
    }
}

TEST(Discard, MatchesLiteralFormBeyondOneWord) {
    for (std::size_t n : {65u, 70u, 129u, 130u}) {
        Rng rng(7 * n);
        StabilizerCHForm form = random_form(rng, n, 4 * n);
        // Remove qubits around the word boundaries and elsewhere until 60 remain.
        while (form.num_qubits > 60) {
            const std::size_t m = form.num_qubits;
            // Half the draws pick qubit 63, 64 or 65, capped at m - 1, so removals keep hitting
            // the 64-qubit boundary. The loop runs only while m is above 60, so the cap is at
            // least 60.
            const std::size_t q = rng.bit() ? std::min<std::size_t>(63 + rng.below(3), m - 1) : rng.below(m);
            make_zero(form, rng, q);
            LiteralForm literal = LiteralForm::of(form);
            literal.discard(q);
            ASSERT_TRUE(form.discard(q).has_value());
            ASSERT_EQ(LiteralForm::of(form), literal) << "n=" << m << " q=" << q;
            // Three random gates after each removal mean that the next removal meets a scrambled
            // form, not one left in order by the removal before it.
            for (int i = 0; i < 3; ++i) ASSERT_TRUE(form.apply_gate(random_gate(rng, form.num_qubits)).has_value());
        }
        EXPECT_TRUE(valid_form(form));
    }
}

TEST(Discard, SmallCases) {
    StabilizerCHForm two = StabilizerCHForm::create(2).value();
    // Removing a qubit from |00> must give exactly the fields of a fresh 1-qubit form, not just
    // the same state.
    ASSERT_TRUE(two.discard(0).has_value());
    EXPECT_TRUE(same_fields(two, StabilizerCHForm::create(1).value()));

    // |1, 0, 1>: removing qubit 1 leaves |1, 1>.
    StabilizerCHForm three = StabilizerCHForm::create(3).value();
    ASSERT_TRUE(three.apply_x(0).has_value());
    ASSERT_TRUE(three.apply_x(2).has_value());
    ASSERT_TRUE(three.discard(1).has_value());
    EXPECT_LT(distance(three.to_statevector(), {0.0, 0.0, 0.0, 1.0}), kTolerance);

    StabilizerCHForm last = StabilizerCHForm::create(1).value();
    ASSERT_TRUE(last.discard(0).has_value());
    EXPECT_EQ(last.num_qubits, 0u);
    EXPECT_TRUE(valid_form(last));
    // A 0-qubit form is still valid, and any further removal is out of range, reported as index 0
    // of 0.
    EXPECT_EQ(error_of(last.discard(0)), Error::qubit_index_out_of_bounds(0, 0));

    // A Bell pair projected onto 00 loses either qubit to |0>.
    for (std::size_t q : {0u, 1u}) {
        StabilizerCHForm bell = StabilizerCHForm::create(2).value();
        ASSERT_TRUE(bell.apply_h(0).has_value());
        ASSERT_TRUE(bell.apply_cx(0, 1).has_value());
        // After the projection the pair is |00>: both qubits are certain to be 0, so either one
        // can be removed, leaving |0>.
        ASSERT_EQ(bell.project(1, false), false);
        ASSERT_TRUE(bell.discard(q).has_value());
        EXPECT_LT(distance(bell.to_statevector(), {1.0, 0.0}), kTolerance);
    }
}

TEST(Discard, RefusesSuperposedQubitsKeepingTheState) {
    // One qubit after H; two qubits with H on the removed one.
    StabilizerCHForm one = StabilizerCHForm::create(1).value();
    ASSERT_TRUE(one.apply_h(0).has_value());
    Error e = error_of(one.discard(0));
    EXPECT_EQ(e, Error::cannot_discard_qubit(0));
    EXPECT_EQ(e.message(), "Cannot discard qubit 0 because it is not in a proper state");

    // In general the form may be rewritten on the way to the refusal, exactly
    // as the step-by-step removal rewrites it, and the state is unchanged.
    Rng rng(41);
    int refused = 0;
    for (int trial = 0; trial < 200; ++trial) {
        const std::size_t n = 1 + rng.below(7);
        const StabilizerCHForm base = random_form(rng, n, 30);
        const std::size_t q = rng.below(n);
        // Only superposed qubits are refused here; certain ones are left to the other tests.
        if (base.get_qubit_state(q)->determined) continue;
        StabilizerCHForm form = base;
        EXPECT_EQ(error_of(form.discard(q)), Error::cannot_discard_qubit(q));
        LiteralForm literal = LiteralForm::of(base);
        // The step-by-step removal throws logic_error on a superposed qubit. The refused form must
        // hold the same partly rewritten fields as that aborted removal, and it must still
        // represent the same state.
        EXPECT_THROW(literal.discard(q), std::logic_error);
        EXPECT_EQ(LiteralForm::of(form), literal) << "trial " << trial;
        EXPECT_LT(distance(form.to_statevector(), base.to_statevector()), kTolerance);
        EXPECT_TRUE(valid_form(form));
        ++refused;
    }
    EXPECT_GT(refused, 50);
}

// A qubit certain to be 1 is refused before anything changes, also in the
// states where the step-by-step removal would finish and leave another state.
TEST(Discard, RefusesQubitsCertainToBeOne) {
    StabilizerCHForm flipped = StabilizerCHForm::create(1).value();
    ASSERT_TRUE(flipped.apply_x(0).has_value());
    EXPECT_EQ(error_of(flipped.discard(0)), Error::cannot_discard_qubit(0));

    Rng rng(43);
    int refused = 0, silently_wrong_without_check = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const std::size_t n = 2 + rng.below(6);
        StabilizerCHForm base = random_form(rng, n, 30);
        const std::size_t q = rng.below(n);
        make_zero(base, rng, q);
        // make_zero and then X make qubit q certain to be 1.
        ASSERT_TRUE(base.apply_x(q).has_value());
        for (int i = 0; i < 6; ++i) {  // scramble the form, not qubit q's value
            Gate g = random_gate(rng, n);
            // Gates that touch q are skipped, so q stays certain to be 1 while the rest of the
            // form is scrambled.
            if (g.q0 == q || (g.is_two_qubit() && g.q1 == q)) continue;
            ASSERT_TRUE(base.apply_gate(g).has_value());
        }
        StabilizerCHForm form = base;
        EXPECT_EQ(error_of(form.discard(q)), Error::cannot_discard_qubit(q));
        // Unlike the superposed case, a qubit certain to be 1 must be refused before any field
        // changes.
        EXPECT_TRUE(same_fields(form, base));
        ++refused;
        LiteralForm literal = LiteralForm::of(base);
        // Each base on which the step-by-step removal completes without throwing is counted. The
        // final check needs more than 10 of them.
        try {
            literal.discard(q);
            ++silently_wrong_without_check;
        } catch (const std::logic_error&) {
        }
    }
    EXPECT_EQ(refused, 400);
    // The step-by-step removal alone would have accepted some of these.
    EXPECT_GT(silently_wrong_without_check, 10);
}

TEST(Discard, StopsOnAFormWhoseGRowIsZero) {
    StabilizerCHForm broken = StabilizerCHForm::create(3).value();
    // Clearing this entry of a fresh form's mat_g gives the broken form the test names. discard
    // must stop through the internal-error path, which panic_message catches and returns as text.
    broken.mat_g.set(1, 1, false);
    EXPECT_EQ(panic_message([&] { (void)broken.discard(1); }),
              "internal error: entered unreachable code: Cannot zero G row due to G matrix state.");
}

}  // namespace
}  // namespace chform_test
