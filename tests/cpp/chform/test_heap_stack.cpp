// Running a function on a stack of its own: from a thread whose stack is far
// too small for the function, its result and its exceptions come back.

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>

#include "common/small_stack.hpp"
#include "heap_stack.hpp"

namespace {

using vostrel::on_heap_stack;
using vostrel::test::kSmallStack;
using vostrel::test::on_small_stack;

// Uses about `depth` KiB of machine stack.
[[gnu::noinline]] std::size_t deep(std::size_t depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth == 0) return frame[0];
    return deep(depth - 1) + 1 + static_cast<std::size_t>(frame[0] != static_cast<char>(depth));
}

TEST(HeapStack, RunsWhatTheCallersStackCannotHold) {
    const std::size_t depth = 4 * kSmallStack / 1024;
    const std::size_t on_its_own = on_small_stack([&] {
        std::size_t result = 0;
        on_heap_stack(16 * kSmallStack, [&] { result = deep(depth); });
        return result;
    });
    EXPECT_EQ(on_its_own, depth);

    // An exception crosses back to the caller's stack, which goes on.
    const bool caught = on_small_stack([] {
        try {
            on_heap_stack(kSmallStack, [] { throw std::runtime_error("thrown on its own stack"); });
        } catch (const std::runtime_error& e) {
            return std::string(e.what()) == "thrown on its own stack";
        }
        return false;
    });
    EXPECT_TRUE(caught);
}

}  // namespace
