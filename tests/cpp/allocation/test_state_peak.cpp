// The memory that the state's collapsing operations hold beside the state:
// a normalised projection works in place with room for about one term, and
// a measurement, whatever the number of qubits, holds the two branches of
// one qubit at most (in storage it takes once and reuses), as a counting
// operator new reads it.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/counting_allocator.hpp"
#include "simulator/circuit/circuit.hpp"
#include "simulator/state/quantum_state.hpp"
#include "simulator/state_support.hpp"

namespace {

using vostrel::simulator::circuit::QuantumCircuit;
using vostrel::simulator::state::QuantumState;
using vostrel::test::counting_allocator::peak_of;
using vostrel::test::state_support::seed_of;

// n qubits, H on all, T on the first t (each turned by a CX onto a far
// qubit), so that few terms are dropped.
QuantumState spread_state(std::size_t n, std::size_t t) {
    QuantumCircuit circuit;
    circuit.num_qubits = n;
    for (std::size_t q = 0; q < n; ++q) circuit.apply_h(q);
    for (std::size_t q = 0; q < t; ++q) circuit.apply_t(q);
    for (std::size_t q = 0; q < t; ++q) circuit.apply_cx(q, n - 1 - q);
    auto state = QuantumState::from_circuit(circuit);
    EXPECT_TRUE(state.has_value());
    return std::move(*state);
}

struct Sizes {
    double state;  // bytes of a copy of the whole state
    double term;   // bytes of a copy of one term
};

Sizes sizes_of(const QuantumState& state) {
    const double whole = double(peak_of([&] { QuantumState copy = state; }));
    const double term = double(peak_of([&] { auto copy = state.stab_decomp_state.stabilizers.front(); }));
    return {whole, term};
}

TEST(StatePeak, CollapsingOperationsHoldAtMostTwoBranches) {
    const QuantumState state = spread_state(300, 12);
    ASSERT_GE(state.stabilizer_rank(), 27u);
    const Sizes size = sizes_of(state);

    struct Case {
        std::string name;
        double bound;  // bytes beside the state
        std::function<bool(QuantumState&)> run;
    };
    const Case cases[] = {
        // A reduction's table and a work form, besides a term's scratch; a
        // measurement adds two branches.
        {"project_normalized", 2 * size.term, [](QuantumState& s) { return s.project_normalized(3, true).has_value(); }},
        {"project_normalized (qubit certain)", 2 * size.term,
         [](QuantumState& s) { return s.project_normalized(299, false).has_value(); }},
        {"measure of one qubit", 2 * size.state + 3 * size.term,
         [](QuantumState& s) { return s.measure({5}, seed_of(1)).has_value(); }},
        {"measure of three qubits", 2 * size.state + 3 * size.term,
         [](QuantumState& s) { return s.measure({0, 7, 299}, seed_of(2)).has_value(); }},
        {"measure_all", 2 * size.state + 3 * size.term,
         [](QuantumState& s) { return s.measure_all(seed_of(3)).has_value(); }},
    };
    for (const Case& c : cases) {
        QuantumState copy = state;
        bool done = false;
        const double peak = double(peak_of([&] { done = c.run(copy); }));
        EXPECT_TRUE(done) << c.name;
        EXPECT_LE(peak, c.bound) << c.name << ": " << peak / size.state << " times the state";
    }
}

}  // namespace
