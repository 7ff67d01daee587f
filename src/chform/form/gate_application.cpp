// The public gate interface: every Clifford gate, and Pauli strings, as short
// compositions of the left multiplications.

#include "chform/form/detail.hpp"
#include "chform/form/row_ops.hpp"
#include "chform/form/stabilizer_ch_form.hpp"

namespace vostrel::chform {

using detail::check_pair;
using detail::check_qubit;

std::expected<void, Error> StabilizerCHForm::apply_z(std::size_t q) {
    if (auto ok = check_qubit(q, num_qubits); !ok) return ok;
    // Z = S S: the two row updates cancel and the phases add up to 4.
    gamma[q] ^= 4;
    return {};
}

// Y needs both parts of Y = i X Z: the Z step adds 4 to gamma[q], X goes through x_unchecked, and
// the factor i is kept in phase_factor.
std::expected<void, Error> StabilizerCHForm::apply_y(std::size_t q) {
    if (auto ok = check_qubit(q, num_qubits); !ok) return ok;
    // Y = i X Z
    gamma[q] ^= 4;
    x_unchecked(q);
    // phase_factor counts multiples of pi/4 mod 8, so adding 2 multiplies by e^(i*pi/2) = i; for
    // example 7 becomes (7 + 2) & 7 = 1.
    phase_factor = (phase_factor + 2) & 7;
    return {};
}

// The square roots of X take one scratch space for both their Hadamards, so
// that the second cannot fail for want of memory after the first.
std::expected<void, Error> StabilizerCHForm::apply_sqrt_x(std::size_t q) {
    // The scratch space is sized from num_qubits before the index is checked, so a bad index still
    // allocates first.
    ScratchWords scratch(scratch_words(num_qubits));
    return apply_sqrt_x(q, scratch.span());
}

std::expected<void, Error> StabilizerCHForm::apply_sqrt_x(std::size_t q, std::span<Word> scratch) {
    if (auto ok = check_qubit(q, num_qubits); !ok) return ok;
    // A short scratch space stops the program instead of returning an Error; the check comes after
    // the index check and before either Hadamard changes the form.
    detail::check_scratch(scratch, scratch_words(num_qubits));
    // sqrt(X) = H S H; the Hadamards share the one scratch space, which is free again between
    // calls.
    h_with(q, scratch.data());
    (void)left_multiply_s(q);
    h_with(q, scratch.data());
    return {};
}

std::expected<void, Error> StabilizerCHForm::apply_sqrt_xdg(std::size_t q) {
    ScratchWords scratch(scratch_words(num_qubits));
    return apply_sqrt_xdg(q, scratch.span());
}

std::expected<void, Error> StabilizerCHForm::apply_sqrt_xdg(std::size_t q, std::span<Word> scratch) {
    if (auto ok = check_qubit(q, num_qubits); !ok) return ok;
    detail::check_scratch(scratch, scratch_words(num_qubits));
    h_with(q, scratch.data());
    // The inverse uses Sdg between the same two Hadamards.
    sdg_unchecked(q);
    h_with(q, scratch.data());
    return {};
}

std::expected<void, Error> StabilizerCHForm::apply_swap(std::size_t a, std::size_t b) {
    if (auto ok = check_pair(a, b, num_qubits); !ok) return ok;
    swap_unchecked(a, b);
    return {};
}

// Single-qubit kinds read only q0 and ignore q1; each callee checks its own indices and its Error
// is returned unchanged.
std::expected<void, Error> StabilizerCHForm::apply_gate(const circuit::CliffordGate& gate) {
    using Kind = circuit::CliffordGate::Kind;
    switch (gate.kind) {
        case Kind::H: return left_multiply_h(gate.q0);
        case Kind::X: return left_multiply_x(gate.q0);
        case Kind::Y: return apply_y(gate.q0);
        case Kind::Z: return apply_z(gate.q0);
        case Kind::S: return left_multiply_s(gate.q0);
        case Kind::Sdg: return left_multiply_sdg(gate.q0);
        case Kind::SqrtX: return apply_sqrt_x(gate.q0);
        case Kind::SqrtXdg: return apply_sqrt_xdg(gate.q0);
        case Kind::CX: return left_multiply_cx(gate.q0, gate.q1);
        case Kind::CZ: return left_multiply_cz(gate.q0, gate.q1);
        case Kind::Swap: return apply_swap(gate.q0, gate.q1);
    }
    // Reached only for a kind value outside the listed enumerators, which then changes nothing and
    // reports success.
    return {};
}

std::expected<void, Error> StabilizerCHForm::apply_pauli(const pauli::PauliString& pauli) {
    auto apply_factor = [this](std::size_t q, pauli::Pauli op) -> std::expected<void, Error> {
        switch (op) {
            case pauli::Pauli::I: return {};
            case pauli::Pauli::X: return left_multiply_x(q);
            case pauli::Pauli::Y: return apply_y(q);
            case pauli::Pauli::Z: return apply_z(q);
        }
        return {};
    };
    // A dense string takes each code's position as its qubit, so more codes than qubits fails at
    // the first index past the end; factors before a failing one stay applied.
    if (const auto* dense = pauli.dense()) {
        for (std::size_t q = 0; q < dense->codes.size(); ++q)
            if (auto ok = apply_factor(q, dense->codes[q]); !ok) return ok;
    } else if (const auto* sparse = pauli.sparse()) {
        for (const auto& term : sparse->terms)
            if (auto ok = apply_factor(term.qubit, term.op); !ok) return ok;
    }
    // A string that is neither dense nor sparse leaves the form unchanged.
    return {};
}

}  // namespace vostrel::chform
