#pragma once
// Runs a function on a machine stack of its own, taken from the heap, and
// comes back to the caller's stack when it ends.  For library code that needs
// more machine stack than a small thread may have (Python lets threads have
// as little as 32 KiB) and runs rarely, such as compiling a pattern once: a
// call costs a few system calls.

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <type_traits>

#include "panic.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define VOSTREL_ANNOTATE_STACK_SWITCH 1
#endif

namespace vostrel {

namespace detail {

struct HeapStackCall {
    void (*run)(void*);
    void* function;
    std::exception_ptr error;
#ifdef VOSTREL_ANNOTATE_STACK_SWITCH
    // AddressSanitizer is told of each switch, so that it knows which stack
    // the code runs on.
    void* fake_stack = nullptr;
    const void* caller_bottom = nullptr;
    std::size_t caller_size = 0;
#endif
};

// The first frame on the new stack.  makecontext passes int arguments only,
// so the call's address comes in two halves.  Nothing may unwind past this
// frame: an exception is kept and thrown again on the caller's stack.
inline void heap_stack_entry(unsigned high, unsigned low) {
    auto* call = reinterpret_cast<HeapStackCall*>((static_cast<std::uintptr_t>(high) << 32) | low);
#ifdef VOSTREL_ANNOTATE_STACK_SWITCH
    __sanitizer_finish_switch_fiber(nullptr, &call->caller_bottom, &call->caller_size);
#endif
    try {
        call->run(call->function);
    } catch (...) {
        call->error = std::current_exception();
    }
#ifdef VOSTREL_ANNOTATE_STACK_SWITCH
    __sanitizer_start_switch_fiber(nullptr, call->caller_bottom, call->caller_size);
#endif
}

// `bytes` of stack from the operating system, with an inaccessible page
// below it, so that running past its end faults at once instead of
// overwriting other memory.
class HeapStack {
public:
    explicit HeapStack(std::size_t bytes) : guard_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
        size_ = (bytes + guard_ - 1) / guard_ * guard_ + guard_;
        void* block = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) throw std::bad_alloc();
        base_ = static_cast<char*>(block);
        if (mprotect(base_, guard_, PROT_NONE) != 0) {
            munmap(base_, size_);
            throw std::bad_alloc();
        }
    }
    HeapStack(const HeapStack&) = delete;
    HeapStack& operator=(const HeapStack&) = delete;
    ~HeapStack() { munmap(base_, size_); }

    void* bottom() const { return base_ + guard_; }
    std::size_t size() const { return size_ - guard_; }

private:
    std::size_t guard_;
    std::size_t size_;
    char* base_;
};

}  // namespace detail

// Calls f() on a stack of at least `bytes` bytes from the heap; an exception
// that f() throws is thrown again here.  A lack of memory for the stack
// throws std::bad_alloc before f() runs.
template <class F>
void on_heap_stack(std::size_t bytes, F&& f) {
    static_assert(sizeof(std::uintptr_t) <= 2 * sizeof(unsigned));
    using Function = std::remove_reference_t<F>;
    const detail::HeapStack stack(bytes);
    detail::HeapStackCall call{[](void* function) { (*static_cast<Function*>(function))(); },
                               const_cast<void*>(static_cast<const void*>(&f)), nullptr};
    ucontext_t caller;
    ucontext_t callee;
    if (getcontext(&callee) != 0) panic("getcontext failed");
    callee.uc_stack.ss_sp = stack.bottom();
    callee.uc_stack.ss_size = stack.size();
    callee.uc_link = &caller;
    const auto address = reinterpret_cast<std::uintptr_t>(&call);
    makecontext(&callee, reinterpret_cast<void (*)()>(&detail::heap_stack_entry), 2,
                static_cast<unsigned>(address >> 32), static_cast<unsigned>(address & 0xffffffffu));
    // swapcontext, written as getcontext and setcontext: the caller's context
    // is saved here, and the callee's end (uc_link) resumes it, a second
    // return from getcontext.  (Sanitizers print a warning on the first call
    // of swapcontext itself.)
    volatile bool switched = false;
    if (getcontext(&caller) != 0) panic("getcontext failed");
    if (!switched) {
        switched = true;
#ifdef VOSTREL_ANNOTATE_STACK_SWITCH
        __sanitizer_start_switch_fiber(&call.fake_stack, stack.bottom(), stack.size());
#endif
        setcontext(&callee);
        panic("setcontext failed");
    }
#ifdef VOSTREL_ANNOTATE_STACK_SWITCH
    __sanitizer_finish_switch_fiber(call.fake_stack, nullptr, nullptr);
#endif
    if (call.error) std::rethrow_exception(call.error);
}

}  // namespace vostrel
