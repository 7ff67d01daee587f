// Whether a Z measurement of a qubit has a certain outcome.

#include "chform/form/detail.hpp"
#include "chform/form/stabilizer_ch_form.hpp"

namespace vostrel::chform {

std::expected<QubitState, Error> StabilizerCHForm::get_qubit_state(std::size_t q) const {
    if (auto ok = detail::check_qubit(q, num_qubits); !ok) return std::unexpected(std::move(ok.error()));
    // U_C^-1 Z_q U_C = Z(G[q]): an X part after the Hadamard layer means both
    // outcomes are possible; otherwise |s> is its eigenstate with the sign
    // (-1)^parity(G[q] & s).
    const Word* g = mat_g.row(q);
    const std::size_t nw = vec_s.num_words();
    if (words::and_any(g, vec_v.data(), nw)) return QubitState{false, false};
    return QubitState{true, words::and_parity(g, vec_s.data(), nw)};
}

}  // namespace vostrel::chform
