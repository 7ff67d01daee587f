// Tensor product of two decompositions: every term of the receiver with every
// term of the argument, receiver's qubits first.

#include "simulator/state/stabilizer_decomposed_state/stabilizer_decomposed_state.hpp"

namespace vostrel::simulator::state {

std::expected<StabilizerDecomposedState, Error> StabilizerDecomposedState::kron(
    const StabilizerDecomposedState& other) const {
    const std::size_t r1 = num_pairs();
    const std::size_t r2 = other.num_pairs();
    StabilizerDecomposedState result;
    result.stabilizers.reserve(r1 * r2);
    result.coefficients.reserve(r1 * r2);
    // Term i * r2 + j is this state's term i with the other's term j.
    for (std::size_t i = 0; i < r1; ++i) {
        for (std::size_t j = 0; j < r2; ++j) {
            auto form = stabilizers[i].kron(other.stabilizers[j]);
            if (!form) return std::unexpected(Error::chform(std::move(form.error())));
            result.stabilizers.push_back(std::move(*form));
            result.coefficients.push_back(coefficients[i] * other.coefficients[j]);
        }
    }
    result.num_qubits = num_qubits + other.num_qubits;
    result.global_factor = Complex(1.0, 0.0);
    return result;
}

}  // namespace vostrel::simulator::state
