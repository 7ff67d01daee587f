#pragma once
// Counted allocations.  A program linked with counting_allocator.cpp runs
// every global operator new and delete through malloc and free and counts
// the bytes live at once as the allocator's chunks (usable size plus the
// 8-byte chunk header), so that the memory an operation holds at its peak
// can be read exactly, run after run.  For programs of one thread.

#include <cstddef>

namespace vostrel::test::counting_allocator {

// Bytes live now.
std::size_t live_bytes();
// The most bytes live at once since the last reset_peak().
std::size_t peak_bytes();
// Starts a new peak from the bytes live now.
void reset_peak();

// The most bytes that op() held at once beyond those live when it started.
template <class Op>
std::size_t peak_of(Op&& op) {
    const std::size_t before = live_bytes();
    reset_peak();
    op();
    return peak_bytes() - before;
}

}  // namespace vostrel::test::counting_allocator
