// The PauliString class: a Pauli operator without sign, parsed from text.

#include <string>

#include "classes.hpp"

namespace vostrel::python {

namespace {

using Pauli = PyPauliString;

// The parser returns either a value or an error, so a bad string raises ValueError with the prefix
// "Invalid Pauli string format: " followed by the parser's message, and a good one is moved into a
// new object.
PyObject* from_str(PyObject*, const Args& args) {
    std::string_view text = args[0].text();
    auto parsed = chform::pauli::PauliString::from_str(text);
    if (!parsed) raise(PyExc_ValueError, "Invalid Pauli string format: " + parsed.error().message());
    return wrap<Pauli>(std::move(*parsed));
}

// Exposed as a property, so Python code reads it without calling it.
PyObject* is_identity(PyObject* self) {
    return to_py(Shared<Pauli>(self)->is_identity());
}

PyObject* str(PyObject* self) {
    return to_py(Shared<Pauli>(self)->to_string());
}

// For an operator whose text is XZ this gives PauliString('XZ').
PyObject* repr(PyObject* self) {
    return to_py("PauliString('" + Shared<Pauli>(self)->to_string() + "')");
}

constexpr Signature kFromStr = static_method("PauliString", "from_str", {"s"});

PyMethodDef methods[] = {
    member<kFromStr, from_str>(),
    {},
};

PyGetSetDef properties[] = {
    property<is_identity>("is_identity"),
    {},
};

}  // namespace

ClassSpec PyPauliString::spec() {
    return {.name = "vostrel.PauliString",
            .methods = methods,
            .properties = properties,
            .str = &slot<str>,
            .repr = &slot<repr>};
}

}  // namespace vostrel::python
