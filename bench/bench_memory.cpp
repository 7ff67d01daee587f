// Memory the collapsing operations hold beside the state, as a multiple of
// the state's own size, read by a counting operator new: a normalised
// projection and a measurement of three qubits on states of 4096 qubits and
// 18 and 36 terms, and measure_all on a state of several hundred terms.  Each
// benchmark reports "extra" (the peak beside the state over the state's
// bytes), "state_MB" and "rank"; its time is that of one operation on a
// fresh copy.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "common/counting_allocator.hpp"
#include "simulator/circuit/circuit.hpp"
#include "simulator/state/quantum_state.hpp"

namespace {

using vostrel::simulator::circuit::QuantumCircuit;
using vostrel::simulator::state::QuantumState;
using vostrel::test::counting_allocator::peak_of;

vostrel::random::Seed seed_of(std::uint8_t value) {
    vostrel::random::Seed seed{};
    seed[0] = value;
    return seed;
}

// n qubits; H and T on each of the first t, then a CX ladder over them.
const QuantumState& state_of(std::size_t n, std::size_t t) {
    static std::map<std::pair<std::size_t, std::size_t>, QuantumState> made;
    auto found = made.find({n, t});
    if (found != made.end()) return found->second;
    QuantumCircuit circuit;
    circuit.num_qubits = n;
    for (std::size_t q = 0; q < t; ++q) circuit.apply_h(q);
    for (std::size_t q = 0; q < t; ++q) circuit.apply_t(q);
    for (std::size_t q = 0; q + 1 < t; ++q) circuit.apply_cx(q, q + 1);
    return made.emplace(std::pair{n, t}, QuantumState::from_circuit(circuit).value()).first->second;
}

void run(benchmark::State& bench, std::size_t n, std::size_t t, const std::function<void(QuantumState&)>& op) {
    const QuantumState& state = state_of(n, t);
    const double state_bytes = double(peak_of([&] { QuantumState copy = state; }));
    double extra = 0.0;
    for (auto _ : bench) {
        bench.PauseTiming();
        QuantumState copy = state;
        bench.ResumeTiming();
        extra = double(peak_of([&] { op(copy); })) / state_bytes;
        bench.PauseTiming();
        {
            QuantumState drop = std::move(copy);
        }
        bench.ResumeTiming();
    }
    bench.counters["extra"] = extra;
    bench.counters["state_MB"] = state_bytes / 1e6;
    bench.counters["rank"] = double(state.stabilizer_rank());
}

void BM_ProjectNormalized(benchmark::State& bench) {
    run(bench, std::size_t(bench.range(0)), std::size_t(bench.range(1)),
        [](QuantumState& s) { benchmark::DoNotOptimize(s.project_normalized(1, true)); });
}
BENCHMARK(BM_ProjectNormalized)->Args({4096, 10})->Args({4096, 12})->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_MeasureThree(benchmark::State& bench) {
    run(bench, std::size_t(bench.range(0)), std::size_t(bench.range(1)),
        [](QuantumState& s) { benchmark::DoNotOptimize(s.measure({0, 5, 11}, seed_of(1))); });
}
BENCHMARK(BM_MeasureThree)->Args({4096, 10})->Args({4096, 12})->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_MeasureAll(benchmark::State& bench) {
    run(bench, std::size_t(bench.range(0)), std::size_t(bench.range(1)),
        [](QuantumState& s) { benchmark::DoNotOptimize(s.measure_all(seed_of(2))); });
}
BENCHMARK(BM_MeasureAll)->Args({32, 24})->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
