#pragma once
// How much memory this process can still obtain, so that arrays the machine
// cannot hold are refused before they are allocated instead of letting the
// kernel kill the process.
//
// These functions also run on the way out of a failed allocation, so they
// allocate nothing: files are read with open/read into stack buffers and
// parsed in place.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "panic.hpp"

namespace vostrel::memory {

namespace detail {

// Reads at most `capacity` bytes of the file at `path` into `buffer`; the
// number read, 0 for a missing or unreadable file.
inline std::size_t read_file(const char* path, char* buffer, std::size_t capacity) noexcept {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::size_t size = 0;
    while (size < capacity) {
        const ssize_t n = ::read(fd, buffer + size, capacity - size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        size += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return size;
}

// The unsigned decimal number at the start of `text` after blanks (saturated
// at 2^64 - 1); nothing when no digit follows.
inline std::optional<std::uint64_t> parse_number(std::string_view text) noexcept {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (at == text.size() || text[at] < '0' || text[at] > '9') return std::nullopt;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        const auto digit = static_cast<std::uint64_t>(text[at] - '0');
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return value;
}

// The value of the line "<key> N kB" of the text of a /proc file (the key
// with its colon, such as "VmSize:"), in bytes; nothing when no line starts
// with the key.
inline std::optional<std::uint64_t> kib_entry(std::string_view text, std::string_view key) noexcept {
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        if (line.starts_with(key)) {
            const auto kib = parse_number(line.substr(key.size()));
            if (!kib) return std::nullopt;
            return *kib > std::numeric_limits<std::uint64_t>::max() / 1024 ? std::numeric_limits<std::uint64_t>::max()
                                                                            : *kib * 1024;
        }
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return std::nullopt;
}

// One unsigned number from a file such as a cgroup limit; nothing for a
// missing file or a non-number ("max").
inline std::optional<std::uint64_t> read_number(const char* path) noexcept {
    char buffer[64];
    return parse_number(std::string_view(buffer, read_file(path, buffer, sizeof buffer)));
}

// The value of one "Key: N kB" line of a /proc file, in bytes.
inline std::optional<std::uint64_t> read_kib_entry(const char* path, std::string_view key) noexcept {
    char buffer[8192];  // /proc/meminfo and /proc/self/status take under 2 KiB
    return kib_entry(std::string_view(buffer, read_file(path, buffer, sizeof buffer)), key);
}

}  // namespace detail

// The smallest of: the kernel's estimate of available memory, the room left
// under a cgroup limit, and the room left under the process's address-space
// limit (RLIMIT_AS) by what it already maps.
inline std::uint64_t available_bytes() noexcept {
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
inline bool fits(double bytes) noexcept { return bytes < kCheckedBytes || bytes <= double(available_bytes()); }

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
