/*
 * Left multiplication by Sdg, X, CX, CZ and SWAP, done as word-wide row operations on G, F, M and
 * gamma, and for X also on s and the phase. Indices are not checked, so callers must pass valid
 * qubits. x_unchecked depends on x_sign reading s before s changes.
 */
#pragma once
// The row updates of the left multiplications without index checks, inline so
// that the inner product's replay and the composite gates run them without a
// call.

#include <utility>

#include "chform/form/detail.hpp"
#include "chform/form/stabilizer_ch_form.hpp"

namespace vostrel::chform {

inline void StabilizerCHForm::sdg_unchecked(std::size_t q) {
    mat_m.xor_row_from(mat_g, q);
    gamma[q] = (gamma[q] + 2) & 7;
}

inline bool StabilizerCHForm::x_sign(std::size_t q) const {
    const Word* f = mat_f.row(q);
    const Word* m = mat_m.row(q);
    const Word* v = vec_v.data();
    const Word* s = vec_s.data();
    Word acc = 0;
    for (std::size_t w = 0, nw = vec_s.num_words(); w < nw; ++w)
        acc ^= detail::x_sign_bits(f[w], m[w], v[w], s[w]);
    return words::parity(acc);
}

inline void StabilizerCHForm::x_unchecked(std::size_t q) {
    // The sign is taken from s before the loop below rewrites it; swapping the two steps would
    // read the new s.
    if (x_sign(q)) phase_factor ^= 4;
    const Word* f = mat_f.row(q);
    const Word* m = mat_m.row(q);
    const Word* v = vec_v.data();
    Word* s = vec_s.data();
    for (std::size_t w = 0, nw = vec_s.num_words(); w < nw; ++w) s[w] ^= (m[w] & v[w]) | (f[w] & ~v[w]);
    phase_factor = (phase_factor + gamma[q]) & 7;
}

inline void StabilizerCHForm::cx_unchecked(std::size_t c, std::size_t t) {
    Word* gt = mat_g.row(t);
    const Word* gc = mat_g.row(c);
    Word* fc = mat_f.row(c);
    const Word* ft = mat_f.row(t);
    Word* mc = mat_m.row(c);
    const Word* mt = mat_m.row(t);
    Word j = 0;
    for (std::size_t w = 0, nw = mat_g.stride(); w < nw; ++w) {
        j ^= mc[w] & ft[w];  // rows as they are before this operation
        gt[w] ^= gc[w];
        fc[w] ^= ft[w];
        mc[w] ^= mt[w];
    }
    // gamma[c] becomes the sum of both entries, plus 4 (a sign) when M[c] and F[t] share an odd
    // number of bits; for example, 3 and 6 with odd overlap give (9 & 7) ^ 4 = 5.
    std::uint8_t g = (gamma[c] + gamma[t]) & 7;
    gamma[c] = words::parity(j) ? (g ^ 4) : g;
}

inline void StabilizerCHForm::cz_unchecked(std::size_t a, std::size_t b) {
    Word* ma = mat_m.row(a);
    Word* mb = mat_m.row(b);
    const Word* ga = mat_g.row(a);
    const Word* gb = mat_g.row(b);
    // Only M changes; CZ leaves G, F and gamma as they are.
    for (std::size_t w = 0, nw = mat_g.stride(); w < nw; ++w) {
        ma[w] ^= gb[w];
        mb[w] ^= ga[w];
    }
}

inline void StabilizerCHForm::swap_unchecked(std::size_t a, std::size_t b) {
    mat_g.swap_rows(a, b);
    mat_f.swap_rows(a, b);
    mat_m.swap_rows(a, b);
    std::swap(gamma[a], gamma[b]);
}

}  // namespace vostrel::chform
