// The compiler's memory bound against the memory compile() really holds: the
// counting operator new records the bytes live at once (malloc chunks, with
// their headers), and the peak of a compilation must stay within
// compile_peak_bytes, which is what the compiler checks against the memory
// available before it starts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>

#include "common/counting_allocator.hpp"
#include "common/dense_simulator.hpp"
#include "simulator/state/compiler/compiler.hpp"

namespace {

using vostrel::simulator::circuit::QuantumCircuit;
using vostrel::simulator::circuit::QuantumGate;
using vostrel::simulator::state::compiler::compile_peak_bytes;
using vostrel::simulator::state::compiler::StabDecompCompiler;
using vostrel::test::counting_allocator::peak_of;

struct Peak {
    double measured;  // bytes held at once by compile(), its result included
    double bound;     // compile_peak_bytes for the circuit
    std::size_t terms;
};

Peak measure(const QuantumCircuit& circuit) {
    std::size_t t = 0, engine_gates = 0;
    for (const QuantumGate& g : circuit.gates) {
        t += g.is_t_type();
        engine_gates += g.kind() == QuantumGate::Kind::Tdg ? 2 : 1;
    }
    std::expected<vostrel::simulator::state::StabilizerDecomposedState, vostrel::simulator::CompileError> compiled;
    const std::size_t peak = peak_of([&] { compiled = StabDecompCompiler{}.compile(circuit); });
    EXPECT_TRUE(compiled.has_value());
    return {double(peak), compile_peak_bytes(circuit.num_qubits, t, engine_gates),
            compiled ? compiled->stabilizers.size() : 0};
}

std::size_t t_count(const QuantumCircuit& c) {
    return static_cast<std::size_t>(std::count_if(c.gates.begin(), c.gates.end(), [](const QuantumGate& g) {
        return g.is_t_type();
    }));
}

// Random Clifford+T circuits of n qubits with exactly t T-type gates (about
// half of them T-dagger), Hadamards on every qubit first so that few terms
// are dropped.
QuantumCircuit circuit_with(std::size_t n, std::size_t t, std::size_t cliffords, std::uint64_t seed) {
    QuantumCircuit circuit = vostrel::test::dense::random_circuit(n, cliffords + 4 * t, seed, 50, t);
    circuit.gates.insert(circuit.gates.begin(), n, QuantumGate::H(0));
    for (std::size_t q = 0; q < n; ++q) circuit.gates[q] = QuantumGate::H(q);
    return circuit;
}

TEST(CompilePeak, TheBoundHoldsTheMeasuredPeak) {
    struct Case {
        std::size_t n, t, cliffords;
    };
    // Clifford-only circuits, few T gates on wide forms (with rows past the
    // 2048 qubits the engine keeps on the stack), and ranks up to tens of
    // thousands of terms on small and middling widths.
    const Case cases[] = {
        {1, 0, 0},    {300, 0, 600}, {2100, 0, 40}, {1, 1, 0},    {2, 3, 10},   {5, 7, 30},
        {3, 13, 20},  {9, 16, 60},   {64, 9, 200},  {2100, 2, 20}, {7, 20, 80},  {1, 24, 0},
        {10, 27, 90}, {4, 30, 40},   {60, 25, 300}, {3, 33, 30},  {7, 34, 60},
    };
    for (const Case& c : cases) {
        const QuantumCircuit circuit = circuit_with(c.n, c.t, c.cliffords, 1000 + c.n * 64 + c.t);
        ASSERT_EQ(t_count(circuit), c.t) << "n " << c.n;
        const Peak peak = measure(circuit);
        EXPECT_LE(peak.measured, peak.bound) << "n " << c.n << " t " << c.t << " terms " << peak.terms;
        // A useful bound, not just a safe one: where the forms dominate, it
        // stays within a fifth above the real peak (it refuses nothing that
        // fits by much).
        if (peak.measured > 1e6) {
            EXPECT_LE(peak.bound, 1.2 * peak.measured) << "n " << c.n << " t " << c.t << " terms " << peak.terms;
        }
    }
}

}  // namespace
