// Dense state vectors.  Amplitude j is the all-zero amplitude of X^j |psi>;
// the basis is walked in Gray-code order so that each step is one left X on a
// single working state.  X gates commute, and for fixed U_C and U_H the pair
// (s, phase) of a state is unique, so every step lands on exactly the s and
// phase that applying the X's of j to a fresh copy would give.

#include <bit>
#include <string>
#include <vector>

#include "chform/form/detail.hpp"
#include "chform/form/stabilizer_ch_form.hpp"
#include "panic.hpp"

namespace vostrel::chform {

namespace {

// 2^n amplitudes must be countable in a machine word (and, in practice, fit in
// memory; the simulator stops at 28 qubits).
std::size_t basis_size(std::size_t n) {
    if (n >= 8 * sizeof(std::size_t) - 4) panic("state vector of " + std::to_string(n) + " qubits is too large");
    return std::size_t{1} << n;
}

// Calls visit(index, amplitude) for every basis index of the form, in
// Gray-code order.
template <class Visit>
void for_each_amplitude(const StabilizerCHForm& form, Visit&& visit) {
    const std::size_t n = form.num_qubits;
    const std::size_t count = basis_size(n);
    const std::size_t nw = form.vec_s.num_words();
    const Word* v = form.vec_v.data();

    // Left X on q changes only s and the phase: s ^= flip[q], the phase gets
    // a sign (-1)^(parity(s & sign[q]) ^ sign0[q]) and then gamma[q].  This is
    // the same update as left multiplication by X, with the parts that do not
    // depend on s worked out once per qubit.
    std::vector<Word> flip(n * nw), sign(n * nw);
    std::vector<std::uint8_t> sign0(n);
    for (std::size_t q = 0; q < n; ++q) {
        const Word* f = form.mat_f.row(q);
        const Word* m = form.mat_m.row(q);
        Word constant = 0;
        for (std::size_t w = 0; w < nw; ++w) {
            flip[q * nw + w] = (m[w] & v[w]) | (f[w] & ~v[w]);
            sign[q * nw + w] = (m[w] & ~v[w]) ^ (f[w] & v[w]);
            constant ^= f[w] & v[w] & m[w];
        }
        sign0[q] = words::parity(constant);
    }

    // Amplitude by phase index: v does not change along the walk.
    Complex by_phase[8];
    for (unsigned k = 0; k < 8; ++k)
        by_phase[k] = detail::mul(detail::scaled_phase(form.vec_v.count(), k), form.omega);
    const Complex zero(0.0, 0.0);

    std::vector<Word> s(form.vec_s.data(), form.vec_s.data() + nw);
    unsigned phase = form.phase_factor;
    auto amplitude = [&] { return detail::has_plain_one(v, s.data(), nw) ? zero : by_phase[phase]; };

    std::size_t index = 0;
    visit(index, amplitude());
    for (std::size_t j = 1; j < count; ++j) {
        const std::size_t q = static_cast<std::size_t>(std::countr_zero(j));
        const Word* fl = flip.data() + q * nw;
        const Word* sg = sign.data() + q * nw;
        Word acc = 0;
        for (std::size_t w = 0; w < nw; ++w) {
            acc ^= s[w] & sg[w];
            s[w] ^= fl[w];
        }
        if (words::parity(acc) != (sign0[q] != 0)) phase ^= 4;
        phase = (phase + form.gamma[q]) & 7;
        index ^= std::size_t{1} << q;
        visit(index, amplitude());
    }
}

}  // namespace

std::vector<Complex> StabilizerCHForm::to_statevector() const {
    std::vector<Complex> out(basis_size(num_qubits));
    for_each_amplitude(*this, [&](std::size_t index, Complex amplitude) { out[index] = amplitude; });
    return out;
}

void StabilizerCHForm::accumulate_statevector(Complex* acc, Complex scale) const {
    for_each_amplitude(*this, [&](std::size_t index, Complex amplitude) {
        const Complex term = detail::mul(amplitude, scale);
        acc[index] = Complex(acc[index].real() + term.real(), acc[index].imag() + term.imag());
    });
}

}  // namespace vostrel::chform
