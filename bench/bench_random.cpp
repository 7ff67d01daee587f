// Throughput of the ChaCha12 generator and of binomial draws on both of the
// sampler's methods (inversion for small means, BTPE for large ones) and on
// the inversion that takes over where the library's sampler would stop (many
// trials with a tiny mean).

#include <benchmark/benchmark.h>

#include <cstdint>

#include "random/binomial.hpp"
#include "random/chacha.hpp"

namespace {

using vostrel::random::ChaCha12Rng;

ChaCha12Rng make_rng() {
    vostrel::random::Seed seed{};
    seed[0] = 42;
    return ChaCha12Rng::from_seed(seed);
}

void BM_NextU64(benchmark::State& state) {
    auto rng = make_rng();
    for (auto _ : state) benchmark::DoNotOptimize(rng.next_u64());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8);
}
BENCHMARK(BM_NextU64);

void BM_NextU32(benchmark::State& state) {
    auto rng = make_rng();
    for (auto _ : state) benchmark::DoNotOptimize(rng.next_u32());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 4);
}
BENCHMARK(BM_NextU32);

void BM_GenF64(benchmark::State& state) {
    auto rng = make_rng();
    for (auto _ : state) benchmark::DoNotOptimize(rng.gen_f64());
}
BENCHMARK(BM_GenF64);

// Arguments: trials, probability in parts per million.
void BM_Binomial(benchmark::State& state) {
    auto rng = make_rng();
    const auto n = static_cast<std::uint64_t>(state.range(0));
    const double p = static_cast<double>(state.range(1)) * 1e-6;
    for (auto _ : state) benchmark::DoNotOptimize(vostrel::random::binomial(rng, n, p));
}
BENCHMARK(BM_Binomial)
    ->ArgNames({"n", "p_ppm"})
    ->Args({20, 300000})          // inversion, mean 6
    ->Args({1000, 5000})          // inversion, mean 5
    ->Args({1000, 700000})        // BTPE on the mirrored side, mean 300
    ->Args({1000, 300000})        // BTPE, mean 300
    ->Args({1000000, 500000})     // BTPE, mean 5e5
    ->Args({1LL << 40, 250000})   // BTPE, huge n
    ->Args({10000000000LL, 0});   // p = 0: no draw

// Where the library's sampler would stop, n >= 2^31 with a tiny mean: the
// inversion for small means takes one uniform and a few steps whatever n is.
void BM_BinomialSmallMean(benchmark::State& state, std::uint64_t n, double p) {
    auto rng = make_rng();
    for (auto _ : state) benchmark::DoNotOptimize(vostrel::random::binomial(rng, n, p));
}
BENCHMARK_CAPTURE(BM_BinomialSmallMean, n1e10_p1e-10, 10000000000ULL, 1e-10);
BENCHMARK_CAPTURE(BM_BinomialSmallMean, n2pow40_p1e-13, 1ULL << 40, 1e-13);
BENCHMARK_CAPTURE(BM_BinomialSmallMean, n2pow63_p2e-19, 1ULL << 63, 2e-19);
BENCHMARK_CAPTURE(BM_BinomialSmallMean, n2pow64m1_p1e-19, 18446744073709551615ULL, 1e-19);

}  // namespace
