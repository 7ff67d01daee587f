// Removal of a qubit that is certain to be 0.

#include "chform/form/detail.hpp"
#include "chform/form/row_ops.hpp"
#include "chform/form/stabilizer_ch_form.hpp"
#include "panic.hpp"

namespace vostrel::chform {

std::expected<void, Error> StabilizerCHForm::discard(std::size_t q) {
    ScratchWords scratch(mat_g.stride());
    return discard(q, scratch.span());
}

std::expected<void, Error> StabilizerCHForm::discard(std::size_t q, std::span<Word> scratch) {
    auto state = get_qubit_state(q);
    if (!state) return std::unexpected(std::move(state.error()));
    const std::size_t nw = mat_g.stride();
    detail::check_scratch(scratch, nw);
    // A qubit certain to be 1 is refused before anything changes; the steps
    // below would not always notice it.  A qubit in superposition goes the
    // usual way and is refused in step 4 below (or when no partner is found).
    if (state->determined && state->bit) return std::unexpected(Error::cannot_discard_qubit(q));

    const std::size_t n = num_qubits;
    auto plain_zero = [&](std::size_t j) { return !vec_v.get(j) && !vec_s.get(j); };
    auto plain_one = [&](std::size_t j) { return !vec_v.get(j) && vec_s.get(j); };

    // Clear the basis part of qubit q: find a partner qubit j with v[j] = s[j] = 0
    // (making one from two plain 1s if needed) and swap it with q inside U_C.
    if (!plain_zero(q)) {
        std::size_t j = 0;
        while (j < n && (j == q || !plain_zero(j))) ++j;
        bool swap_needed = true;
        if (j == n) {
            std::size_t k = 0;
            while (k < n && !plain_one(k)) ++k;
            if (k == n) return std::unexpected(Error::cannot_discard_qubit(q));
            j = k + 1;
            while (j < n && !plain_one(j)) ++j;
            if (j == n) return std::unexpected(Error::cannot_discard_qubit(q));
            // CX(k, j) flips bit j exactly when bit k is 1, so |s> with s[j]
            // cleared is the same state under U_C CX(k, j).
            (void)right_multiply_cx(k, j);
            vec_s.set(j, false);
            swap_needed = j != q;
        }
        if (swap_needed) {
            (void)right_multiply_cx(j, q);
            (void)right_multiply_cx(q, j);
            (void)right_multiply_cx(j, q);
            bool vq = vec_v.get(q), sq = vec_s.get(q);
            vec_v.set(q, vec_v.get(j));
            vec_s.set(q, vec_s.get(j));
            vec_v.set(j, vq);
            vec_s.set(j, sq);
        }
    }

    // Make G[q][q] set.
    if (!mat_g.get(q, q)) {
        std::size_t i = 0;
        while (i < n && (i == q || !mat_g.get(q, i))) ++i;
        if (i == n) unreachable("Cannot zero G row due to G matrix state.");
        (void)right_multiply_cx(q, i);
    }

    // Refuse a qubit in superposition (v[q] is clear by now).
    if (words::and_any(mat_g.row(q), vec_v.data(), nw)) return std::unexpected(Error::cannot_discard_qubit(q));

    // Clear column q of G by left CX(q, l); they leave the state alone since
    // qubit q is 0.
    for (std::size_t l = 0; l < n; ++l)
        if (l != q && mat_g.get(l, q)) cx_unchecked(q, l);

    // Clear row q of G by right CX(l, q) over its other set entries, in one pass.
    Word* others = scratch.data();
    std::copy(mat_g.row(q), mat_g.row(q) + nw, others);
    words::set(others, q, false);
    right_fan_in(q, others, false);

    // Shrink.
    num_qubits = n - 1;
    mat_g.remove_row_col(q);
    mat_f.remove_row_col(q);
    mat_m.remove_row_col(q);
    gamma.erase(gamma.begin() + static_cast<std::ptrdiff_t>(q));
    vec_v.remove(q);
    vec_s.remove(q);
    return {};
}

}  // namespace vostrel::chform
