// The CH-form engine's core operations: Clifford gates (time per gate, H
// apart from CX, CZ and S), the gates of random Clifford circuits, inner
// products, dense state vectors, and projection followed by removal.
//
// Forms are random Clifford states drawn with a fixed seed, so every run
// measures the same work.  On a busy machine, run with repetitions and read
// the "min" aggregate:
//   bench_chform --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "chform/circuit/clifford_circuit.hpp"
#include "chform/form/stabilizer_ch_form.hpp"

namespace {

using vostrel::chform::Complex;
using vostrel::chform::InnerProductReduction;
using vostrel::chform::StabilizerCHForm;
using vostrel::chform::circuit::CliffordCircuit;
using vostrel::chform::circuit::CliffordGate;

double min_of(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

vostrel::random::Seed seed_of(std::uint8_t value) {
    vostrel::random::Seed seed{};
    seed[0] = value;
    return seed;
}

StabilizerCHForm random_state(std::size_t n, std::uint8_t seed) {
    return StabilizerCHForm::from_clifford_circuit(CliffordCircuit::random_clifford(n, seed_of(seed))).value();
}

// A fixed stream of qubit pairs (a != b) drawn by splitmix64.
std::vector<std::pair<std::uint32_t, std::uint32_t>> qubit_pairs(std::size_t n, std::size_t count) {
    std::uint64_t state = 12345;
    auto next = [&] {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    };
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs(count);
    for (auto& [a, b] : pairs) {
        a = static_cast<std::uint32_t>(next() % n);
        b = static_cast<std::uint32_t>(next() % (n - 1));
        if (b >= a) ++b;
    }
    return pairs;
}

enum class GateKind { H, S, CX, CZ };

template <GateKind kind>
void BM_Gate(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    StabilizerCHForm form = random_state(n, 1);
    const auto pairs = qubit_pairs(n, 4096);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto [a, b] = pairs[i++ & 4095];
        std::expected<void, vostrel::chform::Error> r;
        if constexpr (kind == GateKind::H) r = form.apply_h(a);
        if constexpr (kind == GateKind::S) r = form.apply_s(a);
        if constexpr (kind == GateKind::CX) r = form.apply_cx(a, b);
        if constexpr (kind == GateKind::CZ) r = form.apply_cz(a, b);
        benchmark::DoNotOptimize(r);
    }
    benchmark::DoNotOptimize(form.phase_factor);
    state.SetItemsProcessed(state.iterations());
}

#define GATE_SIZES ComputeStatistics("min", min_of)->Arg(2)->Arg(16)->Arg(63)->Arg(64)->Arg(256)->Arg(1024)
BENCHMARK_TEMPLATE(BM_Gate, GateKind::H)->GATE_SIZES;
BENCHMARK_TEMPLATE(BM_Gate, GateKind::S)->GATE_SIZES;
BENCHMARK_TEMPLATE(BM_Gate, GateKind::CX)->GATE_SIZES;
BENCHMARK_TEMPLATE(BM_Gate, GateKind::CZ)->GATE_SIZES;

// The gates of a random Clifford circuit (H, S, CX, CZ, Swap and Paulis as the
// sampler lays them out), applied to a random state; time per gate.
void BM_RandomCliffordGates(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    StabilizerCHForm form = random_state(n, 2);
    const CliffordCircuit circuit = CliffordCircuit::random_clifford(n, seed_of(3));
    for (auto _ : state) {
        for (const CliffordGate& g : circuit.gates) benchmark::DoNotOptimize(form.apply_gate(g));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(circuit.gates.size()));
    state.counters["gates"] = static_cast<double>(circuit.gates.size());
}
BENCHMARK(BM_RandomCliffordGates)->ComputeStatistics("min", min_of)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

void BM_InnerProduct(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const StabilizerCHForm a = random_state(n, 4), b = random_state(n, 5);
    for (auto _ : state) benchmark::DoNotOptimize(a.inner_product(b));
}
BENCHMARK(BM_InnerProduct)->ComputeStatistics("min", min_of)->Arg(16)->Arg(63)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

// One reduction of the left form, replayed on a partner per overlap.
void BM_InnerProductReplay(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const StabilizerCHForm a = random_state(n, 4), b = random_state(n, 5);
    const InnerProductReduction reduction(a);
    for (auto _ : state) benchmark::DoNotOptimize(reduction.inner_product_with(b));
}
BENCHMARK(BM_InnerProductReplay)->ComputeStatistics("min", min_of)->Arg(16)->Arg(63)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

void BM_Statevector(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const StabilizerCHForm form = random_state(n, 6);
    for (auto _ : state) {
        auto v = form.to_statevector();
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_Statevector)->ComputeStatistics("min", min_of)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_AccumulateStatevector(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const StabilizerCHForm form = random_state(n, 6);
    std::vector<Complex> acc(std::size_t{1} << n);
    for (auto _ : state) {
        form.accumulate_statevector(acc.data(), Complex(0.5, -0.25));
        benchmark::DoNotOptimize(acc.data());
    }
}
BENCHMARK(BM_AccumulateStatevector)->ComputeStatistics("min", min_of)->Arg(20)->Unit(benchmark::kMillisecond);

// A copy of the form, a projection of one qubit onto 0 (or onto 1 and X when
// 0 is impossible), and the removal of that qubit.
void BM_ProjectDiscard(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const StabilizerCHForm base = random_state(n, 7);
    const auto pairs = qubit_pairs(n, 4096);
    std::size_t i = 0;
    for (auto _ : state) {
        StabilizerCHForm form = base;
        const std::size_t q = pairs[i++ & 4095].first;
        if (!form.project(q, false)) {
            (void)form.project(q, true);
            (void)form.apply_x(q);
        }
        benchmark::DoNotOptimize(form.discard(q));
    }
}
BENCHMARK(BM_ProjectDiscard)->ComputeStatistics("min", min_of)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

// The copy alone, to read the cost of the projection and removal above.
void BM_Copy(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const StabilizerCHForm base = random_state(n, 7);
    for (auto _ : state) {
        StabilizerCHForm form = base;
        benchmark::DoNotOptimize(form.mat_g.row(0));
    }
}
BENCHMARK(BM_Copy)->ComputeStatistics("min", min_of)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace
