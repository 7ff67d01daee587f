// The program's replacement of every global operator new and delete: plain
// malloc and free, except that one allocation can be made to fail on demand
// (failing_allocator.hpp).  The aligned forms use aligned_alloc, whose memory
// free releases as well.

#include "common/failing_allocator.hpp"

#include <cstdlib>
#include <new>

namespace vostrel::test::failing_allocator {

namespace {

// Allocations still to go until the failing one; 0 when disarmed.
std::size_t countdown = 0;
bool fired = false;

// Whether the allocation being made is the one to fail.
bool fail_now() {
    if (countdown == 0 || --countdown != 0) return false;
    fired = true;
    return true;
}

void* allocate(std::size_t size) {
    if (fail_now()) return nullptr;
    return std::malloc(size ? size : 1);
}

void* allocate(std::size_t size, std::align_val_t align) {
    if (fail_now()) return nullptr;
    const auto a = static_cast<std::size_t>(align);
    // aligned_alloc wants a size that is a multiple of the alignment.
    return std::aligned_alloc(a, ((size ? size : 1) + a - 1) / a * a);
}

template <class... Align>
void* allocate_or_throw(std::size_t size, Align... align) {
    if (void* p = allocate(size, align...)) return p;
    throw std::bad_alloc();
}

}  // namespace

void arm(std::size_t k) {
    countdown = k;
    fired = false;
}

bool disarm() {
    countdown = 0;
    return fired;
}

}  // namespace vostrel::test::failing_allocator

using vostrel::test::failing_allocator::allocate;
using vostrel::test::failing_allocator::allocate_or_throw;

void* operator new(std::size_t size) { return allocate_or_throw(size); }
void* operator new[](std::size_t size) { return allocate_or_throw(size); }
void* operator new(std::size_t size, std::align_val_t align) { return allocate_or_throw(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return allocate_or_throw(size, align); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return allocate(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return allocate(size, align);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
