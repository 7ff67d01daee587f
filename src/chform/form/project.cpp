// Projection of one qubit onto a computational-basis outcome.

#include "chform/form/detail.hpp"
#include "chform/form/stabilizer_ch_form.hpp"

namespace vostrel::chform {

std::expected<bool, Error> StabilizerCHForm::project(std::size_t q, bool outcome) {
    ScratchWords scratch(scratch_words(num_qubits));
    return project(q, outcome, scratch.span());
}

std::expected<bool, Error> StabilizerCHForm::project(std::size_t q, bool outcome, std::span<Word> scratch) {
    auto state = get_qubit_state(q);
    if (!state) return std::unexpected(std::move(state.error()));
    if (state->determined) {
        if (state->bit == outcome) return true;
        return std::unexpected(Error::impossible_projection(q, outcome));
    }
    // (I + (-1)^outcome Z_q) / 2 maps U_H|s> to (|s> + (-1)^(outcome + alpha)|u>) / 2,
    // where u flips s at the Hadamard qubits of row q of G and alpha is the
    // sign of the diagonal part of Z(G[q]) on |s>.
    const std::size_t nw = vec_s.num_words();
    detail::check_scratch(scratch, scratch_words(num_qubits));
    Word* t = scratch.data();
    Word* u = t + nw;
    const Word* g = mat_g.row(q);
    const Word* v = vec_v.data();
    const Word* s = vec_s.data();
    Word alpha = 0;
    for (std::size_t w = 0; w < nw; ++w) {
        t[w] = s[w];
        u[w] = s[w] ^ (g[w] & v[w]);
        alpha ^= g[w] & ~v[w] & s[w];
    }
    const std::uint8_t delta = (outcome != words::parity(alpha)) ? 4 : 0;
    resolve_words(t, u, delta, u + nw);
    return false;
}

}  // namespace vostrel::chform
