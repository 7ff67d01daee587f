// Rewriting U_C U_H (|t> + e^(i*pi*delta/4)|u>) / sqrt(2) as a single CH form.

#include "chform/form/detail.hpp"
#include "chform/form/stabilizer_ch_form.hpp"
#include "panic.hpp"

namespace vostrel::chform {

std::expected<void, Error> StabilizerCHForm::resolve_superposition(const BitVector& t, const BitVector& u,
                                                                   std::uint8_t delta) {
    if (t.size() != num_qubits || u.size() != num_qubits)
        panic("resolve_superposition: basis vectors must have one entry per qubit");
    ScratchWords scratch(2 * vec_s.num_words());
    resolve_words(t.data(), u.data(), delta, scratch.data());
    return {};
}

void StabilizerCHForm::resolve_words(const Word* t, const Word* u, std::uint8_t delta, Word* scratch,
                                     const Word* rows) {
    const std::size_t nw = vec_s.num_words();
    Word* s = vec_s.data();
    auto set_s_from = [&](const Word* src) {
        if (src != s) words::copy(s, src, nw);
    };

    if (words::equal(t, u, nw)) {
        switch (delta) {
            case 0: set_s_from(t); return;
            case 2: set_s_from(t); phase_factor = (phase_factor + 1) & 7; return;
            case 6: set_s_from(t); phase_factor = (phase_factor + 7) & 7; return;
            case 4: panic("Inconsistent state: superposition with -1 coefficient.");
            default: unreachable();
        }
    }

    // The qubits where the branches differ, split by the Hadamard layer:
    // diff_plain (v = 0) and diff_hadamard (v = 1).
    Word* diff_plain = scratch;
    Word* diff_hadamard = diff_plain + nw;
    const Word* v = vec_v.data();
    for (std::size_t w = 0; w < nw; ++w) {
        const Word d = t[w] ^ u[w];
        diff_plain[w] = d & ~v[w];
        diff_hadamard[w] = d & v[w];
    }

    // Change basis so that the branches differ in the pivot q alone: CX from
    // q to the other plain qubits and CZ from q to the Hadamard ones, or, with
    // no plain qubit, CX from the other Hadamard qubits to q.  The right S of
    // the phases 2 and 6 joins the same pass over the rows.
    const bool with_s = delta == 2 || delta == 6;
    std::size_t q = words::find_first(diff_plain, nw);
    if (q != words::npos) {
        words::flip(diff_plain, q);
        right_fan_out(q, diff_plain, diff_hadamard, with_s, rows);
    } else {
        q = words::find_first(diff_hadamard, nw);
        words::flip(diff_hadamard, q);
        right_fan_in(q, diff_hadamard, with_s, rows);
    }

    // Keep the branch whose bit q is 0; the other is it with q flipped.
    const bool y = words::get(t, q);
    set_s_from(y ? u : t);

    const bool vq = vec_v.get(q);
    switch (delta) {
        case 0:
            vec_s.set(q, false);
            vec_v.flip(q);
            break;
        case 4:
            vec_s.set(q, true);
            vec_v.flip(q);
            if (y) phase_factor ^= 4;
            break;
        case 2:
            if (vq) {
                phase_factor = (phase_factor + 1) & 7;
                vec_s.set(q, !y);
            } else {
                vec_s.set(q, y);
                vec_v.set(q, true);
                if (y) phase_factor = (phase_factor + 2) & 7;
            }
            break;
        case 6:
            if (vq) {
                phase_factor = (phase_factor + 7) & 7;
                vec_s.set(q, y);
            } else {
                vec_s.set(q, !y);
                vec_v.set(q, true);
                if (y) phase_factor = (phase_factor + 6) & 7;
            }
            break;
        default: unreachable();
    }
}

}  // namespace vostrel::chform
