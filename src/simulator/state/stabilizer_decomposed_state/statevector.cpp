// The dense state vector: every term expanded into one running sum, at most
// 28 qubits (2^28 amplitudes of 16 bytes, 4 GiB).

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

#include "panic.hpp"
#include "simulator/state/stabilizer_decomposed_state/stabilizer_decomposed_state.hpp"

namespace vostrel::simulator::state {

namespace {

constexpr std::size_t kMaxStatevectorQubits = 28;

// Reads one unsigned number from a file such as a cgroup limit; nothing for
// a missing file or a non-number ("max").
std::optional<std::uint64_t> read_number(const char* path) {
    std::ifstream in(path);
    std::uint64_t value = 0;
    if (in >> value) return value;
    return std::nullopt;
}

// The memory this process can still obtain, in bytes: the kernel's estimate
// of available memory, lowered by a cgroup limit when one applies.
std::uint64_t available_memory_bytes() {
    std::uint64_t available = std::numeric_limits<std::uint64_t>::max();
    bool known = false;
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kib = 0;
    std::string unit;
    while (meminfo >> key >> kib) {
        std::getline(meminfo, unit);
        if (key == "MemAvailable:") {
            available = kib * 1024;
            known = true;
            break;
        }
    }
    if (!known) {
        const long pages = ::sysconf(_SC_AVPHYS_PAGES);
        const long page_size = ::sysconf(_SC_PAGESIZE);
        if (pages > 0 && page_size > 0) available = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
    }
    // cgroup v2, then v1.
    auto limit = read_number("/sys/fs/cgroup/memory.max");
    auto usage = read_number("/sys/fs/cgroup/memory.current");
    if (!limit) {
        limit = read_number("/sys/fs/cgroup/memory/memory.limit_in_bytes");
        usage = read_number("/sys/fs/cgroup/memory/memory.usage_in_bytes");
    }
    if (limit) {
        const std::uint64_t room = (usage && *usage < *limit) ? *limit - *usage : (usage ? 0 : *limit);
        available = std::min(available, room);
    }
    return available;
}

// Stops before allocating an array the machine cannot hold, instead of
// letting the kernel kill the process.
void ensure_memory_for(std::size_t num_qubits) {
    const std::uint64_t needed = (std::uint64_t{1} << num_qubits) * sizeof(Complex);
    const std::uint64_t available = available_memory_bytes();
    if (needed > available) {
        panic("Not enough memory for the state vector of " + std::to_string(num_qubits) + " qubits: " +
              std::to_string(needed) + " bytes needed, " + std::to_string(available) + " bytes available.");
    }
}

}  // namespace

std::expected<std::vector<Complex>, Error> StabilizerDecomposedState::to_statevector() const {
    if (num_qubits > kMaxStatevectorQubits) return std::unexpected(Error::statevector_too_large(num_qubits));
    ensure_memory_for(num_qubits);

    // Each term adds coefficient * amplitude into the running sum directly,
    // with the same values as expanding the term and adding it.
    std::vector<Complex> acc(std::size_t{1} << num_qubits, Complex{0.0, 0.0});
    const std::size_t r = num_pairs();
    for (std::size_t i = 0; i < r; ++i) stabilizers[i].accumulate_statevector(acc.data(), coefficients[i].to_complex());

    // Times global_factor, as a full complex product.
    const double gr = global_factor.real();
    const double gi = global_factor.imag();
    for (Complex& a : acc) a = Complex(a.real() * gr - a.imag() * gi, a.real() * gi + a.imag() * gr);
    return acc;
}

}  // namespace vostrel::simulator::state
