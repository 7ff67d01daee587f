#pragma once
// How much memory this process can still obtain, so that arrays the machine
// cannot hold are refused before they are allocated instead of letting the
// kernel kill the process.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "panic.hpp"

namespace vostrel::memory {

namespace detail {

// One unsigned number from a file such as a cgroup limit; nothing for a
// missing file or a non-number ("max").
inline std::optional<std::uint64_t> read_number(const char* path) {
    std::ifstream in(path);
    std::uint64_t value = 0;
    if (in >> value) return value;
    return std::nullopt;
}

// The value of one "Key: N kB" line of a /proc file, in bytes.
inline std::optional<std::uint64_t> read_kib_entry(const char* path, std::string_view wanted) {
    std::ifstream in(path);
    std::string key;
    std::uint64_t kib = 0;
    std::string rest;
    while (in >> key >> kib) {
        std::getline(in, rest);
        if (key == wanted) return kib * 1024;
    }
    return std::nullopt;
}

}  // namespace detail

// The kernel's estimate of available memory, lowered by a cgroup limit and by
// the process's address-space limit (RLIMIT_AS) where they apply.
inline std::uint64_t available_bytes() {
    using detail::read_kib_entry;
    using detail::read_number;
    std::uint64_t available = std::numeric_limits<std::uint64_t>::max();
    if (auto meminfo = read_kib_entry("/proc/meminfo", "MemAvailable:")) {
        available = *meminfo;
    } else {
        const long pages = ::sysconf(_SC_AVPHYS_PAGES);
        const long page_size = ::sysconf(_SC_PAGESIZE);
        if (pages > 0 && page_size > 0)
            available = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
    }
    // cgroup v2, then v1.
    auto limit = read_number("/sys/fs/cgroup/memory.max");
    auto usage = read_number("/sys/fs/cgroup/memory.current");
    if (!limit) {
        limit = read_number("/sys/fs/cgroup/memory/memory.limit_in_bytes");
        usage = read_number("/sys/fs/cgroup/memory/memory.usage_in_bytes");
    }
    if (limit) {
        const std::uint64_t used = usage.value_or(0);
        available = std::min(available, *limit > used ? *limit - used : 0);
    }
    rlimit as{};
    if (::getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
        const std::uint64_t mapped = read_kib_entry("/proc/self/status", "VmSize:").value_or(0);
        available = std::min<std::uint64_t>(available, as.rlim_cur > mapped ? as.rlim_cur - mapped : 0);
    }
    return available;
}

// Requests below this size are not checked: reading /proc costs more than
// they do, and the allocator's own failure covers them.
inline constexpr double kCheckedBytes = double(std::uint64_t{1} << 24);

// True when `bytes` (a double, since the sizes asked about may not fit a
// machine word) can be had, taking small requests for granted.
inline bool fits(double bytes) { return bytes < kCheckedBytes || bytes <= double(available_bytes()); }

// Stops with an internal-error report "<what()>: it needs about N bytes, more
// than the M bytes of memory available." unless `bytes` fits; `what` is only
// called then.
template <class What>
void ensure_fits(double bytes, What&& what) {
    if (fits(bytes)) return;
    char text[160];
    std::snprintf(text, sizeof text, ": it needs about %.6g bytes, more than the %.6g bytes of memory available.",
                  bytes, double(available_bytes()));
    panic(std::string(what()) + text);
}

}  // namespace vostrel::memory
