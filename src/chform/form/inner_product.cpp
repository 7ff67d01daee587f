// Overlap <self|other>: left multiplications reduce self to a multiple of
// |0...0>; the same gates applied to other leave its all-zero amplitude, which
// is the overlap up to self's phase.

#include "chform/form/detail.hpp"
#include "chform/form/row_ops.hpp"
#include "chform/form/stabilizer_ch_form.hpp"
#include "panic.hpp"

namespace vostrel::chform {

namespace {

constexpr const char* kInnerProductOperation = "calculating inner product";

}  // namespace

InnerProductReduction::InnerProductReduction(const StabilizerCHForm& self)
    : num_qubits_(self.num_qubits), k0_(0), omega_(self.omega) {
    using Kind = Step::Kind;
    StabilizerCHForm work = self;
    const std::size_t n = work.num_qubits;
    auto record = [this](Kind kind, std::size_t a, std::size_t b = 0) {
        log_.push_back(Step{kind, static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)});
    };
    BitMatrix& g = work.mat_g;
    BitMatrix& m = work.mat_m;

    // Column elimination of G down to the identity.  CX(i, k) changes row k
    // only, so the rows with a set entry in column i can be read as we go.
    const std::size_t nw = g.stride();
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t iw = i >> 6;
        const Word ib = bit_mask(i);
        auto column_bit = [&](std::size_t r) { return (g.row(r)[iw] & ib) != 0; };
        if (!column_bit(i)) {
            std::size_t r = i + 1;
            while (r < n && !column_bit(r)) ++r;
            if (r == n) unreachable("G matrix is not full rank, invalid stabilizer state.");
            // CX(r, i) CX(i, r) CX(r, i): the exchange of rows i and r.
            work.swap_unchecked(r, i);
            record(Kind::Swap, r, i);
        }
        const Word* row = g.row(0) + iw;
        for (std::size_t k = 0; k < n; ++k, row += nw) {
            if (k != i && (*row & ib)) {
                work.cx_unchecked(i, k);
                record(Kind::CX, i, k);
            }
        }
    }
    // With G = F = I, U_C is diagonal and M symmetric: CZ clears the entries
    // off the diagonal (each CZ(l, j) flips exactly M[l][j] and M[j][l]) ...
    for (std::size_t l = 0; l + 1 < n; ++l) {
        const Word* row = m.row(l);
        for (std::size_t j = l + 1; j < n; ++j) {
            if (words::get(row, j)) {
                work.cz_unchecked(l, j);
                record(Kind::CZ, l, j);
            }
        }
    }
    // ... and Sdg the diagonal.
    for (std::size_t j = 0; j < n; ++j) {
        if (m.get(j, j)) {
            work.sdg_unchecked(j);
            record(Kind::Sdg, j);
        }
    }
    for (std::size_t q = 0; q < n; ++q) {
        if (work.vec_v.get(q)) {
            work.h_unchecked(q);
            record(Kind::H, q);
        }
    }
    for (std::size_t q = 0; q < n; ++q) {
        if (work.vec_s.get(q)) {
            work.x_unchecked(q);
            record(Kind::X, q);
        }
    }
    k0_ = work.phase_factor;
}

std::expected<Complex, Error> InnerProductReduction::inner_product_with(const StabilizerCHForm& other) const {
    if (other.num_qubits != num_qubits_)
        return std::unexpected(Error::qubit_count_mismatch(kInnerProductOperation, num_qubits_, other.num_qubits));
    using Kind = Step::Kind;
    StabilizerCHForm work = other;
    for (const Step& step : log_) {
        switch (step.kind) {
            case Kind::H: work.h_unchecked(step.a); break;
            case Kind::Sdg: work.sdg_unchecked(step.a); break;
            case Kind::X: work.x_unchecked(step.a); break;
            case Kind::CX: work.cx_unchecked(step.a, step.b); break;
            case Kind::CZ: work.cz_unchecked(step.a, step.b); break;
            case Kind::Swap: work.swap_unchecked(step.a, step.b); break;
        }
    }
    Complex a(0.0, 0.0);
    if (!detail::has_plain_one(work.vec_v.data(), work.vec_s.data(), work.vec_s.num_words()))
        a = detail::scaled_phase(work.vec_v.count(), (work.phase_factor - k0_) & 7);
    return detail::mul(detail::mul(a, std::conj(omega_)), other.omega);
}

std::expected<Complex, Error> StabilizerCHForm::inner_product(const StabilizerCHForm& other) const {
    if (other.num_qubits != num_qubits)
        return std::unexpected(Error::qubit_count_mismatch(kInnerProductOperation, num_qubits, other.num_qubits));
    return InnerProductReduction(*this).inner_product_with(other);
}

}  // namespace vostrel::chform
