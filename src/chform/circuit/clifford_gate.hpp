#pragma once
// The engine's Clifford gate: a kind and one or two qubit indices.  The kinds
// are numbered as the first eleven gates of the simulator's QuantumGate.

#include <cstddef>
#include <cstdint>

namespace vostrel::chform::circuit {

struct CliffordGate {
    enum class Kind : std::uint8_t { H, X, Y, Z, S, Sdg, SqrtX, SqrtXdg, CX, CZ, Swap };

    Kind kind;
    std::size_t q0;      // the qubit; control of CX; first qubit of CZ and Swap
    std::size_t q1 = 0;  // target of CX; second qubit of CZ and Swap; unused otherwise

    static constexpr CliffordGate H(std::size_t q) { return {Kind::H, q}; }
    static constexpr CliffordGate X(std::size_t q) { return {Kind::X, q}; }
    static constexpr CliffordGate Y(std::size_t q) { return {Kind::Y, q}; }
    static constexpr CliffordGate Z(std::size_t q) { return {Kind::Z, q}; }
    static constexpr CliffordGate S(std::size_t q) { return {Kind::S, q}; }
    static constexpr CliffordGate Sdg(std::size_t q) { return {Kind::Sdg, q}; }
    static constexpr CliffordGate SqrtX(std::size_t q) { return {Kind::SqrtX, q}; }
    static constexpr CliffordGate SqrtXdg(std::size_t q) { return {Kind::SqrtXdg, q}; }
    static constexpr CliffordGate CX(std::size_t control, std::size_t target) { return {Kind::CX, control, target}; }
    static constexpr CliffordGate CZ(std::size_t a, std::size_t b) { return {Kind::CZ, a, b}; }
    static constexpr CliffordGate Swap(std::size_t a, std::size_t b) { return {Kind::Swap, a, b}; }

    constexpr bool is_two_qubit() const { return kind >= Kind::CX; }
    bool operator==(const CliffordGate&) const = default;
};

}  // namespace vostrel::chform::circuit
