// The circuit compiler: T gadgets on ancillas, the magic state, post-selection.

#include "simulator/state/compiler/compiler.hpp"


#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "chform/circuit/clifford_circuit.hpp"
#include "chform/form/stabilizer_ch_form.hpp"
#include "memory.hpp"
#include "panic.hpp"
#include "simulator/state/magic_states/cat_state.hpp"
#include "simulator/state/magic_states/t_state.hpp"

namespace vostrel::simulator::state::compiler {

namespace {

using chform::StabilizerCHForm;
using chform::circuit::CliffordGate;
using circuit::QuantumGate;

std::unexpected<CompileError> engine_error(chform::Error error) {
    return std::unexpected(CompileError::chform(std::move(error)));
}

// Stops before any allocation when the forms of the compilation cannot be
// held in the memory still available.  Without T-type gates that is one form
// of n qubits; with t of them the magic state (2 r(t) forms of t qubits), as
// many result terms of n qubits, the all-zero data form and one working form
// of n + t qubits.
void ensure_fits_in_memory(std::size_t n, std::size_t t) {
    auto bytes = &StabilizerCHForm::storage_bytes;
    const double terms = t == 0 ? 1.0 : 2.0 * magic_states::cat_state_rank(t);
    const double needed = t == 0 ? bytes(n) : terms * (bytes(t) + bytes(n)) + bytes(n) + bytes(n + t);
    memory::ensure_fits(needed, [&] {
        char terms_text[32];
        std::snprintf(terms_text, sizeof terms_text, "%.6g", terms);
        return "Cannot compile a circuit of " + std::to_string(n) + " qubits with " + std::to_string(t) +
               " T-type gates (" + terms_text + " terms, CH forms of up to " + std::to_string(n + t) + " qubits)";
    });
}

// The engine's index checks of one circuit gate, run before any form is
// built.  Indices from n + t up are out of range for the working forms; those
// from n to n + t - 1 would silently act on an ancilla and are refused against
// the data qubits.  One index, or two: first, second, then equality.
std::expected<void, chform::Error> check_index(std::size_t q, std::size_t n, std::size_t total) {
    if (q >= total) return std::unexpected(chform::Error::qubit_index_out_of_bounds(q, total));
    if (q >= n) return std::unexpected(chform::Error::qubit_index_out_of_bounds(q, n));
    return {};
}

std::expected<void, chform::Error> check_gate(const QuantumGate& gate, std::size_t n, std::size_t total) {
    if (auto first = check_index(gate.qubit(0), n, total); !first) return first;
    if (gate.arity() < 2) return {};
    if (auto second = check_index(gate.qubit(1), n, total); !second) return second;
    if (gate.qubit(0) == gate.qubit(1)) return std::unexpected(chform::Error::duplicate_qubit_indices(gate.qubit(0)));
    return {};
}

}  // namespace

std::expected<StabilizerDecomposedState, CompileError> StabDecompCompiler::compile(
    const circuit::QuantumCircuit& circuit) const {
    const std::size_t n = circuit.num_qubits;

    // 1. The engine gate list, with the T gadgets; a CCX anywhere stops here.
    std::vector<CliffordGate> engine_gates;
    engine_gates.reserve(circuit.gates.size());
    std::size_t t = 0;
    for (const QuantumGate& gate : circuit.gates) {
        switch (gate.kind()) {
            case QuantumGate::Kind::T:
                engine_gates.push_back(CliffordGate::CX(gate.qubit(0), n + t));
                ++t;
                break;
            case QuantumGate::Kind::Tdg:
                engine_gates.push_back(CliffordGate::CX(gate.qubit(0), n + t));
                engine_gates.push_back(CliffordGate::Sdg(gate.qubit(0)));
                ++t;
                break;
            case QuantumGate::Kind::CCX:
                return std::unexpected(CompileError::gate_not_supported("CCX"));
            default: {
                auto converted = gate.to_clifford_gate();
                if (!converted)
                    panic("Failed to convert a Clifford gate to the engine's gate: " + converted.error().debug());
                engine_gates.push_back(*converted);
            }
        }
    }

    // 2. The engine's checks, in the order the engine would meet them: the
    // qubit count when the first form is made, then each gate's indices.
    if (n == 0) return engine_error(chform::Error::invalid_num_qubits(0));
    ensure_fits_in_memory(n, t);
    for (const QuantumGate& gate : circuit.gates)
        if (auto checked = check_gate(gate, n, n + t); !checked) return engine_error(std::move(checked.error()));

    StabilizerDecomposedState result;
    result.num_qubits = n;
    result.global_factor = Complex(1.0, 0.0);

    // 3. Clifford-only circuits: one form, coefficient 1.
    if (t == 0) {
        auto form = StabilizerCHForm::from_clifford_circuit(
            chform::circuit::CliffordCircuit{.gates = std::move(engine_gates), .num_qubits = n});
        if (!form) return engine_error(std::move(form.error()));
        result.stabilizers.push_back(std::move(*form));
        result.coefficients.push_back(Scalar::one());
        return result;
    }

    // 4. The magic state on the t ancillas, then every term through the gates.
    auto magic = magic_states::construct_t_state(t);
    if (!magic) panic("Failed to construct the T-type magic state: " + magic.error().debug());

    auto data = StabilizerCHForm::create(n);
    if (!data) return engine_error(std::move(data.error()));

    const std::size_t terms = magic->num_pairs();
    result.stabilizers.reserve(terms);
    result.coefficients.reserve(terms);
    for (std::size_t j = 0; j < terms; ++j) {
        auto joined = data->kron(magic->stabilizers[j]);
        if (!joined) return engine_error(std::move(joined.error()));
        StabilizerCHForm& psi = *joined;
        for (const CliffordGate& gate : engine_gates)
            if (auto applied = psi.apply_gate(gate); !applied) return engine_error(std::move(applied.error()));

        // Post-select the ancillas on 0, the last first.  d counts the
        // projections whose outcome was certain (norm kept); an ancilla
        // certainly 1 means the term contributes nothing.
        std::int64_t certain = 0;
        bool impossible = false;
        for (std::size_t l = n + t; l-- > n;) {
            auto projected = psi.project(l, false);
            if (!projected) {
                impossible = true;
                break;
            }
            if (*projected) ++certain;
        }
        if (impossible) continue;

        for (std::size_t l = n + t; l-- > n;) {
            auto removed = psi.discard(l);
            if (!removed) panic("Failed to remove a post-selected ancilla: " + removed.error().debug());
        }
        result.stabilizers.push_back(std::move(psi));
        // 2^(t/2) undoes the post-selections; each superposed ancilla's
        // projection took a further 2^(-1/2): together 2^(d/2).
        result.coefficients.push_back(magic->coefficients[j].times_sqrt2_power(certain));
    }
    return result;
}

}  // namespace vostrel::simulator::state::compiler
