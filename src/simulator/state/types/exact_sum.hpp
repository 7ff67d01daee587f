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
// undecided and never reads as zero.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vostrel::simulator::state {

class ExactSum {
public:
    static constexpr std::int64_t kMaxRange = std::int64_t{1} << 16;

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
    // usually follow; gives up beyond kMaxRange.
    bool widen(std::int64_t f) {
        constexpr std::int64_t kMargin = 16;
        std::int64_t low = f - kMargin, high = f + kMargin;
        if (!counts_.empty()) {
            const std::int64_t old_high = low_ + static_cast<std::int64_t>(counts_.size());
            low = f < low_ ? low - (old_high - low_) : low_;
            high = f >= old_high ? high + (old_high - low_) : old_high;
        }
        if (high - low > kMaxRange) {
            give_up();
            return false;
        }
        std::vector<std::int64_t> wider(static_cast<std::size_t>(high - low), 0);
        for (std::size_t i = 0; i < counts_.size(); ++i) wider[static_cast<std::size_t>(low_ - low) + i] = counts_[i];
        counts_ = std::move(wider);
        low_ = low;
        return true;
    }

    std::vector<std::int64_t> counts_;
    std::int64_t low_ = 0;
    bool decided_ = true;
};

}  // namespace vostrel::simulator::state
