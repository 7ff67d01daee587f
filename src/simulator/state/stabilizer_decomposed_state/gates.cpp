// Clifford gates on a decomposed state: one engine update per term, in term
// order, stopping at the first term that refuses the gate.

#include <utility>

#include "panic.hpp"
#include "simulator/state/stabilizer_decomposed_state/stabilizer_decomposed_state.hpp"

namespace vostrel::simulator::state {

namespace {

using Kind = circuit::QuantumGate::Kind;

// Runs `op` on every term in order.  The engine checks indices before it
// changes a form, and all terms share the qubit count, so an index error
// arises at the first term and leaves the state unchanged.  Without terms
// every index is accepted.
template <typename Op>
std::expected<void, Error> for_each_term(std::vector<StabilizerCHForm>& terms, Op op) {
    for (StabilizerCHForm& form : terms) {
        if (auto done = op(form); !done) return std::unexpected(Error::chform(std::move(done.error())));
    }
    return {};
}

}  // namespace

std::expected<void, Error> StabilizerDecomposedState::apply_gate(const circuit::QuantumGate& gate) {
    const std::size_t a = gate.qubit(0);
    const std::size_t b = gate.qubit(1);
    switch (gate.kind()) {
        case Kind::H:
            return for_each_term(stabilizers, [a](StabilizerCHForm& f) { return f.apply_h(a); });
        case Kind::X:
            return for_each_term(stabilizers, [a](StabilizerCHForm& f) { return f.apply_x(a); });
        case Kind::Y:
            return for_each_term(stabilizers, [a](StabilizerCHForm& f) { return f.apply_y(a); });
        case Kind::Z:
            return for_each_term(stabilizers, [a](StabilizerCHForm& f) { return f.apply_z(a); });
        case Kind::S:
            return for_each_term(stabilizers, [a](StabilizerCHForm& f) { return f.apply_s(a); });
        case Kind::Sdg:
            return for_each_term(stabilizers, [a](StabilizerCHForm& f) { return f.apply_sdg(a); });
        case Kind::SqrtX:
            return for_each_term(stabilizers, [a](StabilizerCHForm& f) { return f.apply_sqrt_x(a); });
        case Kind::SqrtXdg:
            return for_each_term(stabilizers, [a](StabilizerCHForm& f) { return f.apply_sqrt_xdg(a); });
        case Kind::CX:
            return for_each_term(stabilizers, [a, b](StabilizerCHForm& f) { return f.apply_cx(a, b); });
        case Kind::CZ:
            return for_each_term(stabilizers, [a, b](StabilizerCHForm& f) { return f.apply_cz(a, b); });
        case Kind::Swap:
            return for_each_term(stabilizers, [a, b](StabilizerCHForm& f) { return f.apply_swap(a, b); });
        case Kind::T:
        case Kind::Tdg:
        case Kind::CCX:
            // T-type gates enter a state only through compilation; refused
            // before any term is looked at, whatever the indices.
            return std::unexpected(Error::non_clifford_gate_application(std::string(gate.name())));
    }
    unreachable("unknown gate kind");
}

std::expected<void, Error> StabilizerDecomposedState::apply_x(std::size_t qubit) {
    return for_each_term(stabilizers, [qubit](StabilizerCHForm& f) { return f.apply_x(qubit); });
}

}  // namespace vostrel::simulator::state
