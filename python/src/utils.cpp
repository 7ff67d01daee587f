#include "utils.hpp"

#include <cstring>
#include <string>

#include "panic.hpp"

namespace vostrel::python {

std::optional<random::Seed> parse_py_seed(PyObject* obj) {
    if (!obj) return std::nullopt;
    random::Seed seed{};

    // Any integer below 2^64, read as an index argument is; a failure here
    // only means the other forms are tried.
    std::uint64_t small = 0;
    if (try_read_index(obj, small)) {
        for (std::size_t i = 0; i < 8; ++i) seed[i] = static_cast<std::uint8_t>(small >> (8 * i));
        return seed;
    }
    discard_pending();

    // The built-in int (by its type's name) through to_bytes(32, "little"),
    // which raises OverflowError for negative values and values of 2^256 or more.
    if (std::strcmp(Py_TYPE(obj)->tp_name, "int") == 0) {
        Ref bytes = checked(PyObject_CallMethod(obj, "to_bytes", "is", 32, "little"));
        if (!PyBytes_Check(bytes.get())) refuse_type(bytes.get(), "PyBytes");
        auto size = static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get()));
        if (size != seed.size()) {
            vostrel::panic("source slice length (" + std::to_string(size) + ") does not match destination slice length (" +
                           std::to_string(seed.size()) + ")");
        }
        std::memcpy(seed.data(), PyBytes_AS_STRING(bytes.get()), seed.size());
        return seed;
    }

    if (PyBytes_Check(obj)) {
        auto size = static_cast<std::size_t>(PyBytes_GET_SIZE(obj));
        if (size != seed.size()) raise(PyExc_ValueError, "Seed must be 32 bytes, got " + std::to_string(size));
        std::memcpy(seed.data(), PyBytes_AS_STRING(obj), seed.size());
        return seed;
    }

    raise(PyExc_TypeError, "Seed must be an integer or 32 bytes");
}

}  // namespace vostrel::python
