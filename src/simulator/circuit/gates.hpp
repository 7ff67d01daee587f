#pragma once
// The simulator's gate: one of 14 kinds with its qubit indices.  The first
// eleven kinds are the Clifford gates, numbered as the engine's CliffordGate.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "chform/circuit/clifford_gate.hpp"
#include "simulator/error.hpp"

namespace vostrel::simulator::circuit {

class QuantumGate {
public:
    enum class Kind : std::uint8_t { H, X, Y, Z, S, Sdg, SqrtX, SqrtXdg, CX, CZ, Swap, T, Tdg, CCX };

    static QuantumGate H(std::size_t target) { return {Kind::H, target}; }
    static QuantumGate X(std::size_t target) { return {Kind::X, target}; }
    static QuantumGate Y(std::size_t target) { return {Kind::Y, target}; }
    static QuantumGate Z(std::size_t target) { return {Kind::Z, target}; }
    static QuantumGate S(std::size_t target) { return {Kind::S, target}; }
    static QuantumGate Sdg(std::size_t target) { return {Kind::Sdg, target}; }
    static QuantumGate SqrtX(std::size_t target) { return {Kind::SqrtX, target}; }
    static QuantumGate SqrtXdg(std::size_t target) { return {Kind::SqrtXdg, target}; }
    static QuantumGate CX(std::size_t control, std::size_t target) { return {Kind::CX, control, target}; }
    static QuantumGate CZ(std::size_t qarg1, std::size_t qarg2) { return {Kind::CZ, qarg1, qarg2}; }
    static QuantumGate Swap(std::size_t qarg1, std::size_t qarg2) { return {Kind::Swap, qarg1, qarg2}; }
    static QuantumGate T(std::size_t target) { return {Kind::T, target}; }
    static QuantumGate Tdg(std::size_t target) { return {Kind::Tdg, target}; }
    static QuantumGate CCX(std::size_t control1, std::size_t control2, std::size_t target) {
        return {Kind::CCX, control1, control2, target};
    }

    Kind kind() const { return kind_; }
    // Number of indices: 1, 2 or 3.
    std::size_t arity() const;
    // The indices in field order.
    std::vector<std::size_t> qubits() const;
    std::size_t qubit(std::size_t i) const { return q_[i]; }

    bool is_clifford() const { return kind_ < Kind::T; }
    bool is_t_type() const { return kind_ == Kind::T || kind_ == Kind::Tdg; }

    // The kind's name, as in the display form: "H", "SqrtXdg", "Swap", "CCX", ...
    static std::string_view kind_name(Kind kind);
    std::string_view name() const { return kind_name(kind_); }
    // "CX(0, 1)".
    std::string to_string() const;
    // "cx q[0], q[1];" for register name q.
    std::string to_qasm_str(std::string_view reg_name) const;
    // The engine gate of the same kind; GateNotClifford for T, Tdg and CCX.
    std::expected<chform::circuit::CliffordGate, Error> to_clifford_gate() const;

    // The gate of the same kind as an engine gate, with the same indices.
    static QuantumGate from_clifford_gate(const chform::circuit::CliffordGate& gate);

    // A copy with every index raised by `offset` (plain wrapping addition).
    QuantumGate shifted(std::size_t offset) const;

    bool operator==(const QuantumGate&) const = default;

private:
    QuantumGate(Kind kind, std::size_t a, std::size_t b = 0, std::size_t c = 0) : kind_(kind), q_{a, b, c} {}
    Kind kind_;
    std::array<std::size_t, 3> q_;
};

}  // namespace vostrel::simulator::circuit
