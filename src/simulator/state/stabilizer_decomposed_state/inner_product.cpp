// The overlap <self|other> of two decompositions, conjugate-linear in self.

#include "chform/form/stabilizer_ch_form.hpp"
#include "simulator/state/stabilizer_decomposed_state/stabilizer_decomposed_state.hpp"

namespace vostrel::simulator::state {

namespace {

// a * b as (a.re b.re - a.im b.im, a.re b.im + a.im b.re), with no NaN
// recovery step in between.
Complex multiply(Complex a, Complex b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

}  // namespace

std::expected<Complex, Error> StabilizerDecomposedState::inner_product(const StabilizerDecomposedState& other) const {
    const std::size_t r1 = num_pairs();
    const std::size_t r2 = other.num_pairs();
    double acc_re = 0.0;
    double acc_im = 0.0;
    if (r1 > 0 && r2 > 0) {
        for (std::size_t i = 0; i < r1; ++i) {
            // Term i is reduced once and the reduction serves all r2 overlaps.
            const chform::InnerProductReduction left(stabilizers[i]);
            for (std::size_t j = 0; j < r2; ++j) {
                auto overlap = left.inner_product_with(other.stabilizers[j]);
                if (!overlap) return std::unexpected(Error::chform(std::move(overlap.error())));
                const Complex z = *overlap;
                const Complex w = Scalar::conj_product(coefficients[i], other.coefficients[j]);
                acc_re += z.real() * w.real() - z.imag() * w.imag();
                acc_im += z.real() * w.imag() + z.imag() * w.real();
            }
        }
    }
    return multiply(multiply(std::conj(global_factor), Complex(acc_re, acc_im)), other.global_factor);
}

}  // namespace vostrel::simulator::state
