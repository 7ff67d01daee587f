/*
 * Looks up each gate kind in the kKinds table to get its display name, OpenQASM name and index
 * count, and builds the text forms and the index shift on top of that. Every per-kind lookup goes
 * through info, so the table's rows must stay in the order of the Kind enum. Conversion to and
 * from the engine's CliffordGate reinterprets the kind's numeric value. That works only because
 * the first eleven kinds share the engine's numbering, and to_clifford_gate refuses the rest
 * first.
 */
#include "simulator/circuit/gates.hpp"

#include <utility>

namespace vostrel::simulator::circuit {
namespace {

struct KindInfo {
    std::string_view name;       // variant and display name
    std::string_view qasm_name;  // OpenQASM 2.0 gate name
    std::size_t arity;
};

// Indexed by QuantumGate::Kind.
constexpr KindInfo kKinds[] = {
    {"H", "h", 1},          {"X", "x", 1},     {"Y", "y", 1},    {"Z", "z", 1},   {"S", "s", 1},
    {"Sdg", "sdg", 1},      {"SqrtX", "sx", 1}, {"SqrtXdg", "sxdg", 1},
    {"CX", "cx", 2},        {"CZ", "cz", 2},   {"Swap", "swap", 2},
    {"T", "t", 1},          {"Tdg", "tdg", 1},
    {"CCX", "ccx", 3},
};

// The enum's underlying value is the row index. For example, Kind::CX has value 8 and selects
// {"CX", "cx", 2}.
const KindInfo& info(QuantumGate::Kind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

}  // namespace

std::size_t QuantumGate::arity() const { return info(kind_).arity; }

// Only the first arity() slots are meaningful. The unused slots hold the constructor's default of
// 0.
std::vector<std::size_t> QuantumGate::qubits() const { return {q_.begin(), q_.begin() + arity()}; }

std::string_view QuantumGate::kind_name(Kind kind) { return info(kind).name; }

std::string QuantumGate::to_string() const {
    std::string out(name());
    out += '(';
    // Indices are separated by ", " with none before the first one, giving "CCX(0, 1, 2)" for a
    // three-index gate.
    for (std::size_t i = 0; i < arity(); ++i) {
        if (i) out += ", ";
        out += std::to_string(q_[i]);
    }
    out += ')';
    return out;
}

std::string QuantumGate::to_qasm_str(std::string_view reg_name) const {
    std::string out(info(kind_).qasm_name);
    out += ' ';
    for (std::size_t i = 0; i < arity(); ++i) {
        if (i) out += ", ";
        out += reg_name;
        out += '[';
        out += std::to_string(q_[i]);
        out += ']';
    }
    out += ';';
    return out;
}

std::expected<chform::circuit::CliffordGate, Error> QuantumGate::to_clifford_gate() const {
    using CG = chform::circuit::CliffordGate;
    if (!is_clifford()) return std::unexpected(Error::gate_not_clifford(std::string(name())));
    // The first eleven kinds are numbered as the engine's gate kinds.
    const auto kind = static_cast<CG::Kind>(static_cast<std::uint8_t>(kind_));
    // CCX is refused above, so only arity 1 or 2 reaches this line. A single-qubit gate passes 0
    // as the engine's second index.
    return CG{kind, q_[0], arity() == 2 ? q_[1] : 0};
}

QuantumGate QuantumGate::from_clifford_gate(const chform::circuit::CliffordGate& gate) {
    const auto kind = static_cast<Kind>(static_cast<std::uint8_t>(gate.kind));
    // Single-qubit engine gates leave the second and third slots at 0. The result therefore
    // compares equal under operator== to the same gate built with the factory, e.g. H(3).
    if (gate.is_two_qubit()) return {kind, gate.q0, gate.q1};
    return {kind, gate.q0};
}

QuantumGate QuantumGate::shifted(std::size_t offset) const {
    QuantumGate gate = *this;
    // Only the used slots are shifted, so unused slots stay 0 and operator== still matches gates
    // built directly.
    for (std::size_t i = 0; i < arity(); ++i) gate.q_[i] += offset;
    return gate;
}

}  // namespace vostrel::simulator::circuit
