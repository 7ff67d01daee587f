// Operations that change a state or a form, run once for each allocation they
// make with that one allocation failing: each run either completes or leaves
// its object exactly as it was, field for field, and still usable.  Wide
// states (9000 qubits) put the engine's scratch space on the heap; small
// states of many terms give measurement and normalised projection hundreds of
// allocations to fail; up to 2048 qubits the term loops allocate nothing.

#include <gtest/gtest.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "chform/form/stabilizer_ch_form.hpp"
#include "common/decomposition.hpp"
#include "common/failing_allocator.hpp"
#include "simulator/state/quantum_state.hpp"
#include "state_support.hpp"

namespace vostrel::test {
namespace {

using namespace state_support;
using chform::StabilizerCHForm;
using failing_allocator::expect_all_or_nothing;

// The results of the state's operations in one type: the outcomes of a
// measurement, none for the others, or the error.
using Outcome = std::expected<std::vector<bool>, Error>;

Outcome no_outcomes(std::expected<void, Error> done) {
    if (!done) return std::unexpected(std::move(done.error()));
    return std::vector<bool>{};
}

struct StateOp {
    std::string name;
    std::function<Outcome(QuantumState&)> run;
};

bool same_public_state(const QuantumState& a, const QuantumState& b) {
    return same_state(a.stab_decomp_state, b.stab_decomp_state);
}

// 9000 qubits (more than 8192, so that even a removal's one row of scratch
// space is on the heap) in four terms: H on qubits 0 to 3 and T on 0 to 2,
// qubit 8000 entangled with qubit 0, qubit 8998 set to 1 and qubit 8999 left 0.
constexpr std::size_t kWide = 9000;

// n qubits, H on qubits 0 to 3 and T on 0 to 2: a state of several terms.
QuantumCircuit few_t_circuit(std::size_t n) {
    QuantumCircuit circuit = circuit_of(n, {});
    for (std::size_t q = 0; q < 4; ++q) circuit.apply_h(q);
    for (std::size_t q = 0; q < 3; ++q) circuit.apply_t(q);
    return circuit;
}

QuantumCircuit wide_circuit() {
    QuantumCircuit circuit = few_t_circuit(kWide);
    circuit.apply_cx(0, 8000);
    circuit.apply_h(8000);
    circuit.apply_s(8001);
    circuit.apply_x(8998);
    return circuit;
}

// n qubits of which the last is never touched, `t` T gates among layers of
// H, CX and S gates.
QuantumCircuit layered_circuit(std::size_t n, std::size_t t) {
    QuantumCircuit circuit = circuit_of(n, {});
    for (std::size_t layer = 0; layer < 2; ++layer) {
        for (std::size_t q = 0; q + 1 < n; ++q) circuit.apply_h(q);
        for (std::size_t q = 0; q + 2 < n; ++q) circuit.apply_cx(q, q + 1);
        for (std::size_t k = 0; k < t / 2; ++k) circuit.apply_t((k * 3 + layer) % (n - 1));
        circuit.apply_s(layer);
    }
    return circuit;
}

void expect_state_ops_all_or_nothing(const QuantumState& state, const std::vector<StateOp>& ops) {
    for (const StateOp& op : ops) {
        SCOPED_TRACE(op.name);
        // Without a stopped run no failure reached the operation, and the case tests nothing.
        EXPECT_GT(expect_all_or_nothing(state, op.run, same_public_state), 0u);
    }
}

TEST(AllocationFailure, TermLoopsOnAWideStateCompleteOrChangeNothing) {
    const QuantumState state = compile(wide_circuit());
    ASSERT_EQ(state.stabilizer_rank(), 4u);
    const std::vector<QuantumGate> gates = {QuantumGate::H(0), QuantumGate::SqrtX(1), QuantumGate::CX(0, 8000),
                                            QuantumGate::H(8001), QuantumGate::CX(9, 9)};
    const std::vector<StateOp> ops = {
        {"apply_h 0", [](QuantumState& s) { return no_outcomes(s.apply_h(0)); }},
        {"apply_h 8000", [](QuantumState& s) { return no_outcomes(s.apply_h(8000)); }},
        {"apply_sqrt_x 1", [](QuantumState& s) { return no_outcomes(s.apply_sqrt_x(1)); }},
        {"apply_sqrt_xdg 8000", [](QuantumState& s) { return no_outcomes(s.apply_sqrt_xdg(8000)); }},
        {"apply_gate H 2", [](QuantumState& s) { return no_outcomes(s.apply_gate(QuantumGate::H(2))); }},
        // The last gate is refused: the ones before it stay applied.
        {"apply_gates", [&](QuantumState& s) { return no_outcomes(s.apply_gates(gates)); }},
        {"project_unnormalized 0 1", [](QuantumState& s) { return no_outcomes(s.project_unnormalized(0, true)); }},
        {"project_unnormalized 0 0", [](QuantumState& s) { return no_outcomes(s.project_unnormalized(0, false)); }},
        {"project_unnormalized 8000 1",
         [](QuantumState& s) { return no_outcomes(s.project_unnormalized(8000, true)); }},
        {"discard 8999 (0)", [](QuantumState& s) { return no_outcomes(s.discard(8999)); }},
        {"discard 8998 (1)", [](QuantumState& s) { return no_outcomes(s.discard(8998)); }},
        {"discard 0 (refused)", [](QuantumState& s) { return no_outcomes(s.discard(0)); }},
    };
    expect_state_ops_all_or_nothing(state, ops);
}

TEST(AllocationFailure, EngineOperationsOnAWideFormCompleteOrChangeNothing) {
    using Result = std::expected<bool, chform::Error>;
    auto done = [](std::expected<void, chform::Error> r) -> Result {
        if (!r) return std::unexpected(std::move(r.error()));
        return true;
    };
    struct FormOp {
        const char* name;
        std::function<Result(StabilizerCHForm&)> run;
    };
    const FormOp ops[] = {
        {"apply_h 0", [&](StabilizerCHForm& f) { return done(f.apply_h(0)); }},
        {"apply_sqrt_x 8000", [&](StabilizerCHForm& f) { return done(f.apply_sqrt_x(8000)); }},
        {"apply_sqrt_xdg 1", [&](StabilizerCHForm& f) { return done(f.apply_sqrt_xdg(1)); }},
        {"project 8000 1", [](StabilizerCHForm& f) { return f.project(8000, true); }},
        {"project 0 0", [](StabilizerCHForm& f) { return f.project(0, false); }},
        {"discard 8999 (0)", [&](StabilizerCHForm& f) { return done(f.discard(8999)); }},
        // Qubit 8998 is 1: the removal swaps it with a partner first.
        {"discard 8998 (1)", [&](StabilizerCHForm& f) { return done(f.discard(8998)); }},
    };
    const QuantumState state = compile(wide_circuit());
    for (std::size_t j = 0; j < state.stabilizer_rank(); ++j) {
        for (const FormOp& op : ops) {
            SCOPED_TRACE(std::string(op.name) + " on term " + std::to_string(j));
            const std::size_t stopped = expect_all_or_nothing(state.stab_decomp_state.stabilizers[j], op.run, same_form);
            EXPECT_GT(stopped, 0u);
        }
    }
}

// The operations that work on a copy, on small states of many terms: their
// copies and norms make hundreds of allocations.
TEST(AllocationFailure, MeasurementAndProjectionCompleteOrChangeNothing) {
    const std::vector<std::size_t> qargs = {2, 0, 1};
    const std::vector<StateOp> ops = {
        {"measure 2 0 1", [&](QuantumState& s) { return s.measure(qargs, seed_of(7)); }},
        {"project_normalized 0 0", [](QuantumState& s) { return no_outcomes(s.project_normalized(0, false)); }},
        {"project_normalized 1 1", [](QuantumState& s) { return no_outcomes(s.project_normalized(1, true)); }},
    };
    for (const auto& [n, t] : {std::pair<std::size_t, std::size_t>{6, 6}, {5, 8}}) {
        SCOPED_TRACE(std::to_string(n) + " qubits, " + std::to_string(t) + " T gates");
        const QuantumState state = compile(layered_circuit(n, t));
        ASSERT_GT(state.stabilizer_rank(), 1u);
        const std::size_t last = n - 1;  // never touched: certain to be 0
        std::vector<StateOp> all = ops;
        all.push_back({"project_normalized on 1 of a qubit that is 0",
                       [last](QuantumState& s) { return no_outcomes(s.project_normalized(last, true)); }});
        all.push_back({"measure_all", [](QuantumState& s) { return s.measure_all(seed_of(3)); }});
        expect_state_ops_all_or_nothing(state, all);
    }
}

// Past 2048 qubits the scratch space of projections and norms is on the
// heap too; the collapsing operations take it, the branches and the space of
// their norms before the state changes.
TEST(AllocationFailure, CollapsingOperationsOnAWideStateCompleteOrChangeNothing) {
    QuantumCircuit circuit = few_t_circuit(2100);
    circuit.apply_cx(0, 2099);
    const QuantumState state = compile(circuit);
    ASSERT_GT(state.stabilizer_rank(), 1u);
    const std::vector<std::size_t> qargs = {2099, 1, 0, 5};
    const std::vector<StateOp> ops = {
        {"measure 2099 1 0 5", [&](QuantumState& s) { return s.measure(qargs, seed_of(11)); }},
        {"project_normalized 0 1", [](QuantumState& s) { return no_outcomes(s.project_normalized(0, true)); }},
        {"project_normalized 2098 1 (impossible)",
         [](QuantumState& s) { return no_outcomes(s.project_normalized(2098, true)); }},
    };
    expect_state_ops_all_or_nothing(state, ops);
}

// Up to 2048 qubits the engine's scratch space is on the stack: gates,
// projections and removals of a state allocate nothing at all.
TEST(AllocationFailure, TermLoopsUpTo2048QubitsAllocateNothing) {
    const QuantumState state = compile(few_t_circuit(2048));
    ASSERT_GT(state.stabilizer_rank(), 1u);
    const std::vector<QuantumGate> gates = {
        QuantumGate::H(0),        QuantumGate::X(1),     QuantumGate::Y(2),         QuantumGate::Z(3),
        QuantumGate::S(2047),     QuantumGate::Sdg(1),   QuantumGate::SqrtX(0),     QuantumGate::SqrtXdg(2047),
        QuantumGate::CX(0, 2047), QuantumGate::CZ(1, 2), QuantumGate::Swap(3, 1000)};
    std::vector<StateOp> ops;
    for (const QuantumGate& gate : gates)
        ops.push_back({std::string(gate.name()), [gate](QuantumState& s) { return no_outcomes(s.apply_gate(gate)); }});
    ops.push_back({"apply_gates", [&](QuantumState& s) { return no_outcomes(s.apply_gates(gates)); }});
    ops.push_back({"project_unnormalized 0 1", [](QuantumState& s) { return no_outcomes(s.project_unnormalized(0, true)); }});
    ops.push_back({"discard 2047", [](QuantumState& s) { return no_outcomes(s.discard(2047)); }});
    for (const StateOp& op : ops) {
        SCOPED_TRACE(op.name);
        EXPECT_EQ(expect_all_or_nothing(state, op.run, same_public_state), 0u);
    }
}

}  // namespace
}  // namespace vostrel::test
