// The squared norm: |g|^2 * sum_ij conj(c_i) c_j <phi_i|phi_j>, summed as the
// diagonal plus twice the real part of the upper triangle of the Gram matrix.

#include "chform/form/stabilizer_ch_form.hpp"
#include "simulator/state/stabilizer_decomposed_state/stabilizer_decomposed_state.hpp"

namespace vostrel::simulator::state {

std::expected<double, Error> StabilizerDecomposedState::norm_squared() const {
    const std::size_t r = num_pairs();
    double sum = 0.0;
    for (std::size_t i = 0; i < r; ++i) {
        // Term i is reduced once and the reduction serves all its overlaps.
        const chform::InnerProductReduction left(stabilizers[i]);

        auto diagonal = left.inner_product_with(stabilizers[i]);
        if (!diagonal) return std::unexpected(Error::chform(std::move(diagonal.error())));
        const Complex z = *diagonal;
        const Complex w(Scalar::norm_squared(coefficients[i]), 0.0);
        sum += z.real() * w.real() - z.imag() * w.imag();

        for (std::size_t j = i + 1; j < r; ++j) {
            auto overlap = left.inner_product_with(stabilizers[j]);
            if (!overlap) return std::unexpected(Error::chform(std::move(overlap.error())));
            const Complex zij = *overlap;
            const Complex wij = Scalar::conj_product(coefficients[i], coefficients[j]);
            const double x = zij.real() * wij.real() - zij.imag() * wij.imag();
            sum += x + x;
        }
    }
    const double gr = global_factor.real();
    const double gi = global_factor.imag();
    return sum * (gr * gr + gi * gi);
}

}  // namespace vostrel::simulator::state
