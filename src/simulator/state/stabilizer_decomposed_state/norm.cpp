// The squared norm: |g|^2 * sum_ij conj(c_i) c_j <phi_i|phi_j>, summed as the
// diagonal plus twice the real part of the upper triangle of the Gram matrix.
//
// Besides the double, the same pass sums the terms exactly: a coefficient is
// e^(i*pi*k/4) * 2^(-p/2) and an overlap 2^(-w/2) * e^(i*pi*k'/4) (when the
// forms' omega is 1, as in every form the simulator makes), so each term is
// cos(pi*m/4) * 2^(-e/2) for integers m and e, and whether the sum is zero is
// decided without rounding.  A zero branch then never passes for a small one.

#include <algorithm>

#include "chform/form/stabilizer_ch_form.hpp"
#include "simulator/state/stabilizer_decomposed_state/stabilizer_decomposed_state.hpp"
#include "simulator/state/types/exact_sum.hpp"

namespace vostrel::simulator::state {

namespace {

// Adds Re(conj(a) * b * overlap) * times (times 1 or 2) to `exact`.
void add_exact(ExactSum& exact, const Scalar& a, const Scalar& b, const chform::ExactOverlap& overlap, int times) {
    if (a.is_zero() || b.is_zero() || overlap.zero) return;
    const std::int64_t e = a.inv_sqrt2_power() + b.inv_sqrt2_power() + static_cast<std::int64_t>(overlap.w) -
                           (times == 2 ? 2 : 0);
    exact.add_real_part(e, static_cast<unsigned>(b.phase() - a.phase() + overlap.k));
}

}  // namespace

NormSpace::NormSpace(const StabilizerDecomposedState& state, std::int64_t extra_power)
    : scratch_(chform::InnerProductReduction::scratch_words(state.widest_term())) {
    const std::size_t r = state.num_pairs();
    if (state.stabilizers.empty()) return;
    const StabilizerCHForm& first = state.stabilizers.front();
    work_.emplace(first);
    reduction_.emplace(first.num_qubits);
    // Each summand is cos(pi*m/4) * 2^(-f/2) with f = p_i + p_j + w - (0 or 2)
    // + (0 or 1) and 0 <= w <= n.
    std::int64_t low = 0, high = 0;
    bool any = false;
    for (std::size_t i = 0; i < r; ++i) {
        const Scalar& c = state.coefficients[i];
        if (c.is_zero()) continue;
        low = any ? std::min(low, c.inv_sqrt2_power()) : c.inv_sqrt2_power();
        high = any ? std::max(high, c.inv_sqrt2_power()) : c.inv_sqrt2_power();
        any = true;
    }
    exact_ = ExactSum(2 * low - 2, 2 * (high + extra_power) + static_cast<std::int64_t>(first.num_qubits) + 1);
}

std::expected<NormSquared, Error> StabilizerDecomposedState::norm_squared_with_zero_test() const {
    NormSpace space(*this, 0);
    return norm_squared_with_zero_test(space);
}

std::expected<NormSquared, Error> StabilizerDecomposedState::norm_squared_with_zero_test(NormSpace& space) const {
    const std::size_t r = num_pairs();
    double sum = 0.0;
    ExactSum& exact = space.exact_;
    exact.clear();
    const std::span<chform::Word> scratch = space.scratch();
    for (std::size_t i = 0; i < r; ++i) {
        // Term i is reduced once and the reduction serves all its overlaps.
        chform::InnerProductReduction& left = *space.reduction_;
        StabilizerCHForm& work = *space.work_;
        left.reset(stabilizers[i], work, scratch);

        auto diagonal = left.exact_inner_product_with(stabilizers[i], work, scratch);
        if (!diagonal) return std::unexpected(Error::chform(std::move(diagonal.error())));
        const Complex z = left.to_complex(*diagonal, stabilizers[i]);
        const Complex w(Scalar::norm_squared(coefficients[i]), 0.0);
        sum += z.real() * w.real() - z.imag() * w.imag();
        if (!left.is_exact_with(stabilizers[i])) exact.give_up();
        add_exact(exact, coefficients[i], coefficients[i], *diagonal, 1);

        for (std::size_t j = i + 1; j < r; ++j) {
            auto overlap = left.exact_inner_product_with(stabilizers[j], work, scratch);
            if (!overlap) return std::unexpected(Error::chform(std::move(overlap.error())));
            const Complex zij = left.to_complex(*overlap, stabilizers[j]);
            const Complex wij = Scalar::conj_product(coefficients[i], coefficients[j]);
            const double x = zij.real() * wij.real() - zij.imag() * wij.imag();
            sum += x + x;
            if (!left.is_exact_with(stabilizers[j])) exact.give_up();
            add_exact(exact, coefficients[i], coefficients[j], *overlap, 2);
        }
    }
    const double gr = global_factor.real();
    const double gi = global_factor.imag();
    return NormSquared{sum * (gr * gr + gi * gi), exact.is_zero() || (gr == 0.0 && gi == 0.0)};
}

std::expected<double, Error> StabilizerDecomposedState::norm_squared() const {
    auto n2 = norm_squared_with_zero_test();
    if (!n2) return std::unexpected(std::move(n2.error()));
    return n2->value;
}

}  // namespace vostrel::simulator::state
