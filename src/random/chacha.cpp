#include "random/chacha.hpp"

#include <bit>
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "panic.hpp"

namespace vostrel::random {

namespace {

// Four 32-bit lanes: lane j holds one state word of block j of a refill, so
// the four blocks of a refill run through the rounds side by side.
using Lanes = std::uint32_t __attribute__((vector_size(16)));

constexpr std::uint32_t kConstants[4] = {0x61707865u, 0x3320646eu, 0x79622d32u, 0x6b206574u};
constexpr int kDoubleRounds = 6;

// The byte shuffles below rotate 32-bit lanes by whole bytes in little-endian order.
using Bytes = std::uint8_t __attribute__((vector_size(16)));
static_assert(std::endian::native == std::endian::little);

template <int Shift>
inline Lanes rotl(Lanes v) {
    if constexpr (Shift == 16) {
        // Whole-byte rotations are one byte shuffle.
        return reinterpret_cast<Lanes>(__builtin_shuffle(
            reinterpret_cast<Bytes>(v), Bytes{2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13}));
    } else if constexpr (Shift == 8) {
        return reinterpret_cast<Lanes>(__builtin_shuffle(
            reinterpret_cast<Bytes>(v), Bytes{3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14}));
    } else {
        return (v << Shift) | (v >> (32 - Shift));
    }
}

inline void quarter_round(Lanes& a, Lanes& b, Lanes& c, Lanes& d) {
    a += b;
    d = rotl<16>(d ^ a);
    c += d;
    b = rotl<12>(b ^ c);
    a += b;
    d = rotl<8>(d ^ a);
    c += d;
    b = rotl<7>(b ^ c);
}

inline Lanes splat(std::uint32_t w) { return Lanes{w, w, w, w}; }

// ---- operating-system entropy ---------------------------------------------

// The text of an operating-system error as the entropy source reports it.
std::string describe_os_error(int error) {
    if (error <= 0) return "errno: did not return a positive value";
    if (const char* text = strerrordesc_np(error)) return text;
    return "OS Error: " + std::to_string(error);
}

// Fills `dest` by repeated calls of `fill`, which returns the number of bytes
// written or -1 with errno set; interrupted calls are retried.  Returns 0 or
// the error number.
template <typename Fill>
int fill_exact(std::uint8_t* dest, std::size_t size, Fill fill) {
    while (size > 0) {
        ssize_t got = fill(dest, size);
        if (got < 0) {
            int error = errno;
            if (error == EINTR) continue;
            return error > 0 ? error : -1;
        }
        if (got == 0) return EIO;  // an entropy device never ends; treat an end as a read failure
        dest += got;
        size -= static_cast<std::size_t>(got);
    }
    return 0;
}

bool getrandom_available() {
    static const bool available = [] {
        if (syscall(SYS_getrandom, nullptr, 0, GRND_NONBLOCK) >= 0) return true;
        int error = errno;
        return error != ENOSYS && error != EPERM;  // no kernel support, or blocked by seccomp
    }();
    return available;
}

int open_readonly(const char* path, int& fd) {
    for (;;) {
        fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) return 0;
        if (errno != EINTR) return errno > 0 ? errno : -1;
    }
}

// /dev/urandom, read once /dev/random reports that the pool is initialised.
int fill_from_device(std::uint8_t* dest, std::size_t size) {
    int fd = -1;
    if (int error = open_readonly("/dev/random", fd)) return error;
    pollfd pfd{fd, POLLIN, 0};
    int error = 0;
    while (poll(&pfd, 1, -1) < 0) {
        if (errno != EINTR && errno != EAGAIN) {
            error = errno > 0 ? errno : -1;
            break;
        }
    }
    close(fd);
    if (error) return error;
    if ((error = open_readonly("/dev/urandom", fd))) return error;
    error = fill_exact(dest, size, [fd](std::uint8_t* buf, std::size_t n) { return read(fd, buf, n); });
    close(fd);
    return error;
}

int fill_entropy(std::uint8_t* dest, std::size_t size) {
    if (!getrandom_available()) return fill_from_device(dest, size);
    return fill_exact(dest, size, [](std::uint8_t* buf, std::size_t n) {
        return static_cast<ssize_t>(syscall(SYS_getrandom, buf, n, 0));
    });
}

}  // namespace

ChaCha12Rng::ChaCha12Rng(const Seed& key) {
    for (std::size_t i = 0; i < key_.size(); ++i) {
        key_[i] = static_cast<std::uint32_t>(key[4 * i]) | static_cast<std::uint32_t>(key[4 * i + 1]) << 8 |
                  static_cast<std::uint32_t>(key[4 * i + 2]) << 16 |
                  static_cast<std::uint32_t>(key[4 * i + 3]) << 24;
    }
}

ChaCha12Rng ChaCha12Rng::from_seed(const Seed& seed) { return ChaCha12Rng(seed); }

ChaCha12Rng ChaCha12Rng::from_entropy() {
    Seed seed{};
    if (int error = fill_entropy(seed.data(), seed.size())) {
        panic("from_entropy failed: " + describe_os_error(error));
    }
    return ChaCha12Rng(seed);
}

ChaCha12Rng ChaCha12Rng::from_optional_seed(const std::optional<Seed>& seed) {
    return seed ? from_seed(*seed) : from_entropy();
}

// Four blocks with counters c .. c+3 (stream 0) into the 64-word buffer.
void ChaCha12Rng::refill() {
    Lanes input[16];
    for (int i = 0; i < 4; ++i) input[i] = splat(kConstants[i]);
    for (int i = 0; i < 8; ++i) input[4 + i] = splat(key_[i]);
    Lanes low, high;
    for (int j = 0; j < 4; ++j) {
        std::uint64_t block = counter_ + static_cast<std::uint64_t>(j);
        low[j] = static_cast<std::uint32_t>(block);
        high[j] = static_cast<std::uint32_t>(block >> 32);
    }
    input[12] = low;
    input[13] = high;
    input[14] = splat(0);
    input[15] = splat(0);

    Lanes x[16];
    for (int i = 0; i < 16; ++i) x[i] = input[i];
    for (int round = 0; round < kDoubleRounds; ++round) {
        quarter_round(x[0], x[4], x[8], x[12]);
        quarter_round(x[1], x[5], x[9], x[13]);
        quarter_round(x[2], x[6], x[10], x[14]);
        quarter_round(x[3], x[7], x[11], x[15]);
        quarter_round(x[0], x[5], x[10], x[15]);
        quarter_round(x[1], x[6], x[11], x[12]);
        quarter_round(x[2], x[7], x[8], x[13]);
        quarter_round(x[3], x[4], x[9], x[14]);
    }
    // Transpose each group of four state words so that every block's words
    // land contiguously: block j fills buffer words 16j .. 16j+15.
    for (int r = 0; r < 4; ++r) {
        const Lanes a = x[4 * r] + input[4 * r];
        const Lanes b = x[4 * r + 1] + input[4 * r + 1];
        const Lanes c = x[4 * r + 2] + input[4 * r + 2];
        const Lanes d = x[4 * r + 3] + input[4 * r + 3];
        const Lanes ab_low = __builtin_shuffle(a, b, Lanes{0, 4, 1, 5});
        const Lanes cd_low = __builtin_shuffle(c, d, Lanes{0, 4, 1, 5});
        const Lanes ab_high = __builtin_shuffle(a, b, Lanes{2, 6, 3, 7});
        const Lanes cd_high = __builtin_shuffle(c, d, Lanes{2, 6, 3, 7});
        const Lanes rows[4] = {
            __builtin_shuffle(ab_low, cd_low, Lanes{0, 1, 4, 5}),
            __builtin_shuffle(ab_low, cd_low, Lanes{2, 3, 6, 7}),
            __builtin_shuffle(ab_high, cd_high, Lanes{0, 1, 4, 5}),
            __builtin_shuffle(ab_high, cd_high, Lanes{2, 3, 6, 7}),
        };
        for (int j = 0; j < 4; ++j) std::memcpy(&buffer_[static_cast<std::size_t>(16 * j + 4 * r)], &rows[j], 16);
    }
    counter_ += 4;
}

std::uint32_t ChaCha12Rng::next_u32() {
    if (index_ >= buffer_.size()) {
        refill();
        index_ = 0;
    }
    return buffer_[index_++];
}

std::uint64_t ChaCha12Rng::next_u64() {
    if (index_ + 1 < buffer_.size()) {
        std::uint64_t value = static_cast<std::uint64_t>(buffer_[index_ + 1]) << 32 | buffer_[index_];
        index_ += 2;
        return value;
    }
    if (index_ >= buffer_.size()) {
        refill();
        index_ = 2;
        return static_cast<std::uint64_t>(buffer_[1]) << 32 | buffer_[0];
    }
    // The last word of this buffer is the low half, the first word of the next one the high half.
    std::uint64_t low = buffer_[index_];
    refill();
    index_ = 1;
    return static_cast<std::uint64_t>(buffer_[0]) << 32 | low;
}

double ChaCha12Rng::gen_f64() { return static_cast<double>(next_u64() >> 11) * 0x1.0p-53; }

bool ChaCha12Rng::gen_bit() { return (next_u32() >> 31) != 0; }

}  // namespace vostrel::random
