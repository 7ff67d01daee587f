// The extension module `vostrel`: its one export PyInit_vostrel, which records
// the interpreter that first imports it, creates the four classes and caches
// the module object for every later import in that interpreter.

#include <atomic>
#include <cstdint>

#include "classes.hpp"

namespace vostrel::python {

namespace {

PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT,
    "vostrel",  // m_name
    "",         // m_doc: __doc__ is the empty string
    0,          // m_size
    nullptr,    // m_methods
    nullptr,    // m_slots
    nullptr,    // m_traverse
    nullptr,    // m_clear
    nullptr,    // m_free
};

// The interpreter that first initialised the module (-1 before that); set
// once, never reset.
std::atomic<std::int64_t> g_interpreter{-1};
PyObject* g_module = nullptr;

template <class Binding>
void add_class(PyObject* module) {
    PyTypeObject* type = class_object<Binding>();

    Ref all(PyObject_GetAttrString(module, "__all__"));
    if (!all) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) raise_pending();
        PyErr_Clear();
        all = checked(PyList_New(0));
        if (PyObject_SetAttrString(module, "__all__", all.get()) < 0) raise_pending();
    }
    Ref name = checked(PyUnicode_FromString(Binding::name));
    if (PyList_Append(all.get(), name.get()) < 0) expect_failed("could not append __name__ to __all__");
    if (PyObject_SetAttrString(module, Binding::name, reinterpret_cast<PyObject*>(type)) < 0) raise_pending();
}

PyObject* init() {
    std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (id == -1) raise_pending();
    std::int64_t expected = -1;
    if (!g_interpreter.compare_exchange_strong(expected, id, std::memory_order_acq_rel) && expected != id) {
        raise(PyExc_ImportError,
              "PyO3 modules do not yet support subinterpreters, see https://github.com/PyO3/pyo3/issues/576");
    }
    if (g_module) return Py_NewRef(g_module);

    Ref module = checked(PyModule_Create2(&g_module_def, 1013));
    add_class<PyQuantumGate>(module.get());
    add_class<PyQuantumCircuit>(module.get());
    add_class<PyQuantumState>(module.get());
    add_class<PyPauliString>(module.get());
    g_module = Py_NewRef(module.get());
    return module.release();
}

}  // namespace

}  // namespace vostrel::python

PyMODINIT_FUNC PyInit_vostrel() {
    return vostrel::python::guarded([] { return vostrel::python::init(); });
}
