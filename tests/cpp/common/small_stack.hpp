#pragma once
// Runs a call on a thread of its own with a small machine stack, as a Python
// thread started after threading.stack_size(...) has: an operation whose
// stack use grows with its input overflows it and kills the test program.

#include <pthread.h>

#include <cstddef>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace vostrel::test {

// The smallest stack a Python thread may be given (threading.stack_size
// accepts 32 KiB and up), at least PTHREAD_STACK_MIN on x86-64 glibc.
inline constexpr std::size_t kSmallStackBytes = 32 * 1024;

// Returns body() as run on a new thread whose stack is `stack_bytes` long;
// an exception thrown by body() is thrown again here.
template <class Body>
std::invoke_result_t<Body&> run_on_small_stack(Body body, std::size_t stack_bytes = kSmallStackBytes) {
    using Result = std::invoke_result_t<Body&>;
    struct Call {
        Body& body;
        std::optional<Result> result;
        std::exception_ptr error;
    } call{body, std::nullopt, nullptr};
    auto start = [](void* arg) -> void* {
        auto& c = *static_cast<Call*>(arg);
        try {
            c.result.emplace(c.body());
        } catch (...) {
            c.error = std::current_exception();
        }
        return nullptr;
    };

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) throw std::runtime_error("pthread_attr_init failed");
    const int sized = pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread;
    const int started = sized == 0 ? pthread_create(&thread, &attr, start, &call) : sized;
    pthread_attr_destroy(&attr);
    if (started != 0) throw std::runtime_error("no thread with a stack of " + std::to_string(stack_bytes) + " bytes");
    pthread_join(thread, nullptr);
    if (call.error) std::rethrow_exception(call.error);
    return std::move(*call.result);
}

}  // namespace vostrel::test
