#pragma once
// Injected allocation failures.  A program linked with failing_allocator.cpp
// runs every global operator new through malloc, and can have the k-th
// allocation after arm(k) fail (operator new throws std::bad_alloc, the
// nothrow forms return null); the allocations after it succeed again.
//
// expect_all_or_nothing runs an operation once for each of its allocations,
// failing that one, and checks that every failed run left its object as it
// was and usable.

#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <optional>
#include <type_traits>

#include "panic.hpp"

namespace vostrel::test::failing_allocator {

// Makes the k-th allocation from now on fail (k >= 1).
void arm(std::size_t k);
// Stops failing allocations; true when the armed failure happened.
bool disarm();

// Whether op() allocates: its first allocation fails, and op() stops there.
template <class Op>
bool allocates(Op&& op) {
    arm(1);
    try {
        op();
    } catch (const std::bad_alloc&) {
    }
    return disarm();
}

// Runs op(copy) on a fresh copy of `original` with the k-th allocation of the
// run failing, for k = 1, 2, ... until a run completes without meeting the
// failure.  A run that meets it must either stop with std::bad_alloc or
// vostrel::Panic and leave its copy equal to `original` (by same(a, b), which
// compares every field), or complete just as a run without failures does.
// After a stopped run, op runs again on the same copy without failures and
// must give that same result and state: the object is still usable.  op
// returns its result (a value with ==, such as a std::expected).  Returns
// the number of runs that stopped, that is, of op's allocations.
template <class T, class Op, class Same>
std::size_t expect_all_or_nothing(const T& original, Op op, Same same) {
    using Result = std::invoke_result_t<Op&, T&>;
    T expected_state = original;
    const Result expected = op(expected_state);
    std::size_t stopped = 0;
    // Reports the first fault only.
    auto fault = [&](const char* what, std::size_t k) {
        ADD_FAILURE() << what << " (allocation " << k << " failed)";
        return stopped;
    };
    for (std::size_t k = 1;; ++k) {
        T copy = original;
        std::optional<Result> result;
        arm(k);
        try {
            result.emplace(op(copy));
        } catch (const std::bad_alloc&) {
        } catch (const vostrel::Panic&) {
        }
        if (!disarm()) {
            // The run made fewer than k allocations and completed untouched.
            if (!result || !(*result == expected) || !same(copy, expected_state))
                return fault("a run without failures went differently", k);
            return stopped;
        }
        if (result) {
            if (!(*result == expected) || !same(copy, expected_state))
                return fault("the run went on to a different end", k);
            continue;
        }
        ++stopped;
        if (!same(copy, original)) return fault("the stopped run changed its object", k);
        if (!(op(copy) == expected) || !same(copy, expected_state))
            return fault("the object went differently when run again", k);
    }
}

}  // namespace vostrel::test::failing_allocator
