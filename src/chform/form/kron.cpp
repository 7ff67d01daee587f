// Tensor product of two CH forms: block-diagonal tableaux, joined vectors,
// combined phases.

#include "chform/form/detail.hpp"
#include "chform/form/stabilizer_ch_form.hpp"

namespace vostrel::chform {

std::expected<StabilizerCHForm, Error> StabilizerCHForm::kron(const StabilizerCHForm& other) const {
    const std::size_t k = num_qubits;
    // create refuses a total of zero qubits and stops when the memory cannot hold the form.
    auto result = create(k + other.num_qubits);
    if (!result) return result;
    StabilizerCHForm& out = *result;
    // Clearing first matters because or_block only ORs bits in; this form's block goes at offset 0
    // and the other's at offset k, which gives block-diagonal G, F and M.
    auto join = [k](BitMatrix& target, const BitMatrix& first, const BitMatrix& second) {
        target.clear();
        target.or_block(first, 0);
        target.or_block(second, k);
    };
    join(out.mat_g, mat_g, other.mat_g);
    join(out.mat_f, mat_f, other.mat_f);
    join(out.mat_m, mat_m, other.mat_m);
    std::copy(gamma.begin(), gamma.end(), out.gamma.begin());
    std::copy(other.gamma.begin(), other.gamma.end(), out.gamma.begin() + static_cast<std::ptrdiff_t>(k));
    out.vec_v = vec_v.concat(other.vec_v);
    out.vec_s = vec_s.concat(other.vec_s);
    // set_omega stops the program if the product's squared modulus is off 1 by more than 1e-8.
    out.set_omega(detail::mul(omega, other.omega));
    // Phases in pi/4 steps add mod 8, e.g. 5 + 6 = 11 gives 3.
    out.phase_factor = (phase_factor + other.phase_factor) & 7;
    return result;
}

}  // namespace vostrel::chform
