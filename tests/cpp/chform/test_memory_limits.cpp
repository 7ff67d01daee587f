// Forms and random draws too large for the memory still available are refused
// before anything is allocated, with a report that names the qubit count; the
// memory available counts what the process already maps against its
// address-space limit.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <optional>
#include <string>

#include "chform/circuit/clifford_circuit.hpp"
#include "form_support.hpp"
#include "memory.hpp"

namespace chform_test {

TEST(MemoryLimits, HugeFormsAndDrawsAreRefusedBeforeAllocation) {
    // 10^7 qubits: three bit matrices of about 12.5 TB each.
    EXPECT_EQ(panic_message([] { (void)StabilizerCHForm::create(10'000'000); }).rfind(
                  "Cannot hold a CH form of 10000000 qubits: it needs about ", 0),
              0u);
    EXPECT_EQ(panic_message([] {
                  (void)vostrel::chform::circuit::CliffordCircuit::random_clifford(10'000'000, std::nullopt);
              }).rfind("Cannot draw a random Clifford circuit of 10000000 qubits: it needs about ", 0),
              0u);
    // Ordinary sizes are untouched by the check.
    auto form = StabilizerCHForm::create(3);
    ASSERT_TRUE(form.has_value());
    EXPECT_EQ(form->num_qubits, 3u);
}

TEST(MemoryLimits, ProcEntriesAreFoundOnAnyLine) {
    using vostrel::memory::detail::kib_entry;
    // The head of a real /proc/self/status: the wanted line is far from the first.
    const std::string status =
        "Name:\tpython3\nUmask:\t0022\nState:\tR (running)\nPid:\t4242\n"
        "VmPeak:\t  120364 kB\nVmSize:\t  118360 kB\nVmLck:\t       0 kB\n";
    EXPECT_EQ(kib_entry(status, "VmSize:"), std::optional<std::uint64_t>(118360u * 1024));
    EXPECT_EQ(kib_entry(status, "VmPeak:"), std::optional<std::uint64_t>(120364u * 1024));
    EXPECT_EQ(kib_entry(status, "VmData:"), std::nullopt);
    EXPECT_EQ(kib_entry("MemTotal:       24000000 kB\nMemAvailable:   123 kB", "MemAvailable:"),
              std::optional<std::uint64_t>(123u * 1024));
    EXPECT_EQ(kib_entry("", "VmSize:"), std::nullopt);
    // cgroup files: a number, or "max" for no limit.
    EXPECT_EQ(vostrel::memory::detail::parse_number("8589934592\n"), std::optional<std::uint64_t>(8589934592u));
    EXPECT_EQ(vostrel::memory::detail::parse_number("max\n"), std::nullopt);
}

TEST(MemoryLimits, WhatIsMappedCountsAgainstTheAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer maps its own address space";
#endif
    const auto mapped = vostrel::memory::detail::read_kib_entry("/proc/self/status", "VmSize:");
    ASSERT_TRUE(mapped.has_value());
    ASSERT_GT(*mapped, 0u);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &saved), 0);
    const std::uint64_t headroom = std::uint64_t{512} << 20;
    rlimit limited = saved;
    limited.rlim_cur = *mapped + headroom;
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &limited), 0);
    const std::uint64_t available = vostrel::memory::available_bytes();
    const bool fits_half = vostrel::memory::fits(double(headroom / 2));
    const bool fits_twice = vostrel::memory::fits(double(2 * headroom));
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &saved), 0);
    // The limit less what is mapped, not the limit itself.
    EXPECT_LE(available, headroom);
    EXPECT_GE(available, headroom - (std::uint64_t{32} << 20));
    EXPECT_TRUE(fits_half);
    EXPECT_FALSE(fits_twice);
}

}  // namespace chform_test
