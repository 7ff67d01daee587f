#pragma once
// A ChaCha stream cipher with 12 rounds used as a random generator.  Its word
// stream is the one of the well-known 12-round ChaCha generator keyed by 32
// bytes (stream 0, block counter 0): blocks are produced four at a time into a
// 64-word buffer, 32-bit draws take the next word and 64-bit draws join two
// consecutive words (the first as the low half), also across a refill.

#include <array>
#include <cstdint>
#include <optional>

namespace vostrel::random {

using Seed = std::array<std::uint8_t, 32>;

class ChaCha12Rng {
public:
    // Keyed by the 32 seed bytes (eight little-endian key words).
    static ChaCha12Rng from_seed(const Seed& seed);
    // Keyed by 32 bytes of operating-system entropy (getrandom(2), falling
    // back to /dev/urandom); stops with "from_entropy failed: ..." if neither works.
    static ChaCha12Rng from_entropy();
    // from_seed when a seed is given, from_entropy otherwise.
    static ChaCha12Rng from_optional_seed(const std::optional<Seed>& seed);

    std::uint32_t next_u32();
    std::uint64_t next_u64();
    // Uniform double in [0, 1): the top 53 bits of a 64-bit draw times 2^-53.
    double gen_f64();
    // A random bit: the top bit of a 32-bit draw.
    bool gen_bit();

private:
    explicit ChaCha12Rng(const Seed& key);
    void refill();

    std::array<std::uint32_t, 8> key_{};
    std::uint64_t counter_ = 0;
    std::array<std::uint32_t, 64> buffer_{};
    unsigned index_ = 64;
};

}  // namespace vostrel::random
