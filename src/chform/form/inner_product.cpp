// Overlap <self|other>: left multiplications reduce self to a multiple of
// |0...0>; the same gates applied to other leave its all-zero amplitude, which
// is the overlap up to self's phase.
//
// The gates come in runs that share a qubit (CX(i, k) over the set column i
// of G, CZ(l, j) over the set entries of row l of M), and each run is applied
// in one go, with the rows of a single word kept in registers.

#include <algorithm>
#include <bit>
#include <string>
#include <utility>

#include "chform/form/detail.hpp"
#include "chform/form/row_ops.hpp"
#include "chform/form/stabilizer_ch_form.hpp"
#include "panic.hpp"

namespace vostrel::chform {

namespace {

constexpr const char* kInnerProductOperation = "calculating inner product";

// Left CX(i, k) for every k in `targets` (i not among them), ascending.  Each
// gate changes row k of G (by row i, which the run leaves alone), rows i of F
// and M (by rows k, which it leaves alone) and gamma[i]: gamma[i] gains
// gamma[k], plus 4 when M[i] & F[k], with M[i] as before that gate, has odd
// parity.  The parities add up as the parity of one XOR of words.
template <bool one_word>
void left_cx_run(StabilizerCHForm& form, std::size_t i, const Word* targets) {
    const std::size_t nw = one_word ? 1 : form.mat_g.stride();
    Word* g = form.mat_g.row(0);
    Word* f = form.mat_f.row(0);
    Word* m = form.mat_m.row(0);
    std::uint8_t* gam = form.gamma.data();
    unsigned gsum = gam[i];
    Word odd = 0;
    if constexpr (one_word) {
        const Word gi = g[i];
        Word fi = f[i], mi = m[i];
        words::for_each_set(targets, 1, [&](std::size_t k) {
            odd ^= mi & f[k];
            g[k] ^= gi;
            fi ^= f[k];
            mi ^= m[k];
            gsum += gam[k];
        });
        f[i] = fi;
        m[i] = mi;
    } else {
        const Word* gi = g + i * nw;
        Word* fi = f + i * nw;
        Word* mi = m + i * nw;
        words::for_each_set(targets, nw, [&](std::size_t k) {
            Word* gk = g + k * nw;
            const Word* fk = f + k * nw;
            const Word* mk = m + k * nw;
            for (std::size_t w = 0; w < nw; ++w) {
                odd ^= mi[w] & fk[w];
                gk[w] ^= gi[w];
                fi[w] ^= fk[w];
                mi[w] ^= mk[w];
            }
            gsum += gam[k];
        });
    }
    gam[i] = static_cast<std::uint8_t>((gsum + (words::parity(odd) ? 4u : 0u)) & 7);
}

// Left CZ(l, j) for every j in `targets` (l not among them): M[l] ^= G[j] and
// M[j] ^= G[l]; G, F and gamma stay.
template <bool one_word>
void left_cz_run(StabilizerCHForm& form, std::size_t l, const Word* targets) {
    const std::size_t nw = one_word ? 1 : form.mat_g.stride();
    const Word* g = form.mat_g.row(0);
    Word* m = form.mat_m.row(0);
    if constexpr (one_word) {
        const Word gl = g[l];
        Word ml = m[l];
        words::for_each_set(targets, 1, [&](std::size_t j) {
            ml ^= g[j];
            m[j] ^= gl;
        });
        m[l] = ml;
    } else {
        const Word* gl = g + l * nw;
        Word* ml = m + l * nw;
        words::for_each_set(targets, nw, [&](std::size_t j) {
            const Word* gj = g + j * nw;
            Word* mj = m + j * nw;
            for (std::size_t w = 0; w < nw; ++w) {
                ml[w] ^= gj[w];
                mj[w] ^= gl[w];
            }
        });
    }
}

}  // namespace

InnerProductReduction::InnerProductReduction(std::size_t num_qubits)
    : num_qubits_(num_qubits),
      nw_(words_for(num_qubits)),
      log_((2 * num_qubits + 3) * nw_ + num_qubits, 0),
      k0_(0),
      omega_(1.0, 0.0) {}

InnerProductReduction::InnerProductReduction(const StabilizerCHForm& self)
    : InnerProductReduction(self.num_qubits) {
    omega_ = self.omega;
    StabilizerCHForm work = self;
    ScratchWords scratch(scratch_words(num_qubits_));
    reduce(work, scratch.data());
}

void InnerProductReduction::reset(const StabilizerCHForm& self, StabilizerCHForm& work, std::span<Word> scratch) {
    if (self.num_qubits != num_qubits_) {
        panic("reduction of " + std::to_string(num_qubits_) + " qubits reset to a form of " +
              std::to_string(self.num_qubits));
    }
    detail::check_scratch(scratch, scratch_words(num_qubits_));
    std::fill(log_.begin(), log_.end(), Word{0});
    k0_ = 0;
    omega_ = self.omega;
    // A copy into a form of the same qubit count reuses its storage.
    work = self;
    reduce(work, scratch.data());
}

void InnerProductReduction::reduce(StabilizerCHForm& work, Word* scratch) {
    if (work.mat_g.stride() == 1) reduce<true>(work, scratch);
    else reduce<false>(work, scratch);
}

template <bool one_word>
void InnerProductReduction::reduce(StabilizerCHForm& work, Word* scratch) {
    const std::size_t n = num_qubits_;
    const std::size_t nw = one_word ? 1 : work.mat_g.stride();
    BitMatrix& g = work.mat_g;
    BitMatrix& m = work.mat_m;

    // Column elimination of G down to the identity: a row with a set entry in
    // column i is exchanged into row i when G[i][i] = 0, then CX(i, k) clears
    // column i of every other row k.
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t iw = i >> 6;
        const Word ib = bit_mask(i);
        const Word* column = g.row(0) + iw;
        const unsigned shift = i & 63;
        Word* targets = cx(i);
        for (std::size_t w = 0, k = 0; w < nw; ++w) {
            Word t = 0;
            for (unsigned b = 0; b < 64 && k < n; ++b, ++k) t |= ((column[k * nw] >> shift) & 1) << b;
            targets[w] = t;
        }
        std::size_t r = i;
        if (!(targets[iw] & ib)) {
            // The first row below i with a set entry is exchanged into row i.
            std::size_t w = iw;
            Word b = targets[iw] & ~((ib << 1) - 1);
            while (!b && ++w < nw) b = targets[w];
            if (!b) unreachable("G matrix is not full rank, invalid stabilizer state.");
            r = w * 64 + static_cast<std::size_t>(std::countr_zero(b));
            work.swap_unchecked(r, i);
            targets[w] &= ~bit_mask(r);
        }
        targets[iw] &= ~ib;
        swap_from(i) = r;
        left_cx_run<one_word>(work, i, targets);
    }
    // With G = F = I, U_C is diagonal and M symmetric: CZ clears the entries
    // off the diagonal (CZ(l, j) flips exactly M[l][j] and M[j][l], so row l
    // above the diagonal holds its whole run) ...
    for (std::size_t l = 0; l + 1 < n; ++l) {
        const std::size_t lw = l >> 6;
        const Word* row = m.row(l);
        Word* targets = cz(l);
        targets[lw] = row[lw] & ~((bit_mask(l) << 1) - 1);
        for (std::size_t w = lw + 1; w < nw; ++w) targets[w] = row[w];
        left_cz_run<one_word>(work, l, targets);
    }
    // ... and Sdg the diagonal.
    for (std::size_t j = 0; j < n; ++j) {
        if (m.get(j, j)) {
            work.sdg_unchecked(j);
            sdg()[j >> 6] |= bit_mask(j);
        }
    }
    // Now G = F = I and M = 0, so H on q (v[q] = 1) makes the branches
    // s ^ e_q and s, which the right multiplications join by S(q) alone: a
    // change of row q only (the only row with F[r][q] set), whose M and gamma
    // no earlier Hadamard has touched.
    words::copy(h(), work.vec_v.data(), nw);
    Word* row_q = scratch;
    std::fill(row_q, row_q + nw, Word{0});
    words::for_each_set(h(), nw, [&](std::size_t q) {
        row_q[q >> 6] = bit_mask(q);
        work.h_with(q, scratch + nw, row_q);
        row_q[q >> 6] = 0;
    });
    words::copy(x(), work.vec_s.data(), nw);
    words::for_each_set(x(), nw, [&](std::size_t q) { work.x_unchecked(q); });
    k0_ = work.phase_factor;
}

template <bool one_word>
void InnerProductReduction::replay(StabilizerCHForm& work, Word* scratch) const {
    const std::size_t n = num_qubits_;
    const std::size_t nw = one_word ? 1 : work.mat_g.stride();
    for (std::size_t i = 0; i < n; ++i) {
        if (swap_from(i) != i) work.swap_unchecked(swap_from(i), i);
        left_cx_run<one_word>(work, i, cx(i));
    }
    for (std::size_t l = 0; l + 1 < n; ++l) left_cz_run<one_word>(work, l, cz(l));
    words::for_each_set(sdg(), nw, [&](std::size_t q) { work.sdg_unchecked(q); });
    const Word* hs = h();
    const Word* xs = x();
    // After the Hadamard on q only the rows of the later Hadamards and of the
    // X gates are read again, so only those need to be brought up to date.
    Word* rows = scratch;
    words::for_each_set(hs, nw, [&](std::size_t q) {
        const std::size_t qw = q >> 6;
        for (std::size_t w = 0; w < qw; ++w) rows[w] = xs[w];
        rows[qw] = (hs[qw] & ~((bit_mask(q) << 1) - 1)) | xs[qw];
        for (std::size_t w = qw + 1; w < nw; ++w) rows[w] = hs[w] | xs[w];
        work.h_with(q, scratch + nw, rows);
    });
    words::for_each_set(xs, nw, [&](std::size_t q) { work.x_unchecked(q); });
}

std::expected<ExactOverlap, Error> InnerProductReduction::replay(StabilizerCHForm& work, Word* scratch) const {
    if (work.mat_g.stride() == 1) replay<true>(work, scratch);
    else replay<false>(work, scratch);
    if (detail::has_plain_one(work.vec_v.data(), work.vec_s.data(), work.vec_s.num_words())) return ExactOverlap{};
    return ExactOverlap{false, work.vec_v.count(), static_cast<std::uint8_t>((work.phase_factor - k0_) & 7)};
}

std::expected<ExactOverlap, Error> InnerProductReduction::exact_inner_product_with(
    const StabilizerCHForm& other) const {
    if (other.num_qubits != num_qubits_)
        return std::unexpected(Error::qubit_count_mismatch(kInnerProductOperation, num_qubits_, other.num_qubits));
    StabilizerCHForm work = other;
    ScratchWords scratch(scratch_words(num_qubits_));
    return replay(work, scratch.data());
}

std::expected<ExactOverlap, Error> InnerProductReduction::exact_inner_product_with(const StabilizerCHForm& other,
                                                                                 StabilizerCHForm& work,
                                                                                 std::span<Word> scratch) const {
    if (other.num_qubits != num_qubits_)
        return std::unexpected(Error::qubit_count_mismatch(kInnerProductOperation, num_qubits_, other.num_qubits));
    detail::check_scratch(scratch, scratch_words(num_qubits_));
    work = other;
    return replay(work, scratch.data());
}

Complex InnerProductReduction::to_complex(const ExactOverlap& overlap, const StabilizerCHForm& other) const {
    Complex a(0.0, 0.0);
    if (!overlap.zero) a = detail::scaled_phase(overlap.w, overlap.k);
    return detail::mul(detail::mul(a, std::conj(omega_)), other.omega);
}

std::expected<Complex, Error> InnerProductReduction::inner_product_with(const StabilizerCHForm& other) const {
    auto overlap = exact_inner_product_with(other);
    if (!overlap) return std::unexpected(std::move(overlap.error()));
    return to_complex(*overlap, other);
}

std::expected<Complex, Error> StabilizerCHForm::inner_product(const StabilizerCHForm& other) const {
    if (other.num_qubits != num_qubits)
        return std::unexpected(Error::qubit_count_mismatch(kInnerProductOperation, num_qubits, other.num_qubits));
    return InnerProductReduction(*this).inner_product_with(other);
}

}  // namespace vostrel::chform
