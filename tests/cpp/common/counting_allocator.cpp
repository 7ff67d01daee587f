// The program's replacement of every global operator new and delete, counting
// live and peak bytes (counting_allocator.hpp).

#include "common/counting_allocator.hpp"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace vostrel::test::counting_allocator {

namespace {

std::size_t g_live = 0;
std::size_t g_peak = 0;

// Each block counts as its usable size plus the 8-byte chunk header, so p must come from malloc or
// aligned_alloc and must not be freed yet.
std::size_t chunk_of(void* p) { return malloc_usable_size(p) + 8; }

}  // namespace

std::size_t live_bytes() { return g_live; }
std::size_t peak_bytes() { return g_peak; }
// Starting the peak at the live count lets peak_of measure only what its operation adds.
void reset_peak() { g_peak = g_live; }

void* counted(void* p) {
    // A null from the C allocator becomes bad_alloc, so no counted operator new returns null.
    if (!p) throw std::bad_alloc();
    g_live += chunk_of(p);
    g_peak = std::max(g_peak, g_live);
    return p;
}

void release(void* p) noexcept {
    if (!p) return;
    // The size is read before free, while the block still belongs to the program.
    g_live -= chunk_of(p);
    std::free(p);
}

void* aligned(std::size_t size, std::align_val_t align) {
    const auto a = static_cast<std::size_t>(align);
    // Rounds the size up to a multiple of the alignment: size 10 with alignment 16 gives (10 + 15)
    // / 16 * 16 = 16.
    return std::aligned_alloc(a, (std::max<std::size_t>(size, 1) + a - 1) / a * a);
}

}  // namespace vostrel::test::counting_allocator

using vostrel::test::counting_allocator::aligned;
using vostrel::test::counting_allocator::counted;
using vostrel::test::counting_allocator::release;

// A request of zero bytes asks malloc for one, so that malloc does not return null and cause
// bad_alloc.
void* operator new(std::size_t size) { return counted(std::malloc(std::max<std::size_t>(size, 1))); }
void* operator new[](std::size_t size) { return counted(std::malloc(std::max<std::size_t>(size, 1))); }
void* operator new(std::size_t size, std::align_val_t align) { return counted(aligned(size, align)); }
void* operator new[](std::size_t size, std::align_val_t align) { return counted(aligned(size, align)); }
// Every delete form ignores its size and alignment arguments, since free releases aligned_alloc
// memory too.
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
