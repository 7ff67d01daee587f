#pragma once
// An exact sum of real numbers of the form cos(pi*m/4) * 2^(-e/2) (m, e
// integers): each such number is 0 or +-2^(-f/2) for an integer f, so the sum
// is A + B*sqrt(2) with dyadic rationals A (the terms of even f) and B (odd
// f).  Since sqrt(2) is irrational, the sum is zero exactly when A and B both
// are.  The real parts of the products of exact coefficients and exact
// overlaps are such numbers, which lets a squared norm be told from zero
// whatever rounding its floating-point sum suffers.
//
// The sum keeps a signed count per power f, in one array over the range of f
// met so far.  A range wider than kMaxRange gives up: the sum is then
// undecided and never reads as zero.  A sum told the bounds of its powers
// takes its array at once and never allocates again, also when cleared and
// reused.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "panic.hpp"

namespace vostrel::simulator::state {

class ExactSum {
public:
    static constexpr std::int64_t kMaxRange = std::int64_t{1} << 16;

    ExactSum() = default;
    // A sum whose powers f all lie in [low, high].
    ExactSum(std::int64_t low, std::int64_t high) : bound_low_(low), bound_end_(high + 1) {
        counts_.reserve(static_cast<std::size_t>(std::min(bound_end_ - bound_low_, kMaxRange)));
    }

    // Back to the empty sum, keeping the array.
    void clear() {
        counts_.clear();
        low_ = 0;
        decided_ = true;
    }

    // Adds cos(pi*m/4) * 2^(-e/2): +-2^(-e/2) for m = 0 or 4, +-2^(-(e+1)/2)
    // for odd m, nothing for m = 2 or 6.
    void add_real_part(std::int64_t e, unsigned m) {
        static constexpr std::int8_t kSign[8] = {1, 1, 0, -1, -1, -1, 0, 1};
        m &= 7;
        if (kSign[m] != 0) add(e + (m & 1), kSign[m]);
    }

    // Stops tracking: the sum becomes undecided.
    void give_up() {
        decided_ = false;
        counts_.clear();
    }

    // Whether the sum is known to be exactly 0 (an empty sum is).
    bool is_zero() const {
        if (!decided_) return false;
        const std::int64_t size = static_cast<std::int64_t>(counts_.size());
        // Per parity of f, the sum is 2^(-F/2) * sum_j c(F - 2j) * 2^j with F
        // the largest f: an integer in base 2 with signed digits.  From the
        // lowest digit up, an odd digit makes it odd and so nonzero; an even
        // one carries its half into the next digit.
        for (std::int64_t parity = 0; parity < 2; ++parity) {
            std::int64_t carry = 0;
            for (std::int64_t i = size - 1 - parity; i >= 0; i -= 2) {
                const std::int64_t digit = counts_[static_cast<std::size_t>(i)] + carry;
                if (digit & 1) return false;
                carry = digit / 2;
            }
            if (carry != 0) return false;
        }
        return true;
    }

private:
    // The count of 2^(-f/2) sits at index f - low_.
    void add(std::int64_t f, std::int64_t count) {
        if (!decided_) return;
        if (counts_.empty() || f < low_ || f >= low_ + static_cast<std::int64_t>(counts_.size())) {
            if (!widen(f)) return;
        }
        counts_[static_cast<std::size_t>(f - low_)] += count;
    }

    // Makes room for f, with a margin on both sides for the neighbours that
    // usually follow (within the bounds); gives up beyond kMaxRange.  Within
    // the array's capacity the counts move up in place.  The array never
    // reaches past the bounds, so a power outside them is an internal failure
    // (a bound its caller got wrong), never a write outside the array.
    bool widen(std::int64_t f) {
        if (f < bound_low_ || f >= bound_end_) {
            panic("internal error: power " + std::to_string(f) + " outside the bounds [" +
                  std::to_string(bound_low_) + ", " + std::to_string(bound_end_ - 1) + "] of an exact sum");
        }
        constexpr std::int64_t kMargin = 16;
        std::int64_t low = f - kMargin, high = f + kMargin;
        if (!counts_.empty()) {
            const std::int64_t old_high = low_ + static_cast<std::int64_t>(counts_.size());
            low = f < low_ ? low - (old_high - low_) : low_;
            high = f >= old_high ? high + (old_high - low_) : old_high;
        }
        low = std::max(low, bound_low_);
        high = std::min(high, bound_end_);
        if (high - low > kMaxRange) {
            give_up();
            return false;
        }
        const std::size_t old_size = counts_.size();
        const std::size_t shift = old_size == 0 ? 0 : static_cast<std::size_t>(low_ - low);
        counts_.resize(static_cast<std::size_t>(high - low), 0);
        if (shift != 0) {
            std::copy_backward(counts_.begin(), counts_.begin() + static_cast<std::ptrdiff_t>(old_size),
                               counts_.begin() + static_cast<std::ptrdiff_t>(old_size + shift));
            std::fill(counts_.begin(), counts_.begin() + static_cast<std::ptrdiff_t>(shift), 0);
        }
        low_ = low;
        return true;
    }

    std::vector<std::int64_t> counts_;
    std::int64_t low_ = 0;
    bool decided_ = true;
    // Every f added lies in [bound_low_, bound_end_).
    std::int64_t bound_low_ = std::numeric_limits<std::int64_t>::min();
    std::int64_t bound_end_ = std::numeric_limits<std::int64_t>::max();
};

}  // namespace vostrel::simulator::state
