#pragma once
// Drives one generator through a list of draws ("u32:N", "u64:N", "f64:N",
// "bool:N", "binomial:TRIALS:P[:N]", left to right) and compares every value
// with the recorded values of the reference stream for the same operations.
// "skip:N" draws N words without checking them (words of the stream left out
// of the expected values).

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "random/binomial.hpp"
#include "random/chacha.hpp"

namespace vostrel::random::test_support {

// Seeds as 64 hex digits, the 32 bytes in order.
inline constexpr std::string_view kSeedZero = "0000000000000000000000000000000000000000000000000000000000000000";
inline constexpr std::string_view kSeedOnes = "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff";
inline constexpr std::string_view kSeedCounting = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
inline constexpr std::string_view kSeedMixed = "9e3779b97f4a7c15f39cc0605cedc8341082276bf3a27251f86c6a11d0c18e95";

inline Seed seed_from_hex(std::string_view hex) {
    Seed seed{};
    for (std::size_t i = 0; i < seed.size(); ++i) {
        seed[i] = static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(2 * i, 2)), nullptr, 16));
    }
    return seed;
}

inline std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream{std::string(text)};
    while (std::getline(stream, part, separator)) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

// Runs `ops` on the generator keyed by `seed_hex` and expects the values of
// `expected` (blank-separated, in the reference stream's order); doubles are
// compared to the bit.
inline void expect_draws(std::string_view seed_hex, std::string_view ops, std::string_view expected) {
    auto rng = ChaCha12Rng::from_seed(seed_from_hex(seed_hex));
    const std::vector<std::string> values = split(expected, ' ');
    std::size_t next = 0;
    auto expect_next = [&](const std::string& op, auto check) {
        ASSERT_LT(next, values.size()) << "more draws than expected values, at " << op;
        SCOPED_TRACE("value " + std::to_string(next) + " (" + op + "), expected " + values[next]);
        check(values[next]);
        ++next;
    };
    for (const std::string& op : split(ops, ' ')) {
        const std::vector<std::string> parts = split(op, ':');
        const std::string& kind = parts[0];
        const std::size_t count_at = kind == "binomial" ? 3 : 1;
        const unsigned long count = parts.size() > count_at ? std::stoul(parts[count_at]) : 1;
        for (unsigned long i = 0; i < count; ++i) {
            if (kind == "skip") {
                rng.next_u32();
            } else if (kind == "u32") {
                expect_next(op, [&](const std::string& v) { EXPECT_EQ(rng.next_u32(), std::stoull(v)); });
            } else if (kind == "u64") {
                expect_next(op, [&](const std::string& v) { EXPECT_EQ(rng.next_u64(), std::stoull(v)); });
            } else if (kind == "f64") {
                expect_next(op, [&](const std::string& v) {
                    const double want = std::strtod(v.c_str(), nullptr);
                    const double got = rng.gen_f64();
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want)) << got;
                });
            } else if (kind == "bool") {
                expect_next(op, [&](const std::string& v) { EXPECT_EQ(rng.gen_bit(), v == "1"); });
            } else if (kind == "binomial") {
                const std::uint64_t n = std::stoull(parts[1]);
                const double p = std::strtod(parts[2].c_str(), nullptr);
                expect_next(op, [&](const std::string& v) {
                    auto drawn = binomial(rng, n, p);
                    ASSERT_TRUE(drawn.has_value());
                    EXPECT_EQ(*drawn, std::stoull(v));
                });
            } else {
                FAIL() << "unknown operation " << op;
            }
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
    EXPECT_EQ(next, values.size()) << "fewer draws than expected values";
}

// One row of a table of draws: `expected` holds the reference stream's values
// for `ops` on the generator keyed by `seed` (skipped words left out).
struct DrawCase {
    const char* what;
    std::string_view seed;
    const char* ops;
    const char* expected;
};

inline void expect_all(const std::vector<DrawCase>& cases) {
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": seed " + std::string(c.seed) + ", " + c.ops);
        expect_draws(c.seed, c.ops, c.expected);
    }
}

}  // namespace vostrel::random::test_support
