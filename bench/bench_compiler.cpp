// Compilation of Clifford+T circuits into stabilizer decompositions, and the
// squared norm of the result (r(r+1)/2 overlaps of CH forms).
//
// Circuit: t rounds of (a seeded random Clifford layer on all n qubits, then a
// T or T-dagger gate), and a final random Clifford layer.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <optional>

#include "random/chacha.hpp"
#include "simulator/circuit/circuit.hpp"
#include "simulator/state/compiler/compiler.hpp"

namespace {

using vostrel::simulator::circuit::QuantumCircuit;
using vostrel::simulator::circuit::QuantumGate;
using vostrel::simulator::state::compiler::StabDecompCompiler;

vostrel::random::Seed seed_of(std::uint64_t value) {
    vostrel::random::Seed seed{};
    for (int i = 0; i < 8; ++i) seed[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return seed;
}

QuantumCircuit clifford_t_circuit(std::size_t n, std::size_t t) {
    QuantumCircuit circuit;
    circuit.num_qubits = n;
    for (std::size_t i = 0; i <= t; ++i) {
        circuit.append(QuantumCircuit::random_clifford(n, seed_of(1000 * n + i)));
        if (i == t) break;
        const std::size_t q = (7 * i + 3) % n;
        circuit.apply_gate(i % 3 == 2 ? QuantumGate::Tdg(q) : QuantumGate::T(q));
    }
    return circuit;
}

void BM_Compile(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto t = static_cast<std::size_t>(state.range(1));
    const QuantumCircuit circuit = clifford_t_circuit(n, t);
    std::size_t rank = 0;
    for (auto _ : state) {
        auto compiled = StabDecompCompiler{}.compile(circuit);
        if (!compiled) {
            state.SkipWithError(compiled.error().message().c_str());
            return;
        }
        rank = compiled->stabilizers.size();
        benchmark::DoNotOptimize(compiled);
    }
    state.counters["gates"] = static_cast<double>(circuit.gates.size());
    state.counters["rank"] = static_cast<double>(rank);
}

// Clifford-only circuits of many cheap gates (S, X, Z, CX, CZ): the engine's
// work per gate is a few words per row, so the compiler's own passes over
// the gate list show.
QuantumCircuit cheap_clifford_circuit(std::size_t n, std::size_t gates) {
    QuantumCircuit circuit;
    circuit.num_qubits = n;
    for (std::size_t i = 0; i < gates; ++i) {
        const std::size_t a = (7 * i + 3) % n;
        const std::size_t b = (a + 1 + (13 * i) % (n - 1)) % n;
        switch (i % 5) {
            case 0: circuit.apply_gate(QuantumGate::S(a)); break;
            case 1: circuit.apply_gate(QuantumGate::X(a)); break;
            case 2: circuit.apply_gate(QuantumGate::CX(a, b)); break;
            case 3: circuit.apply_gate(QuantumGate::Z(a)); break;
            default: circuit.apply_gate(QuantumGate::CZ(a, b)); break;
        }
    }
    return circuit;
}

void BM_CompileCheapClifford(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto gates = static_cast<std::size_t>(state.range(1));
    const QuantumCircuit circuit = cheap_clifford_circuit(n, gates);
    for (auto _ : state) {
        auto compiled = StabDecompCompiler{}.compile(circuit);
        if (!compiled) {
            state.SkipWithError(compiled.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(compiled);
    }
    state.counters["gates"] = static_cast<double>(circuit.gates.size());
}

void BM_NormSquared(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto t = static_cast<std::size_t>(state.range(1));
    const auto compiled = StabDecompCompiler{}.compile(clifford_t_circuit(n, t));
    if (!compiled) {
        state.SkipWithError(compiled.error().message().c_str());
        return;
    }
    const std::size_t r = compiled->stabilizers.size();
    double norm = 0.0;
    for (auto _ : state) {
        auto value = compiled->norm_squared();
        if (!value) {
            state.SkipWithError(value.error().message().c_str());
            return;
        }
        // The result object, not the double: DoNotOptimize on a bare double
        // can clobber it under GCC.
        benchmark::DoNotOptimize(value);
        norm = *value;
    }
    if (std::abs(norm - 1.0) > 1e-9) state.SkipWithError("the compiled state is not normalised");
    state.counters["rank"] = static_cast<double>(r);
    state.counters["overlaps"] = static_cast<double>(r * (r + 1) / 2);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int n : {20, 50, 100})
        for (int t : {8, 16, 24}) b->Args({n, t});
}

// Few qubits: each overlap is cheap, so the per-pair work besides the
// overlaps shows.
void SmallSizes(benchmark::internal::Benchmark* b) {
    for (int t : {16, 24}) b->Args({4, t});
}

BENCHMARK(BM_Compile)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileCheapClifford)->Args({64, 100000})->Args({1024, 100000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormSquared)->Apply(Sizes)->Apply(SmallSizes)->Unit(benchmark::kMillisecond);

}  // namespace
