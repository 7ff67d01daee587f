#pragma once
// Internal helpers of the CH-form operations: index checks, the check of
// scratch space that a caller hands in, and the complex arithmetic of
// amplitudes with a fixed order of floating-point operations.

#include <cmath>
#include <complex>
#include <cstddef>
#include <expected>
#include <span>
#include <string>

#include "chform/bits.hpp"
#include "chform/error.hpp"
#include "panic.hpp"

namespace vostrel::chform::detail {

// QubitIndexOutOfBounds unless q < n.
inline std::expected<void, Error> check_qubit(std::size_t q, std::size_t n) {
    if (q >= n) return std::unexpected(Error::qubit_index_out_of_bounds(q, n));
    return {};
}

// The checks of every two-qubit operation: the first index, then the second,
// then that they differ (DuplicateQubitIndices with the first).
inline std::expected<void, Error> check_pair(std::size_t a, std::size_t b, std::size_t n) {
    if (a >= n) return std::unexpected(Error::qubit_index_out_of_bounds(a, n));
    if (b >= n) return std::unexpected(Error::qubit_index_out_of_bounds(b, n));
    if (a == b) return std::unexpected(Error::duplicate_qubit_indices(a));
    return {};
}

// The positions of one word that give left X on qubit q a sign: (M = 1,
// s = 1, v = 0) or (F = 1, v = 1, M != s), with f and m the words of rows q of
// F and M.  The two kinds never share a position.
inline Word x_sign_bits(Word f, Word m, Word v, Word s) { return (m & s & ~v) ^ (f & v & (m ^ s)); }

// Whether some qubit has v = 0 and s = 1: then U_H|s> has no |0...0> part.
inline bool has_plain_one(const Word* v, const Word* s, std::size_t nw) {
    for (std::size_t w = 0; w < nw; ++w)
        if (s[w] & ~v[w]) return true;
    return false;
}

// Stops unless the caller's scratch space holds `needed` words; checked
// before an operation changes anything.
inline void check_scratch(std::span<const Word> scratch, std::size_t needed) {
    if (scratch.size() < needed) panic("scratch space of " + std::to_string(scratch.size()) + " words, " +
                                       std::to_string(needed) + " needed");
}

// a * b as (a.re b.re - a.im b.im, a.re b.im + a.im b.re), without the
// NaN recovery of std::complex's operator*.
inline std::complex<double> mul(std::complex<double> a, std::complex<double> b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// 2^(-w/2) * e^(i*pi*k/4): one exp2 and one sincos.
inline std::complex<double> scaled_phase(std::size_t w, unsigned k) {
    double modulus = std::exp2(-static_cast<double>(w) / 2.0);
    double s, c;
    ::sincos(static_cast<double>(k) * 0.7853981633974483, &s, &c);
    return {modulus * c, modulus * s};
}

}  // namespace vostrel::chform::detail
