// The dense state vector: every term expanded into one running sum, at most
// 28 qubits (2^28 amplitudes of 16 bytes, 4 GiB).

#include <cstdint>
#include <string>

#include "memory.hpp"
#include "panic.hpp"
#include "simulator/state/stabilizer_decomposed_state/stabilizer_decomposed_state.hpp"

namespace vostrel::simulator::state {

namespace {

constexpr std::size_t kMaxStatevectorQubits = 28;

// Stops before allocating an array the machine cannot hold, instead of
// letting the kernel kill the process.
void ensure_memory_for(std::size_t num_qubits) {
    const std::uint64_t needed = (std::uint64_t{1} << num_qubits) * sizeof(Complex);
    if (!memory::fits(double(needed))) {
        const std::uint64_t available = memory::available_bytes();
        panic("Not enough memory for the state vector of " + std::to_string(num_qubits) + " qubits: " +
              std::to_string(needed) + " bytes needed, " + std::to_string(available) + " bytes available.");
    }
}

}  // namespace

std::expected<std::vector<Complex>, Error> StabilizerDecomposedState::to_statevector() const {
    if (num_qubits > kMaxStatevectorQubits) return std::unexpected(Error::statevector_too_large(num_qubits));
    ensure_memory_for(num_qubits);

    // Each term adds coefficient * amplitude into the running sum directly,
    // with the same values as expanding the term and adding it.
    std::vector<Complex> acc(std::size_t{1} << num_qubits, Complex{0.0, 0.0});
    const std::size_t r = num_pairs();
    for (std::size_t i = 0; i < r; ++i) stabilizers[i].accumulate_statevector(acc.data(), coefficients[i].to_complex());

    // Times global_factor, as a full complex product.
    const double gr = global_factor.real();
    const double gi = global_factor.imag();
    for (Complex& a : acc) a = Complex(a.real() * gr - a.imag() * gi, a.real() * gi + a.imag() * gr);
    return acc;
}

}  // namespace vostrel::simulator::state
