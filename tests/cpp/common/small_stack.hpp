#pragma once
// Running a function on a thread whose machine stack is 32 KiB, the smallest
// that Python's threading.stack_size() accepts.  Code that keeps a large
// block, or an amount that grows with its input, on the machine stack dies
// there with SIGSEGV.

#include <pthread.h>

#include <cstddef>
#include <exception>
#include <optional>
#include <system_error>
#include <utility>

namespace vostrel::test {

inline constexpr std::size_t kSmallStack = 32 * 1024;

// Calls f() on a new thread with a stack of `bytes` bytes (kSmallStack, or
// down to PTHREAD_STACK_MIN) and returns its result; an exception that f()
// throws is thrown again here.
template <class F>
auto on_small_stack(F f, std::size_t bytes = kSmallStack) -> decltype(f()) {
    using Result = decltype(f());
    struct Call {
        F& f;
        std::optional<Result> result;
        std::exception_ptr error;
    };
    Call call{f, std::nullopt, nullptr};
    const auto run = [](void* data) -> void* {
        Call& c = *static_cast<Call*>(data);
        try {
            c.result.emplace(c.f());
        } catch (...) {
            c.error = std::current_exception();
        }
        return nullptr;
    };
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int rc = pthread_attr_setstacksize(&attr, bytes);
    pthread_t thread;
    if (rc == 0) rc = pthread_create(&thread, &attr, run, &call);
    pthread_attr_destroy(&attr);
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "cannot start a thread with a small stack");
    pthread_join(thread, nullptr);
    if (call.error) std::rethrow_exception(call.error);
    return std::move(*call.result);
}

// Calls f() below `kib` KiB of frames of its own, as an interpreter's frames
// stand above a library call on a thread's stack, and returns its result.
template <class F>
[[gnu::noinline]] auto below_frames(std::size_t kib, F&& f) -> decltype(f()) {
    volatile char frame[1024];
    frame[0] = 0;
    if (kib == 0) return f();
    auto result = below_frames(kib - 1, f);
    frame[1] = frame[0];
    return result;
}

}  // namespace vostrel::test
