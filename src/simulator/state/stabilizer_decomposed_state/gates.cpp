// Clifford gates on a decomposed state: one engine update per term, in term
// order, stopping at the first term that refuses the gate.  The gates that
// need the engine's scratch space have it before the first term changes, so
// no term loop allocates.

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

// for_each_term with op(form, scratch): the caller's scratch space, or when
// it has none, space taken here before the first term changes.
template <typename Op>
std::expected<void, Error> for_each_term(StabilizerDecomposedState& state, std::span<chform::Word> scratch, Op op) {
    if (!scratch.empty())
        return for_each_term(state.stabilizers, [&](StabilizerCHForm& f) { return op(f, scratch); });
    chform::ScratchWords own = state.term_scratch();
    return for_each_term(state.stabilizers, [&](StabilizerCHForm& f) { return op(f, own.span()); });
}

}  // namespace

std::expected<void, Error> StabilizerDecomposedState::apply_gate(const circuit::QuantumGate& gate,
                                                                 std::span<chform::Word> scratch) {
    const std::size_t a = gate.qubit(0);
    const std::size_t b = gate.qubit(1);
    using Scratch = std::span<chform::Word>;
    switch (gate.kind()) {
        case Kind::H:
            return for_each_term(*this, scratch, [a](StabilizerCHForm& f, Scratch s) { return f.apply_h(a, s); });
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
            return for_each_term(*this, scratch, [a](StabilizerCHForm& f, Scratch s) { return f.apply_sqrt_x(a, s); });
        case Kind::SqrtXdg:
            return for_each_term(*this, scratch,
                                 [a](StabilizerCHForm& f, Scratch s) { return f.apply_sqrt_xdg(a, s); });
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
