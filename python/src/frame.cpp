#include "frame.hpp"

#include <unistd.h>
#include <unwind.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "panic.hpp"

namespace vostrel::python {

namespace {

// A PanicException raised by Python code that the system called back, on its
// way out again as a new PanicException with the same message.
struct ResumedPanic {
    std::string message;
};

PyObject* g_panic_type = nullptr;

// Writes to the process's standard error (file descriptor 2), unbuffered.
void write_stderr(std::string_view text) noexcept {
    while (!text.empty()) {
        ssize_t n = ::write(2, text.data(), text.size());
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

[[noreturn]] void abort_at_boundary() noexcept {
    write_stderr("uncaught panic at ffi boundary\n");
    std::abort();
}

// The UTF-8 form of a new str reference (lone surrogates become U+FFFD);
// nullopt, with the exception dropped, when it is NULL or cannot be encoded.
std::optional<std::string> utf8(PyObject* owned) {
    Ref text(owned);
    if (text) {
        Ref bytes(PyUnicode_AsEncodedString(text.get(), "utf-8", "replace"));
        if (bytes) {
            return std::string(PyBytes_AS_STRING(bytes.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get())));
        }
    }
    PyErr_Clear();
    return std::nullopt;
}

std::string repr_of(PyObject* obj) {
    return obj ? utf8(PyObject_Repr(obj)).value_or("<unprintable>") : "None";
}

// Takes the pending exception as "PyErr { type: ..., value: ..., traceback: ... }"
// and clears it.
std::string describe_pending() {
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    Ref t(type), v(value), b(tb);
    return "PyErr { type: " + repr_of(type) + ", value: " + repr_of(value) + ", traceback: " + repr_of(tb) + " }";
}

// Prints the pending exception with its traceback on sys.stderr and clears it.
void display_pending() {
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    if (value && tb) PyException_SetTraceback(value, tb);
    if (type) PyErr_Display(type, value, tb);
    PyErr_Clear();
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
}

bool panic_pending() {
    return g_panic_type && PyErr_Occurred() == g_panic_type;
}

// Raises the pending PanicException again as an internal failure.
[[noreturn]] void resume_panic() {
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    std::string message = utf8(PyObject_Str(value)).value_or("Unwrapped panic from Python code");
    write_stderr("--- vostrel is resuming a PanicException raised by Python code. ---\nPython stack trace below:\n");
    PyErr_Restore(type, value, tb);
    display_pending();
    throw ResumedPanic{std::move(message)};
}

// Sets PanicException with `message`.  When memory is too short for the
// exception class or its text, the interpreter's MemoryError from that
// attempt is left as the call's exception instead.
void raise_panic(std::string_view message) noexcept {
    PyObject* type = panic_exception_type();
    Ref text(type ? PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace")
                  : nullptr);
    if (text) PyErr_SetObject(type, text.get());
    else if (!PyErr_Occurred()) PyErr_NoMemory();
}

// Reports an internal failure on standard error, in pieces, so that the
// report needs no memory.
void report_failure(std::string_view message) noexcept {
    write_stderr("vostrel: internal failure: ");
    write_stderr(message);
    write_stderr("\n");
}

}  // namespace

PyObject* panic_exception_type() {
    if (!g_panic_type) {
        g_panic_type = PyErr_NewExceptionWithDoc(
            "pyo3_runtime.PanicException",
            "\nThe exception raised when the native code of vostrel stops on an internal failure.\n\n"
            "Like SystemExit, this exception is derived from BaseException so that it will typically "
            "propagate all the way through the stack and cause the Python interpreter to exit.\n",
            PyExc_BaseException, nullptr);
    }
    return g_panic_type;
}

// ---------------------------------------------------------------- errors

void raise(PyObject* type, std::string_view message) {
    Ref text(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
    if (text) PyErr_SetObject(type, text.get());
    throw PythonError{};
}

void raise_pending() {
    if (!PyErr_Occurred()) raise(PyExc_SystemError, "attempted to fetch exception but none was set");
    if (panic_pending()) resume_panic();
    throw PythonError{};
}

void discard_pending() {
    if (panic_pending()) resume_panic();
    PyErr_Clear();
}

void refuse_type(PyObject* obj, const char* target) {
    Ref name(PyType_GetQualName(Py_TYPE(obj)));
    if (!name) {
        discard_pending();
        name = Ref(PyUnicode_FromString("<failed to extract type name>"));
        if (!name) raise_pending();
    }
    Ref text = checked(PyUnicode_FromFormat("'%U' object cannot be converted to '%s'", name.get(), target));
    PyErr_SetObject(PyExc_TypeError, text.get());
    throw PythonError{};
}

void expect_failed(std::string_view what) {
    std::string description = PyErr_Occurred() ? describe_pending() : "attempted to fetch exception but none was set";
    vostrel::panic(std::string(what) + ": " + description);
}

void unwrap_failed() {
    expect_failed("called `Result::unwrap()` on an `Err` value");
}


// ---------------------------------------------------------------- call frame

namespace detail {

// A thread-local of the initial-exec model, tested at every entry and written
// at a thread's first.  Its presence marks the module as one whose
// thread-local block lives in the static TLS area, which the loader sets up
// for every thread in advance (for a new thread together with its stack)
// instead of allocating it at the thread's first access.  The block also
// holds the C++ runtime's exception state, which is linked into the module.
[[gnu::tls_model("initial-exec")]] constinit thread_local int t_uncaught_at_preparation = -1;

void prepare_new_thread() noexcept {
    // Reads the runtime's per-thread exception globals, which it reaches
    // through the loader's __tls_get_addr: where their block is not static,
    // the first read of a thread allocates it, and the thread's table of
    // blocks is brought up to the modules loaded so far, which may allocate
    // too.  Done once per thread: the read costs a call into the loader.
    t_uncaught_at_preparation = std::uncaught_exceptions();
}

}  // namespace detail

// ---------------------------------------------------------------- thread exit
//
// The interpreter ends a thread that wants the GIL back after finalization
// has begun with pthread_exit, which unwinds the thread's stack with a forced
// unwind.  A call of this module can be on that stack: Python code it runs
// (an argument's __index__ or __getitem__, a __del__ run by a reference it
// drops or by a collection its allocation starts) may release the GIL.
// Running the call's cleanups is not possible soundly: its frames release
// references and borrows, which needs the GIL that the thread no longer has
// (its thread state may even be freed), and the frame's noexcept boundary
// would end the process.  So a forced unwind passes through the module's
// frames as it passes through frames of C: none of their cleanups, catch
// handlers or exception specifications run.  What the call held stays held
// (a state it borrowed exclusively stays borrowed) and nothing it touched is
// touched again.  The thread then ends through the C library as any other:
// its thread-specific data is released, a join of it returns and its stack
// is freed.
//
// That is sound because nothing outlives the call that points into its
// stack: borrows are counts in the objects, the module's thread-locals and
// globals hold heap memory or plain values, Python objects the module makes
// own copies of what they hold, and Python code never runs while a call is
// on a stack of its own from the heap or inside a pattern match (the engine
// below the frame never calls the interpreter).  No lock of the module is
// held across Python code either, nor a function-local static's
// initialization, so nothing is left held that another thread waits for.
//
// The module is linked with --wrap=__gxx_personality_v0, so the unwinder
// asks this function about every frame of the module (and of the C++ runtime
// linked into it).  Only a forced unwind is told to go on: an exception
// thrown with `throw` goes to the runtime's personality unchanged.  The only
// forced unwinds the interpreter makes are these thread exits; a thread that
// is cancelled or exits on its own inside a call (through ctypes, say) ends
// the same way.

extern "C" {

_Unwind_Reason_Code __real___gxx_personality_v0(int version, _Unwind_Action actions,
                                                _Unwind_Exception_Class exception_class,
                                                _Unwind_Exception* exception, _Unwind_Context* context);

_Unwind_Reason_Code __wrap___gxx_personality_v0(int version, _Unwind_Action actions,
                                                _Unwind_Exception_Class exception_class,
                                                _Unwind_Exception* exception, _Unwind_Context* context) {
    if (actions & _UA_FORCE_UNWIND) [[unlikely]] return _URC_CONTINUE_UNWIND;
    return __real___gxx_personality_v0(version, actions, exception_class, exception, context);
}

}  // extern "C"

PyObject* fail_current() noexcept {
    try {
        try {
            throw;
        } catch (const PythonError&) {
            if (!PyErr_Occurred()) abort_at_boundary();
        } catch (const ResumedPanic& p) {
            raise_panic(p.message);
        } catch (const vostrel::Panic& p) {
            report_failure(p.message());
            raise_panic(p.message());
        } catch (const std::bad_alloc&) {
            report_failure("memory allocation failed");
            raise_panic("memory allocation failed");
        } catch (const std::exception& e) {
            report_failure(e.what());
            raise_panic(e.what());
        } catch (...) {
            report_failure("unknown C++ exception");
            raise_panic("unknown C++ exception");
        }
    } catch (...) {
        abort_at_boundary();
    }
    return nullptr;
}

PyObject* no_constructor(PyTypeObject*, PyObject*, PyObject*) {
    return guarded([]() -> PyObject* { raise(PyExc_TypeError, "No constructor defined"); });
}

PyTypeObject* create_type(const ClassSpec& spec, int basicsize, destructor dealloc) {
    std::vector<PyType_Slot> slots;
    slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(dealloc)});
    slots.push_back({Py_tp_new, reinterpret_cast<void*>(spec.constructor ? spec.constructor : &no_constructor)});
    if (spec.methods) slots.push_back({Py_tp_methods, spec.methods});
    if (spec.properties) slots.push_back({Py_tp_getset, spec.properties});
    if (spec.str) slots.push_back({Py_tp_str, reinterpret_cast<void*>(spec.str)});
    if (spec.repr) slots.push_back({Py_tp_repr, reinterpret_cast<void*>(spec.repr)});
    if (spec.doc) slots.push_back({Py_tp_doc, const_cast<char*>(spec.doc)});
    slots.push_back({0, nullptr});
    // A bare name ("QuantumGate") makes the interpreter warn that the class
    // has no __module__, and under `-W error` that warning fails the import.
    // Such a class is created under a dotted name instead, which sets
    // __module__ without a warning; then the entry is removed again and the
    // type's name points at the bare part of the interpreter's own copy, so
    // the class reads exactly as one created under the bare name.
    const bool bare = std::strchr(spec.name, '.') == nullptr;
    const std::string dotted = bare ? std::string("vostrel.") + spec.name : std::string(spec.name);
    PyType_Spec type_spec{dotted.c_str(), basicsize, 0, Py_TPFLAGS_DEFAULT, slots.data()};
    Ref type = checked(PyType_FromSpec(&type_spec));
    auto* type_object = reinterpret_cast<PyTypeObject*>(type.get());
    if (bare) {
        if (PyDict_DelItemString(type_object->tp_dict, "__module__") < 0) raise_pending();
        type_object->tp_name = std::strrchr(type_object->tp_name, '.') + 1;
        PyType_Modified(type_object);
    }
    return reinterpret_cast<PyTypeObject*>(type.release());
}

// ---------------------------------------------------------------- arguments

namespace {

std::string full_name(const Signature& sig) {
    return std::string(sig.cls) + "." + sig.name + "()";
}

[[noreturn]] void raise_format(PyObject* type, Ref text) {
    if (!text) raise_pending();
    PyErr_SetObject(type, text.get());
    throw PythonError{};
}

}  // namespace

void Args::positional(PyObject* const* args, Py_ssize_t nargs) {
    if (static_cast<std::size_t>(nargs) > sig_->count) {
        std::string takes = sig_->required == sig_->count
                                ? std::to_string(sig_->count)
                                : "from " + std::to_string(sig_->required) + " to " + std::to_string(sig_->count);
        raise(PyExc_TypeError, full_name(*sig_) + " takes " + takes + " positional arguments but " +
                                   std::to_string(nargs) + (nargs == 1 ? " was" : " were") + " given");
    }
    std::copy(args, args + nargs, values_.begin());
}

Args Args::match(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args out(sig);
    out.positional(args, nargs);
    if (kwnames) {
        Py_ssize_t n = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < n; ++k) out.keyword(PyTuple_GET_ITEM(kwnames, k), args[nargs + k]);
    }
    out.check_missing();
    return out;
}

Args Args::match(const Signature& sig, PyObject* args, PyObject* kwargs) {
    Args out(sig);
    out.positional(&PyTuple_GET_ITEM(args, 0), PyTuple_GET_SIZE(args));
    if (kwargs) {
        Py_ssize_t pos = 0;
        PyObject *key = nullptr, *value = nullptr;
        while (PyDict_Next(kwargs, &pos, &key, &value)) out.keyword(key, value);
    }
    out.check_missing();
    return out;
}

void Args::keyword(PyObject* key, PyObject* value) {
    if (PyUnicode_Check(key)) {
        for (std::size_t i = 0; i < sig_->count; ++i) {
            if (PyUnicode_CompareWithASCIIString(key, sig_->params[i]) != 0) continue;
            if (values_[i]) {
                raise(PyExc_TypeError,
                      full_name(*sig_) + " got multiple values for argument '" + sig_->params[i] + "'");
            }
            values_[i] = value;
            return;
        }
    }
    std::string head = full_name(*sig_);
    raise_format(PyExc_TypeError,
                 Ref(PyUnicode_FromFormat("%s got an unexpected keyword argument '%S'", head.c_str(), key)));
}

void Args::check_missing() const {
    std::vector<const char*> missing;
    for (std::size_t i = 0; i < sig_->required; ++i) {
        if (!values_[i]) missing.push_back(sig_->params[i]);
    }
    if (missing.empty()) return;
    std::string text = full_name(*sig_) + " missing " + std::to_string(missing.size()) + " required positional " +
                       (missing.size() == 1 ? "argument" : "arguments") + ": ";
    for (std::size_t i = 0; i < missing.size(); ++i) {
        if (i != 0) {
            if (missing.size() > 2) text += ',';
            text += i == missing.size() - 1 ? " and " : " ";
        }
        text += std::string("'") + missing[i] + "'";
    }
    raise(PyExc_TypeError, text);
}

bool try_read_index(PyObject* obj, std::uint64_t& out) {
    Ref number;
    if (!PyLong_Check(obj)) {
        number = Ref(PyNumber_Index(obj));
        if (!number) return false;
        obj = number.get();
    }
    unsigned long long v = PyLong_AsUnsignedLongLong(obj);
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
    out = v;
    return true;
}

std::uint64_t read_index(PyObject* obj) {
    std::uint64_t v = 0;
    if (!try_read_index(obj, v)) raise_pending();
    return v;
}

std::uint64_t Arg::index() const {
    return convert([&] { return read_index(obj_); });
}

bool Arg::flag() const {
    return convert([&] {
        if (PyBool_Check(obj_)) return obj_ == Py_True;
        PyTypeObject* type = Py_TYPE(obj_);
        if (std::strcmp(type->tp_name, "numpy.bool_") != 0) refuse_type(obj_, "PyBool");
        if (!type->tp_as_number || !type->tp_as_number->nb_bool) {
            raise(PyExc_TypeError, "object of type 'numpy.bool_' does not define a '__bool__' conversion");
        }
        int truth = type->tp_as_number->nb_bool(obj_);
        if (truth < 0) raise_pending();
        return truth != 0;
    });
}

std::string_view Arg::text() const {
    return convert([&] {
        if (!PyUnicode_Check(obj_)) refuse_type(obj_, "PyString");
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(obj_, &size);
        if (!data) raise_pending();
        return std::string_view(data, static_cast<std::size_t>(size));
    });
}

std::size_t Arg::begin_sequence() const {
    if (PyUnicode_Check(obj_)) raise(PyExc_TypeError, "Can't extract `str` to `Vec`");
    if (!PySequence_Check(obj_)) refuse_type(obj_, "Sequence");
    Py_ssize_t size = PySequence_Size(obj_);
    if (size < 0) {
        discard_pending();
        return 0;
    }
    // A hint only: a user's __len__ may report anything.
    return std::min<std::size_t>(static_cast<std::size_t>(size), std::size_t{1} << 16);
}

std::vector<std::size_t> Arg::index_list() const {
    return sequence([](PyObject* item) -> std::size_t { return read_index(item); });
}

void Arg::prefix_type_error(const char* name) {
    if (PyErr_Occurred() != PyExc_TypeError) return;
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    Ref t(type), v(value), b(tb);
    Ref message(PyObject_Str(value));
    if (!message) {
        PyErr_WriteUnraisable(value);
        message = Ref(PyUnicode_FromString("<unprintable TypeError object>"));
    }
    if (!message) raise_pending();
    Ref text = checked(PyUnicode_FromFormat("argument '%s': %U", name, message.get()));
    Ref replacement = checked(PyObject_CallOneArg(PyExc_TypeError, text.get()));
    PyException_SetCause(replacement.get(), PyException_GetCause(value));
    PyErr_SetObject(PyExc_TypeError, replacement.get());
}

// ---------------------------------------------------------------- results

PyObject* to_py(std::uint64_t value) {
    PyObject* r = PyLong_FromUnsignedLongLong(value);
    if (!r) raise_pending();
    return r;
}

PyObject* to_py(double value) {
    PyObject* r = PyFloat_FromDouble(value);
    if (!r) raise_pending();
    return r;
}

PyObject* to_py(std::complex<double> value) {
    PyObject* r = PyComplex_FromDoubles(value.real(), value.imag());
    if (!r) raise_pending();
    return r;
}

PyObject* to_py(std::string_view text) {
    PyObject* r = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    if (!r) raise_pending();
    return r;
}

}  // namespace vostrel::python
