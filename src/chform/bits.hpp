#pragma once
// Packed bit vectors and square bit matrices: 64 bits per word, rows
// contiguous, so that the row operations of the CH-form engine (XOR of one row
// into another, AND with a vector, parity) run a word at a time.
//
// Padding invariant: the bits of the last word of a vector or a row beyond its
// length are always 0.  Every operation here keeps it, and the engine only ever
// XORs, ANDs and copies whole rows, which keeps it as well.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vostrel::chform {

using Word = std::uint64_t;

constexpr std::size_t words_for(std::size_t bits) { return (bits + 63) / 64; }

constexpr Word bit_mask(std::size_t i) { return Word{1} << (i & 63); }

// Operations on runs of words (a vector, or one row of a matrix).
namespace words {

inline bool parity(Word w) { return std::popcount(w) & 1; }

inline bool get(const Word* w, std::size_t i) { return (w[i >> 6] >> (i & 63)) & 1; }
inline void flip(Word* w, std::size_t i) { w[i >> 6] ^= bit_mask(i); }
inline void set(Word* w, std::size_t i, bool value) {
    Word mask = bit_mask(i);
    w[i >> 6] = value ? (w[i >> 6] | mask) : (w[i >> 6] & ~mask);
}

// dst ^= src
inline void xor_into(Word* dst, const Word* src, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) dst[i] ^= src[i];
}

// Parity of the number of positions set in both a and b.
inline bool and_parity(const Word* a, const Word* b, std::size_t n) {
    Word acc = 0;
    for (std::size_t i = 0; i < n; ++i) acc ^= a[i] & b[i];
    return parity(acc);
}

// Whether some position is set in both a and b.
inline bool and_any(const Word* a, const Word* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] & b[i]) return true;
    return false;
}

inline bool equal(const Word* a, const Word* b, std::size_t n) {
    Word diff = 0;
    for (std::size_t i = 0; i < n; ++i) diff |= a[i] ^ b[i];
    return diff == 0;
}

inline void copy(Word* dst, const Word* src, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];
}

inline bool any(const Word* a, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (a[i]) return true;
    return false;
}

inline std::size_t count(const Word* a, std::size_t n) {
    std::size_t c = 0;
    for (std::size_t i = 0; i < n; ++i) c += static_cast<std::size_t>(std::popcount(a[i]));
    return c;
}

constexpr std::size_t npos = static_cast<std::size_t>(-1);

// Index of the lowest set bit, or npos.
inline std::size_t find_first(const Word* a, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (a[i]) return i * 64 + static_cast<std::size_t>(std::countr_zero(a[i]));
    return npos;
}

// f(i) for every set bit i of the n words at a, ascending.
template <class F>
inline void for_each_set(const Word* a, std::size_t n, F&& f) {
    for (std::size_t w = 0; w < n; ++w)
        for (Word b = a[w]; b; b &= b - 1) f(w * 64 + static_cast<std::size_t>(std::countr_zero(b)));
}

// Removes bit `pos` from the `bits`-bit run starting at w: the bits above it
// move down by one and the top bit becomes 0.
inline void remove_bit(Word* w, std::size_t bits, std::size_t pos) {
    std::size_t n = words_for(bits);
    std::size_t k = pos >> 6;
    Word below = bit_mask(pos) - 1;
    Word word = w[k];
    Word shifted = (word & below) | ((word >> 1) & ~below);
    for (std::size_t i = k; i + 1 < n; ++i) {
        Word next = w[i + 1];
        w[i] = shifted | (next << 63);
        shifted = next >> 1;
    }
    w[n - 1] = shifted;
}

// dst |= src shifted up by `offset` bits (src has `bits` bits; dst must have
// room for offset + bits).
inline void or_shifted(Word* dst, const Word* src, std::size_t bits, std::size_t offset) {
    std::size_t n = words_for(bits);
    std::size_t k = offset >> 6;
    unsigned shift = offset & 63;
    if (shift == 0) {
        for (std::size_t i = 0; i < n; ++i) dst[k + i] |= src[i];
        return;
    }
    std::size_t top = words_for(offset + bits);
    for (std::size_t i = 0; i < n; ++i) {
        dst[k + i] |= src[i] << shift;
        if (k + i + 1 < top) dst[k + i + 1] |= src[i] >> (64 - shift);
    }
}

}  // namespace words

// `n` words of uninitialised scratch space: on the stack up to 128 words (the
// four rows of 2048 qubits that a Hadamard needs), on the heap beyond.  A
// larger stack buffer slows every gate down measurably.  The one allocation
// happens at construction, so an operation that takes its scratch space
// before it changes anything cannot be stopped halfway by a lack of memory.
class ScratchWords {
public:
    explicit ScratchWords(std::size_t n)
        : heap_(n > kInline ? std::make_unique<Word[]>(n) : nullptr), data_(heap_ ? heap_.get() : inline_), size_(n) {}
    ScratchWords(const ScratchWords&) = delete;
    ScratchWords& operator=(const ScratchWords&) = delete;

    Word* data() { return data_; }
    std::span<Word> span() { return {data_, size_}; }

private:
    static constexpr std::size_t kInline = 128;
    Word inline_[kInline];
    std::unique_ptr<Word[]> heap_;
    Word* data_;
    std::size_t size_;
};

class BitVector {
public:
    BitVector() = default;
    explicit BitVector(std::size_t size) : size_(size), words_(words_for(size), 0) {}

    std::size_t size() const { return size_; }
    std::size_t num_words() const { return words_.size(); }
    Word* data() { return words_.data(); }
    const Word* data() const { return words_.data(); }

    bool get(std::size_t i) const { return (words_[i >> 6] >> (i & 63)) & 1; }
    void set(std::size_t i, bool value) {
        Word mask = Word{1} << (i & 63);
        words_[i >> 6] = value ? (words_[i >> 6] | mask) : (words_[i >> 6] & ~mask);
    }
    void flip(std::size_t i) { words_[i >> 6] ^= Word{1} << (i & 63); }

    std::size_t count() const { return words::count(data(), num_words()); }
    bool any() const { return words::any(data(), num_words()); }

    // Removes entry i; the entries above it move down by one.
    void remove(std::size_t i) {
        words::remove_bit(data(), size_, i);
        --size_;
        words_.resize(words_for(size_));
    }

    // This vector followed by `tail`.
    BitVector concat(const BitVector& tail) const {
        BitVector out(size_ + tail.size_);
        std::copy(words_.begin(), words_.end(), out.words_.begin());
        if (tail.size_) words::or_shifted(out.data(), tail.data(), tail.size_, size_);
        return out;
    }

    bool operator==(const BitVector&) const = default;

private:
    std::size_t size_ = 0;
    std::vector<Word> words_;
};

class BitMatrix {
public:
    BitMatrix() = default;
    explicit BitMatrix(std::size_t n) : n_(n), stride_(words_for(n)), words_(n * words_for(n), 0) {}
    static BitMatrix identity(std::size_t n) {
        BitMatrix m(n);
        for (std::size_t i = 0; i < n; ++i) m.set(i, i, true);
        return m;
    }

    std::size_t size() const { return n_; }
    std::size_t stride() const { return stride_; }
    Word* row(std::size_t r) { return words_.data() + r * stride_; }
    const Word* row(std::size_t r) const { return words_.data() + r * stride_; }

    bool get(std::size_t r, std::size_t c) const { return (row(r)[c >> 6] >> (c & 63)) & 1; }
    void set(std::size_t r, std::size_t c, bool value) {
        Word mask = Word{1} << (c & 63);
        Word& w = row(r)[c >> 6];
        w = value ? (w | mask) : (w & ~mask);
    }
    void flip(std::size_t r, std::size_t c) { row(r)[c >> 6] ^= Word{1} << (c & 63); }

    // row dst ^= row src
    void xor_row(std::size_t dst, std::size_t src) { words::xor_into(row(dst), row(src), stride_); }
    void swap_rows(std::size_t a, std::size_t b) { std::swap_ranges(row(a), row(a) + stride_, row(b)); }
    // row r ^= row r of `other` (a matrix of the same size)
    void xor_row_from(const BitMatrix& other, std::size_t r) { words::xor_into(row(r), other.row(r), stride_); }

    // Sets every entry to 0.
    void clear() { std::fill(words_.begin(), words_.end(), Word{0}); }

    // ORs `block` into rows and columns offset .. offset + block.size() - 1.
    void or_block(const BitMatrix& block, std::size_t offset) {
        for (std::size_t r = 0; r < block.n_; ++r)
            words::or_shifted(row(offset + r), block.row(r), block.n_, offset);
    }

    // Removes row q and column q; the rows and columns above q move down by
    // one.  Works in place: the storage only shrinks.
    void remove_row_col(std::size_t q) {
        std::size_t n = n_ - 1;
        std::size_t new_stride = words_for(n);
        Word* base = words_.data();
        for (std::size_t r = 0, out = 0; r <= n; ++r) {
            if (r == q) continue;
            Word* src = base + r * stride_;
            words::remove_bit(src, n_, q);
            // The destination row never starts after the source row, and the
            // copy runs upwards, so it never overwrites a word it still needs.
            Word* dst = base + out * new_stride;
            if (dst != src) std::copy(src, src + new_stride, dst);
            ++out;
        }
        n_ = n;
        stride_ = new_stride;
        words_.resize(n * new_stride);
    }

    bool operator==(const BitMatrix&) const = default;

private:
    std::size_t n_ = 0;
    std::size_t stride_ = 0;
    std::vector<Word> words_;
};

}  // namespace vostrel::chform
