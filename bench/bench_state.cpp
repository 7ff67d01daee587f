// The public state's reading and collapsing operations on compiled Clifford+T
// states of 10 and 20 qubits and stabilizer ranks of about 1, 36 and 300:
// measure_all, sample (1, 1000 and 10^6 shots, and 1000 shots of a rank-108
// state with one seed), the expectation value of a Pauli string, and dense
// state vectors of 20 and 24 qubits; and Clifford gates on states of 16 to
// 1024 qubits and ranks 1 and 4 (time per gate and state, all terms together).
//
// Circuits are drawn with a fixed seed, so every run measures the same work;
// each benchmark reports the state's rank as the counter "rank".

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "chform/pauli/pauli_string.hpp"
#include "simulator/circuit/circuit.hpp"
#include "simulator/state/quantum_state.hpp"

namespace {

using vostrel::chform::pauli::Pauli;
using vostrel::chform::pauli::PauliString;
using vostrel::simulator::circuit::QuantumCircuit;
using vostrel::simulator::circuit::QuantumGate;
using vostrel::simulator::state::QuantumState;

// T-type gate counts that give ranks of about 1, 36 and 300.
constexpr std::size_t kRankClasses[] = {0, 12, 20};

vostrel::random::Seed seed_of(std::uint8_t value) {
    vostrel::random::Seed seed{};
    seed[0] = value;
    return seed;
}

// Layers of H on every qubit, a CX ladder and S gates, with t T gates spread
// over the layers on random qubits.
QuantumCircuit clifford_t_circuit(std::size_t n, std::size_t t) {
    std::mt19937_64 rng(n * 1000 + t);
    QuantumCircuit circuit;
    circuit.num_qubits = n;
    const std::size_t layers = 4;
    std::size_t placed = 0;
    for (std::size_t layer = 0; layer < layers; ++layer) {
        for (std::size_t q = 0; q < n; ++q) circuit.apply_h(q);
        for (std::size_t q = 0; q + 1 < n; ++q) circuit.apply_cx(q, q + 1);
        for (std::size_t q = 0; q < n; q += 2) circuit.apply_s(q);
        const std::size_t target = t * (layer + 1) / layers;
        for (; placed < target; ++placed) {
            const std::size_t q = rng() % n;
            if (placed % 2) circuit.apply_tdg(q); else circuit.apply_t(q);
        }
    }
    return circuit;
}

const QuantumState& state_for(std::size_t n, std::size_t t) {
    static std::map<std::pair<std::size_t, std::size_t>, QuantumState> cache;
    auto it = cache.find({n, t});
    if (it == cache.end()) it = cache.emplace(std::pair{n, t}, QuantumState::from_circuit(clifford_t_circuit(n, t)).value()).first;
    return it->second;
}

std::vector<std::size_t> all_qubits(std::size_t n) {
    std::vector<std::size_t> qargs(n);
    for (std::size_t q = 0; q < n; ++q) qargs[q] = q;
    return qargs;
}

void rank_counter(benchmark::State& bench, const QuantumState& state) {
    bench.counters["rank"] = static_cast<double>(state.stabilizer_rank());
}

// Each iteration measures a fresh copy of the state (the copy is part of the time).
void BM_MeasureAll(benchmark::State& bench) {
    const auto n = static_cast<std::size_t>(bench.range(0));
    const QuantumState& state = state_for(n, static_cast<std::size_t>(bench.range(1)));
    std::uint8_t seed = 0;
    for (auto _ : bench) {
        QuantumState copy = state;
        auto outcomes = copy.measure_all(seed_of(seed++));
        benchmark::DoNotOptimize(outcomes);
    }
    rank_counter(bench, state);
}

// Samples all n qubits, with the next seed for each iteration (from 0 on) or,
// where `fixed_seed`, seed 1 for every one: then each iteration splits the same shots
// along the same outcome prefixes, and two builds of the sampler can be compared.
void sample_bench(benchmark::State& bench, bool fixed_seed) {
    const auto n = static_cast<std::size_t>(bench.range(0));
    const QuantumState& state = state_for(n, static_cast<std::size_t>(bench.range(1)));
    const auto shots = static_cast<std::uint64_t>(bench.range(2));
    const auto qargs = all_qubits(n);
    std::uint8_t seed = 0;
    double leaves = 0;
    for (auto _ : bench) {
        auto result = state.sample(qargs, shots, seed_of(fixed_seed ? 1 : seed++));
        leaves = static_cast<double>(result.value().size());
        benchmark::DoNotOptimize(result);
    }
    rank_counter(bench, state);
    bench.counters["leaves"] = leaves;
}

void BM_Sample(benchmark::State& bench) { sample_bench(bench, false); }
void BM_SampleFixedSeed(benchmark::State& bench) { sample_bench(bench, true); }

void BM_ExpValue(benchmark::State& bench) {
    const auto n = static_cast<std::size_t>(bench.range(0));
    const QuantumState& state = state_for(n, static_cast<std::size_t>(bench.range(1)));
    PauliString::Dense dense;
    for (std::size_t q = 0; q < n; ++q) dense.codes.push_back(static_cast<Pauli>(q % 4));
    const PauliString pauli(std::move(dense));
    for (auto _ : bench) {
        auto value = state.exp_value(pauli);
        benchmark::DoNotOptimize(value);
    }
    rank_counter(bench, state);
}

void BM_ToStatevector(benchmark::State& bench) {
    const auto n = static_cast<std::size_t>(bench.range(0));
    const QuantumState& state = state_for(n, static_cast<std::size_t>(bench.range(1)));
    for (auto _ : bench) {
        auto vector = state.to_statevector();
        benchmark::DoNotOptimize(vector);
    }
    rank_counter(bench, state);
}

enum class GateKind { H, S, CX, SqrtX };

template <GateKind kind>
void BM_StateGate(benchmark::State& bench) {
    const auto n = static_cast<std::size_t>(bench.range(0));
    QuantumState state = state_for(n, static_cast<std::size_t>(bench.range(1)));
    std::mt19937_64 rng(n);
    std::vector<std::size_t> qubits(4096);
    for (auto& q : qubits) q = rng() % n;
    std::size_t i = 0;
    for (auto _ : bench) {
        const std::size_t a = qubits[i++ & 4095];
        std::expected<void, vostrel::simulator::Error> done;
        if constexpr (kind == GateKind::H) done = state.apply_h(a);
        if constexpr (kind == GateKind::S) done = state.apply_s(a);
        if constexpr (kind == GateKind::CX) done = state.apply_cx(a, (a + 1) % n);
        if constexpr (kind == GateKind::SqrtX) done = state.apply_sqrt_x(a);
        benchmark::DoNotOptimize(done);
    }
    rank_counter(bench, state);
}

void gate_args(benchmark::internal::Benchmark* b) {
    for (long n : {16, 64, 1024})
        for (long t : {0L, 4L}) b->Args({n, t});
}

void state_args(benchmark::internal::Benchmark* b) {
    for (long n : {10, 20})
        for (std::size_t t : kRankClasses) b->Args({n, static_cast<long>(t)});
}

// The work of sampling grows with the number of outcome prefixes that receive
// shots.  10^6 shots of the rank-300 state on 20 qubits reach some 10^6 of
// them at about 0.1 s each, a day's run, and are left out.
void sample_args(benchmark::internal::Benchmark* b) {
    for (long n : {10, 20})
        for (std::size_t t : kRankClasses)
            for (long shots : {1L, 1000L, 1000000L}) {
                if (n == 20 && t == kRankClasses[2] && shots == 1000000L) continue;
                b->Args({n, static_cast<long>(t), shots});
            }
}

void statevector_args(benchmark::internal::Benchmark* b) {
    for (long n : {20, 24})
        for (std::size_t t : {kRankClasses[0], kRankClasses[1]}) b->Args({n, static_cast<long>(t)});
}

BENCHMARK(BM_MeasureAll)->Apply(state_args)->ArgNames({"n", "t"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sample)->Apply(sample_args)->ArgNames({"n", "t", "shots"})->Unit(benchmark::kMillisecond);
// 16 T-type gates on 20 qubits give rank 108.
BENCHMARK(BM_SampleFixedSeed)->Args({20, 16, 1000})->ArgNames({"n", "t", "shots"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpValue)->Apply(state_args)->ArgNames({"n", "t"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToStatevector)->Apply(statevector_args)->ArgNames({"n", "t"})->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_StateGate, GateKind::H)->Apply(gate_args)->ArgNames({"n", "t"});
BENCHMARK_TEMPLATE(BM_StateGate, GateKind::S)->Apply(gate_args)->ArgNames({"n", "t"});
BENCHMARK_TEMPLATE(BM_StateGate, GateKind::CX)->Apply(gate_args)->ArgNames({"n", "t"});
BENCHMARK_TEMPLATE(BM_StateGate, GateKind::SqrtX)->Apply(gate_args)->ArgNames({"n", "t"});

}  // namespace
