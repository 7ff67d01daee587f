// The circuit compiler: T gadgets on ancillas, the magic state, post-selection.

#include "simulator/state/compiler/compiler.hpp"

#include <algorithm>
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

// Qubits of the working forms, data and ancillas: a sum that may exceed a
// machine word.
unsigned __int128 total(std::size_t n, std::size_t t) { return static_cast<unsigned __int128>(n) + t; }

// Stops before the forms are built when the compilation's peak (see
// compile_peak_bytes) cannot be held in the memory still available.
void ensure_fits_in_memory(std::size_t n, std::size_t t, std::size_t engine_gates) {
    const double terms = t == 0 ? 1.0 : 2.0 * magic_states::cat_state_rank(t);
    memory::ensure_fits(compile_peak_bytes(n, t, engine_gates), [&] {
        char terms_text[32];
        std::snprintf(terms_text, sizeof terms_text, "%.6g", terms);
        return "Cannot compile a circuit of " + std::to_string(n) + " qubits with " + std::to_string(t) +
               " T-type gates (" + terms_text + " terms, CH forms of up to " + chform::wide_decimal(total(n, t)) +
               " qubits)";
    });
}

// The engine's index checks of one circuit gate, run before any form is
// built: every index below n, two indices distinct.
bool indices_accepted(const QuantumGate& gate, std::size_t n) {
    if (gate.qubit(0) >= n) return false;
    return gate.arity() < 2 || (gate.qubit(1) < n && gate.qubit(1) != gate.qubit(0));
}

// The engine's error for a gate that indices_accepted refuses, with t T-type
// gates in the circuit.  Indices from n + t up are out of range for the
// working forms; those from n to n + t - 1 would silently act on an ancilla
// and are refused against the data qubits.  One index, or two: first,
// second, then equality.
chform::Error index_error(const QuantumGate& gate, std::size_t n, std::size_t t) {
    auto out_of_range = [&](std::size_t q) {
        // q - n >= t is q >= n + t without the sum, which may pass a machine
        // word; where it holds, n + t <= q fits one.
        return chform::Error::qubit_index_out_of_bounds(q, q - n >= t ? n + t : n);
    };
    if (gate.qubit(0) >= n) return out_of_range(gate.qubit(0));
    if (gate.qubit(1) >= n) return out_of_range(gate.qubit(1));
    return chform::Error::duplicate_qubit_indices(gate.qubit(0));
}

// ---------------------------------------------------------------- memory model
//
// Sizes in doubles: the counts involved outgrow every integer type.

// What the allocator takes for a request of `bytes`: glibc's chunk of the
// request plus its 8-byte header, rounded up to 16 bytes and at least 32;
// from 128 KiB up (where large chunks may be mapped on their own) the request
// plus a 16-byte header rounded up to whole pages.
double chunk_bytes(double bytes) {
    if (bytes <= 0.0) return 0.0;
    if (bytes < 131072.0) return std::max(32.0, std::ceil((bytes + 8.0) / 16.0) * 16.0);
    return std::ceil((bytes + 16.0) / 4096.0) * 4096.0;
}

// The arrays of a form whose arrays were allocated for `capacity` qubits (a
// form keeps that storage when qubits are removed): three bit matrices, gamma,
// v and s.  The form's own fields live in the vector that holds it.
double form_arrays(double capacity) {
    const double words = std::ceil(capacity / 64.0);
    return 3.0 * chunk_bytes(capacity * words * 8.0) + chunk_bytes(capacity) + 2.0 * chunk_bytes(words * 8.0);
}

// A vector buffer with room for `count` elements of `size` bytes.
double buffer(double count, double size) { return chunk_bytes(count * size); }

constexpr double kForm = sizeof(StabilizerCHForm);
constexpr double kScalar = sizeof(Scalar);

// Scratch that one engine operation on a form of `qubits` qubits may take
// besides the form: a Hadamard's or a projection's four rows beyond 2048
// qubits, or the joined vectors of a tensor product.
double operation_scratch(double qubits) {
    const double words = std::ceil(qubits / 64.0);
    return chunk_bytes(4.0 * words * 8.0) + 2.0 * chunk_bytes(words * 8.0);
}

// The qubits the arrays of cat_k's terms were allocated for: cat_3 and cat_5
// are cat_4 and cat_6 less one qubit, cat_k for k >= 7 comes from forms of
// k + 2 qubits less two.
double cat_capacity(std::size_t k) {
    if (k >= 7) return double(k + 2);
    return double(k == 3 || k == 5 ? k + 1 : k);
}

// cat_k held as a decomposed state: its terms, their vector (built by
// push_back for k <= 6, so with room for up to 4) and the coefficients.
double cat_bytes(std::size_t k) {
    const double r = magic_states::cat_state_rank(k);
    const double room = k >= 7 ? r : 4.0;
    return r * form_arrays(cat_capacity(k)) + buffer(room, kForm) + buffer(room, kScalar);
}

// The peak of construct_t_state(t) (t >= 1): the largest step of the cat
// construction, where cat_(m-4), a fresh cat_6 and their joined product of
// forms of m + 2 qubits are held together; then the magic state, cat_t's
// terms followed by copies of them, with both vector buffers while the first
// grows (cat_t's buffer moves into the magic state before it grows).
double magic_state_peak(std::size_t t) {
    const std::size_t k0 = t <= 6 ? t : 3 + (t - 3) % 4;
    double peak = 2.0 * cat_bytes(6) + operation_scratch(6);  // the forms of cat_k0
    for (std::size_t m = k0 + 4; m <= t; m += 4) {
        const double joined = 3.0 * magic_states::cat_state_rank(m - 4);
        const double step = cat_bytes(m - 4) + cat_bytes(6) + buffer(joined, kForm) + buffer(joined, kScalar) +
                            joined * form_arrays(double(m + 2)) + operation_scratch(double(m + 2));
        peak = std::max(peak, step);
    }
    const double r = magic_states::cat_state_rank(t);
    const double magic = cat_bytes(t) + buffer(2.0 * r, kForm) + r * form_arrays(double(t)) +
                         buffer(2.0 * r, kScalar) + operation_scratch(double(t));
    return std::max(peak, magic);
}

}  // namespace

double compile_peak_bytes(std::size_t n, std::size_t t, std::size_t engine_gates) {
    const double gates = buffer(double(engine_gates), sizeof(CliffordGate));
    const double data = form_arrays(double(n));
    const double full = double(n) + double(t);
    if (t == 0) return gates + data + buffer(1.0, kForm) + buffer(1.0, kScalar) + operation_scratch(full);

    // The walk over the terms holds the magic state's vectors of 2 r(t)
    // terms, the all-zero data form and the result vectors reserved for every
    // term.  Each magic-state term is released once it has been joined with
    // the data form, and each result form is a copy of n qubits, so the forms
    // held (the copy being made included) are at most 2 r(t) of the larger of
    // the two kinds, besides the working form of n + t qubits and the scratch
    // of the operations on it.
    const double terms = 2.0 * magic_states::cat_state_rank(t);
    const double vectors = 2.0 * (buffer(terms, kForm) + buffer(terms, kScalar));
    const double term = std::max(form_arrays(cat_capacity(t)), form_arrays(double(n)));
    const double walk = vectors + data + terms * term + form_arrays(full) + operation_scratch(full);
    return gates + std::max(magic_state_peak(t), walk);
}

std::expected<StabilizerDecomposedState, CompileError> StabDecompCompiler::compile(
    const circuit::QuantumCircuit& circuit) const {
    const std::size_t n = circuit.num_qubits;

    // 1. One pass over the circuit: the T-type gates, the T-daggers among
    // them (each becomes two engine gates) and the first gate whose indices
    // the engine refuses; a CCX anywhere stops here.
    std::size_t t = 0;
    std::size_t gadget_sdg = 0;
    const QuantumGate* refused = nullptr;
    for (const QuantumGate& gate : circuit.gates) {
        switch (gate.kind()) {
            case QuantumGate::Kind::T:
                ++t;
                break;
            case QuantumGate::Kind::Tdg:
                ++t;
                ++gadget_sdg;
                break;
            case QuantumGate::Kind::CCX:
                return std::unexpected(CompileError::gate_not_supported("CCX"));
            default:
                break;
        }
        if (!refused && !indices_accepted(gate, n)) refused = &gate;
    }

    // 2. The engine's checks, in the order the engine would meet them: the
    // qubit count when the first form is made, then each gate's indices.
    // Only then the memory, before the engine gate list is made: a circuit
    // gets the error it would get if memory were unlimited.
    if (n == 0) return engine_error(chform::Error::invalid_num_qubits(0));
    if (refused) return engine_error(index_error(*refused, n, t));
    const std::size_t engine_gate_count = circuit.gates.size() + gadget_sdg;
    ensure_fits_in_memory(n, t, engine_gate_count);

    // 3. The engine gate list, with the T gadgets: ancilla n + i for the i-th.
    std::vector<CliffordGate> engine_gates;
    engine_gates.reserve(engine_gate_count);
    std::size_t ancilla = n;
    for (const QuantumGate& gate : circuit.gates) {
        switch (gate.kind()) {
            case QuantumGate::Kind::T:
                engine_gates.push_back(CliffordGate::CX(gate.qubit(0), ancilla++));
                break;
            case QuantumGate::Kind::Tdg:
                engine_gates.push_back(CliffordGate::CX(gate.qubit(0), ancilla++));
                engine_gates.push_back(CliffordGate::Sdg(gate.qubit(0)));
                break;
            default: {
                auto converted = gate.to_clifford_gate();
                if (!converted)
                    panic("Failed to convert a Clifford gate to the engine's gate: " + converted.error().debug());
                engine_gates.push_back(*converted);
            }
        }
    }

    StabilizerDecomposedState result;
    result.num_qubits = n;
    result.global_factor = Complex(1.0, 0.0);

    // 4. Clifford-only circuits: one form, coefficient 1.
    if (t == 0) {
        auto form = StabilizerCHForm::from_clifford_circuit(
            chform::circuit::CliffordCircuit{.gates = std::move(engine_gates), .num_qubits = n});
        if (!form) return engine_error(std::move(form.error()));
        result.stabilizers.push_back(std::move(*form));
        result.coefficients.push_back(Scalar::one());
        return result;
    }

    // 5. The magic state on the t ancillas, then every term through the gates.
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
        // The magic-state term is not read again: its storage goes back now,
        // so that the terms held stay at one per magic-state term.
        magic->stabilizers[j] = StabilizerCHForm{};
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
        // A copy holds arrays of exactly n qubits; psi's were made for n + t.
        result.stabilizers.push_back(StabilizerCHForm(psi));
        // 2^(t/2) undoes the post-selections; each superposed ancilla's
        // projection took a further 2^(-1/2): together 2^(d/2).
        result.coefficients.push_back(magic->coefficients[j].times_sqrt2_power(certain));
    }
    return result;
}

}  // namespace vostrel::simulator::state::compiler
