#pragma once
// The circuit compiler: a circuit of Clifford, T and T-dagger gates becomes the
// stabilizer decomposition of the state it prepares from |0...0>.
//
// Each T-type gate becomes a gadget on an extra qubit (ancilla n + i for the
// i-th one) prepared in the T-type magic state: CX from the data qubit onto the
// ancilla (then Sdg on the data qubit for T-dagger), and a post-selection of
// the ancilla on 0.  Every term of the magic state runs through the one engine
// gate list; the ancillas are post-selected and removed term by term, the norm
// factors folded into the exact coefficients.

#include <cstddef>
#include <expected>

#include "simulator/circuit/circuit.hpp"
#include "simulator/error.hpp"
#include "simulator/state/stabilizer_decomposed_state/stabilizer_decomposed_state.hpp"

namespace vostrel::simulator::state::compiler {

// An upper bound of the memory that compile() holds at once, allocator
// overheads included, for a circuit of n qubits with t T-type gates that
// becomes `engine_gates` engine gates (one per gate, two per T-dagger).
// compile() refuses a circuit whose bound exceeds the memory available.
double compile_peak_bytes(std::size_t n, std::size_t t, std::size_t engine_gates);

class CircuitCompiler {
public:
    virtual ~CircuitCompiler() = default;
    virtual std::expected<StabilizerDecomposedState, CompileError> compile(
        const circuit::QuantumCircuit& circuit) const = 0;
};

class StabDecompCompiler final : public CircuitCompiler {
public:
    // GateNotSupported("CCX") for a CCX anywhere; otherwise the first engine
    // error in gate order, as ChForm.  A data-qubit index q is refused with
    // QubitIndexOutOfBounds(q, n) when n <= q < n + t (it would reach an
    // ancilla) and with (q, n + t) above that.
    std::expected<StabilizerDecomposedState, CompileError> compile(
        const circuit::QuantumCircuit& circuit) const override;
};

}  // namespace vostrel::simulator::state::compiler
