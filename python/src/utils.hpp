#pragma once
// Seeds of the random operations, read from the Python value of a `seed`
// argument.

#include <optional>

#include "frame.hpp"
#include "random/chacha.hpp"

namespace vostrel::python {

// `obj` is nullptr when the seed was omitted or None: no seed.  An integer
// from 0 to 2^256 - 1 gives its 32 little-endian bytes (only the built-in int
// goes beyond 2^64), bytes of length 32 are taken as they are.  Failures are
// raised as PythonError, never with an argument-name prefix.
std::optional<random::Seed> parse_py_seed(PyObject* obj);

}  // namespace vostrel::python
