// Left multiplication by H, S, Sdg, X, CX and CZ: |psi> <- g |psi>.  Every
// update reads and XORs whole rows of G, F and M, a word at a time.

#include "chform/form/detail.hpp"
#include "chform/form/row_ops.hpp"
#include "chform/form/stabilizer_ch_form.hpp"

namespace vostrel::chform {

using detail::check_pair;
using detail::check_qubit;

std::expected<void, Error> StabilizerCHForm::left_multiply_s(std::size_t q) {
    if (auto ok = check_qubit(q, num_qubits); !ok) return ok;
    mat_m.xor_row_from(mat_g, q);
    gamma[q] = (gamma[q] + 6) & 7;
    return {};
}

std::expected<void, Error> StabilizerCHForm::left_multiply_sdg(std::size_t q) {
    if (auto ok = check_qubit(q, num_qubits); !ok) return ok;
    sdg_unchecked(q);
    return {};
}

std::expected<void, Error> StabilizerCHForm::left_multiply_x(std::size_t q) {
    if (auto ok = check_qubit(q, num_qubits); !ok) return ok;
    x_unchecked(q);
    return {};
}

std::expected<void, Error> StabilizerCHForm::left_multiply_cx(std::size_t control, std::size_t target) {
    if (auto ok = check_pair(control, target, num_qubits); !ok) return ok;
    cx_unchecked(control, target);
    return {};
}

std::expected<void, Error> StabilizerCHForm::left_multiply_cz(std::size_t a, std::size_t b) {
    if (auto ok = check_pair(a, b, num_qubits); !ok) return ok;
    cz_unchecked(a, b);
    return {};
}

std::expected<void, Error> StabilizerCHForm::left_multiply_h(std::size_t q) {
    if (auto ok = check_qubit(q, num_qubits); !ok) return ok;
    h_unchecked(q);
    return {};
}

std::expected<void, Error> StabilizerCHForm::apply_h(std::size_t q, std::span<Word> scratch) {
    if (auto ok = check_qubit(q, num_qubits); !ok) return ok;
    detail::check_scratch(scratch, scratch_words(num_qubits));
    h_with(q, scratch.data());
    return {};
}

void StabilizerCHForm::h_unchecked(std::size_t q, const Word* rows) {
    ScratchWords scratch(scratch_words(num_qubits));
    h_with(q, scratch.data(), rows);
}

void StabilizerCHForm::h_with(std::size_t q, Word* scratch, const Word* rows) {
    // H_q U_C U_H |s> = U_C (Z(G[q]) + e^(i*pi*gamma[q]/4) X(F[q]) Z(M[q])) U_H |s> / sqrt(2):
    // two basis states t and u of the Hadamard frame with a relative phase.
    const std::size_t nw = vec_s.num_words();
    Word* t = scratch;
    Word* u = t + nw;
    const Word* g = mat_g.row(q);
    const Word* f = mat_f.row(q);
    const Word* m = mat_m.row(q);
    const Word* v = vec_v.data();
    const Word* s = vec_s.data();
    Word alpha = 0;
    Word beta = 0;
    for (std::size_t w = 0; w < nw; ++w) {
        t[w] = s[w] ^ (g[w] & v[w]);
        u[w] = s[w] ^ (f[w] & ~v[w]) ^ (m[w] & v[w]);
        alpha ^= g[w] & ~v[w] & s[w];
        beta ^= detail::x_sign_bits(f[w], m[w], v[w], s[w]);
    }
    bool a = words::parity(alpha);
    std::uint8_t delta = (a != words::parity(beta)) ? (gamma[q] ^ 4) : gamma[q];
    if (a) phase_factor ^= 4;
    resolve_words(t, u, delta, u + nw, rows);
}

}  // namespace vostrel::chform
