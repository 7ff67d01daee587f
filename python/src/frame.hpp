#pragma once
// The call frame between the CPython 3.11 interpreter and the native core.
//
// Every entry from the interpreter (module initialisation, methods, static
// methods, property getters, text slots, constructors) runs inside `guarded`,
// which turns every failure into a Python exception: a Python error raised on
// the way (`PythonError`, the interpreter's error indicator is already set)
// becomes the NULL return; an internal failure of the core (vostrel::Panic),
// std::bad_alloc or any other C++ exception becomes `PanicException` after a
// short report on standard error.  No C++ exception ever reaches the
// interpreter.  A thread that the interpreter ends inside a call (a daemon
// thread at exit) leaves the call as it would leave a call of C: the forced
// unwind runs none of the call's cleanups (see "thread exit" in frame.cpp).
//
// A class member is declared once, as a `Signature` (kind, class name for
// messages, member name, parameters) and a body
// `PyObject* body(PyObject* self, const Args& args)`; `member<S, F>()` turns
// the pair into the interpreter's method entry with its calling form, flags
// and documentation string ("name($self, a, seed=None)\n--\n\n").  For example:
//
//   PyObject* sample(PyObject* self, const Args& args) {
//       Shared<PyQuantumState> state(self);                 // or Exclusive<...>
//       std::vector<std::size_t> qargs = args[0].index_list();
//       std::uint64_t shots = args[1].index();
//       auto seed = parse_py_seed(args[2].optional());      // seeds last
//       ...run, raise(PyExc_ValueError, ...) on error...
//       return to_py(...);                                  // a new reference
//   }
//   constexpr Signature kSample = method("QuantumState", "sample", {"qargs", "shots", optional("seed")});
//   PyMethodDef methods[] = {member<kSample, sample>(), ..., {}};
//
// The body borrows `self` first, then converts its arguments one statement
// at a time in parameter order (never inside one function call's argument
// list, whose evaluation order C++ leaves open).  Argument matching has
// already happened when the body starts.  Everything a body takes is held by
// RAII guards (Ref, Shared, Exclusive), so every failure path releases it.
// Properties are `property<getter>("name")`, text slots `&slot<f>`.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vostrel::python {

// ---------------------------------------------------------------- errors

// Thrown once the interpreter's error indicator holds the call's exception.
struct PythonError {};

// Sets `type` with the one-argument message `message` and throws PythonError.
[[noreturn]] void raise(PyObject* type, std::string_view message);
// Throws PythonError for the exception an interpreter call left pending
// (SystemError "attempted to fetch exception but none was set" when there is
// none).  A PanicException raised by Python code that the system called back
// is printed with its traceback and raised again as a new PanicException.
[[noreturn]] void raise_pending();
// Drops the exception of a failed attempt whose failure is not reported (with
// the same PanicException rule as raise_pending).
void discard_pending();
// TypeError "'<type>' object cannot be converted to '<target>'".
[[noreturn]] void refuse_type(PyObject* obj, const char* target);
// The internal failure of an interpreter call that cannot fail short of
// memory exhaustion (creating a new instance): "called `Result::unwrap()` on
// an `Err` value: ..." with a description of the pending exception.
[[noreturn]] void unwrap_failed();
// The internal failure "<what>: <description of the pending exception>".
[[noreturn]] void expect_failed(std::string_view what);

// ---------------------------------------------------------------- references

// An owned (strong) reference, released on destruction.
class Ref {
public:
    Ref() = default;
    explicit Ref(PyObject* owned) : p_(owned) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~Ref() { Py_XDECREF(p_); }

    PyObject* get() const { return p_; }
    PyObject* release() { return std::exchange(p_, nullptr); }
    explicit operator bool() const { return p_ != nullptr; }

private:
    PyObject* p_ = nullptr;
};

// A new reference from an interpreter call that reports failure by NULL.
inline Ref checked(PyObject* owned) {
    if (!owned) raise_pending();
    return Ref(owned);
}

// ---------------------------------------------------------------- call frame

// Converts the exception in flight into the interpreter's error indicator and
// returns NULL; reports internal failures.  Must be called inside a catch.
PyObject* fail_current() noexcept;

namespace detail {
// The runtime's count of uncaught exceptions as read when the thread was
// prepared, -1 before that.  Initial-exec: read straight off the thread
// pointer, with no call (see frame.cpp).
[[gnu::tls_model("initial-exec")]] extern constinit thread_local int t_uncaught_at_preparation;
void prepare_new_thread() noexcept;
}  // namespace detail

// Makes the calling thread ready for the C++ exceptions of its calls, once.
// The C++ runtime keeps its exception state in thread-local storage, which a
// thread may get only at its first use; touching it at the thread's first
// call, before that call allocates anything large, keeps that first use from
// coming when memory has run out and the first exception of the thread is
// thrown.  Later calls only test the thread's mark, which costs no call.
inline void prepare_thread() noexcept {
    if (detail::t_uncaught_at_preparation < 0) [[unlikely]] detail::prepare_new_thread();
}

template <class F>
PyObject* guarded(F&& body) noexcept {
    prepare_thread();
    try {
        return body();
    } catch (...) {
        return fail_current();
    }
}

// The `PanicException` class, created on first need (never added to the module).
PyObject* panic_exception_type();

// ---------------------------------------------------------------- classes

// Object layout of every class: header, owned value, borrow state
// (0 free, n > 0 shared borrows, -1 one exclusive borrow).
template <class Binding>
struct Object {
    PyObject_HEAD
    typename Binding::Value value;
    Py_ssize_t borrow;
};

template <class Binding>
Object<Binding>* object_of(PyObject* self) {
    return reinterpret_cast<Object<Binding>*>(self);
}

// A shared borrow of an object's value for the length of a call.
template <class Binding>
class Shared {
public:
    explicit Shared(PyObject* self) : o_(object_of<Binding>(self)) {
        if (o_->borrow == -1) raise(PyExc_RuntimeError, "Already mutably borrowed");
        ++o_->borrow;
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    ~Shared() { --o_->borrow; }
    const typename Binding::Value& operator*() const { return o_->value; }
    const typename Binding::Value* operator->() const { return &o_->value; }

private:
    Object<Binding>* o_;
};

// The exclusive borrow of an object's value for the length of a call.
template <class Binding>
class Exclusive {
public:
    explicit Exclusive(PyObject* self) : o_(object_of<Binding>(self)) {
        if (o_->borrow != 0) raise(PyExc_RuntimeError, "Already borrowed");
        o_->borrow = -1;
    }
    Exclusive(const Exclusive&) = delete;
    Exclusive& operator=(const Exclusive&) = delete;
    ~Exclusive() { o_->borrow = 0; }
    typename Binding::Value& operator*() const { return o_->value; }
    typename Binding::Value* operator->() const { return &o_->value; }

private:
    Object<Binding>* o_;
};

// A new instance of the class holding `value` (a new reference).
template <class Binding>
PyObject* wrap(typename Binding::Value value) {
    PyTypeObject* type = Binding::type;
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    PyObject* self = alloc(type, 0);
    if (!self) unwrap_failed();
    auto* o = object_of<Binding>(self);
    new (&o->value) typename Binding::Value(std::move(value));
    o->borrow = 0;
    return self;
}

template <class Binding>
void dealloc(PyObject* self) {
    using Value = typename Binding::Value;
    object_of<Binding>(self)->value.~Value();
    PyTypeObject* type = Py_TYPE(self);
    auto free = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free(self);
    Py_DECREF(type);
}

// The refusing constructor of the classes that cannot be called.
PyObject* no_constructor(PyTypeObject* type, PyObject* args, PyObject* kwargs);

// What a class file tells `create_class`; arrays end with a zeroed entry.
struct ClassSpec {
    const char* name;  // given to the interpreter ("QuantumGate", "vostrel.PauliString")
    PyMethodDef* methods = nullptr;
    PyGetSetDef* properties = nullptr;
    reprfunc str = nullptr;
    reprfunc repr = nullptr;
    newfunc constructor = nullptr;  // nullptr: the refusing constructor
    const char* doc = nullptr;
};

PyTypeObject* create_type(const ClassSpec& spec, int basicsize, destructor dealloc);

// The class object of `Binding`, created once (kept only when creation works).
template <class Binding>
PyTypeObject* class_object() {
    if (!Binding::type) Binding::type = create_type(Binding::spec(), sizeof(Object<Binding>), &dealloc<Binding>);
    return Binding::type;
}

// ---------------------------------------------------------------- signatures

struct Param {
    const char* name;
    bool optional = false;
    constexpr Param(const char* n) : name(n) {}  // NOLINT: plain names are required parameters
    constexpr Param(const char* n, bool opt) : name(n), optional(opt) {}
};
// An optional parameter (default None).
constexpr Param optional(const char* name) { return {name, true}; }

enum class MemberKind { Static, Method, Constructor };

// One member's description: the names used in argument messages, its
// parameters in order and its documentation string with the text signature.
struct Signature {
    static constexpr std::size_t kMaxParams = 4;

    MemberKind kind;
    const char* cls;
    const char* name;
    std::array<const char*, kMaxParams> params{};
    std::size_t count = 0;
    std::size_t required = 0;
    std::array<char, 112> doc{};

    constexpr Signature(MemberKind k, const char* class_name, const char* member_name, std::initializer_list<Param> ps)
        : kind(k), cls(class_name), name(member_name) {
        std::size_t at = 0;
        auto put = [&](const char* text) {
            for (; *text; ++text) doc.at(at++) = *text;
        };
        put(name);
        put("(");
        if (kind == MemberKind::Method) put(ps.size() ? "$self, " : "$self");
        for (const Param& p : ps) {
            if (count) put(", ");
            put(p.name);
            if (p.optional) put("=None");
            params.at(count++) = p.name;
            if (!p.optional) required = count;
        }
        put(")\n--\n\n");
        doc.at(at) = '\0';
    }
};

constexpr Signature static_method(const char* cls, const char* name, std::initializer_list<Param> ps) {
    return {MemberKind::Static, cls, name, ps};
}
constexpr Signature method(const char* cls, const char* name, std::initializer_list<Param> ps = {}) {
    return {MemberKind::Method, cls, name, ps};
}
// Messages name it "<cls>.__new__()".
constexpr Signature constructor(const char* cls, std::initializer_list<Param> ps) {
    return {MemberKind::Constructor, cls, "__new__", ps};
}

// ---------------------------------------------------------------- arguments

// One matched argument: the object (borrowed from the call; nullptr when an
// optional parameter was not given) and its parameter name.  Each conversion
// reports a TypeError behind "argument '<name>': " and any other exception
// unchanged.
class Arg {
public:
    Arg(PyObject* obj, const char* name) : obj_(obj), name_(name) {}

    // An unsigned machine-word integer: int (subclasses and bool included) or
    // an object with __index__; OverflowError for values outside 0..2^64-1.
    std::uint64_t index() const;
    // bool, or an object whose type is named "numpy.bool_"; int is refused.
    bool flag() const;
    // The UTF-8 text of a str; valid while the call runs.
    std::string_view text() const;
    // A list of indices from any sequence except str.
    std::vector<std::size_t> index_list() const;
    // An instance of the class of `Binding`, borrowed shared.
    template <class Binding>
    Shared<Binding> instance() const {
        return convert([&] {
            if (!PyObject_TypeCheck(obj_, Binding::type)) refuse_type(obj_, Binding::name);
            return Shared<Binding>(obj_);
        });
    }
    // A list from any sequence except str, each item converted by `item`
    // (called with a borrowed item; it throws PythonError to refuse it).
    template <class F>
    auto sequence(F item) const {
        return convert([&] {
            std::vector<decltype(item(obj_))> out;
            out.reserve(begin_sequence());
            Ref iter = checked(PyObject_GetIter(obj_));
            while (Ref x = Ref(PyIter_Next(iter.get()))) out.push_back(item(x.get()));
            if (PyErr_Occurred()) raise_pending();
            return out;
        });
    }
    // The object itself, or nullptr when it was omitted or is None.
    PyObject* optional() const { return obj_ == Py_None ? nullptr : obj_; }
    PyObject* object() const { return obj_; }
    const char* name() const { return name_; }

    // Runs a conversion, applying the "argument '<name>': " rule to its failure.
    template <class F>
    auto convert(F f) const -> decltype(f()) {
        try {
            return f();
        } catch (const PythonError&) {
            prefix_type_error(name_);
            throw;
        }
    }

private:
    static void prefix_type_error(const char* name);
    // The str and sequence checks; returns a capacity hint (0 when unknown).
    std::size_t begin_sequence() const;

    PyObject* obj_;
    const char* name_;
};

// The arguments of one call matched to a member's parameters.
class Args {
public:
    explicit Args(const Signature& sig) : sig_(&sig) {}
    Arg operator[](std::size_t i) const { return {values_[i], sig_->params[i]}; }

    // The interpreter's fast calling form with keywords.
    static Args match(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
    // The constructor's form: an argument tuple and an optional keyword dict.
    static Args match(const Signature& sig, PyObject* args, PyObject* kwargs);

private:
    void positional(PyObject* const* args, Py_ssize_t nargs);
    void keyword(PyObject* key, PyObject* value);
    void check_missing() const;

    const Signature* sig_;
    std::array<PyObject*, Signature::kMaxParams> values_{};
};

// Reads an index from any object (no argument name); throws PythonError.
std::uint64_t read_index(PyObject* obj);
// The same read that reports nothing: false when it fails.
bool try_read_index(PyObject* obj, std::uint64_t& out);

// ---------------------------------------------------------------- results

inline PyObject* none() { Py_RETURN_NONE; }
inline PyObject* to_py(bool value) { return PyBool_FromLong(value); }
PyObject* to_py(std::uint64_t value);
PyObject* to_py(double value);
PyObject* to_py(std::complex<double> value);
PyObject* to_py(std::string_view text);
inline PyObject* to_py(const std::string& text) { return to_py(std::string_view(text)); }
inline PyObject* to_py(const char* text) { return to_py(std::string_view(text)); }
// Results.  When the interpreter cannot allocate a result object, its
// MemoryError is the call's exception; whatever was built is released (a
// list whose later entries were never set releases the ones that were).
//
// A new list of exactly `items.size()` entries, each converted by `item`
// (which returns a new reference).
template <class Range, class F>
PyObject* to_list(const Range& items, F item) {
    Ref list = checked(PyList_New(static_cast<Py_ssize_t>(std::size(items))));
    Py_ssize_t i = 0;
    for (const auto& x : items) PyList_SET_ITEM(list.get(), i++, item(x));
    return list.release();
}

// A new dict with one entry per item: `key(x)` and `value(x)` return new
// references.
template <class Range, class K, class V>
PyObject* to_dict(const Range& items, K key, V value) {
    Ref dict = checked(PyDict_New());
    for (const auto& x : items) {
        Ref k(key(x));
        Ref v(value(x));
        if (PyDict_SetItem(dict.get(), k.get(), v.get()) < 0) raise_pending();
    }
    return dict.release();
}

// ---------------------------------------------------------------- members

using Body = PyObject* (*)(PyObject* self, const Args& args);
using Unary = PyObject* (*)(PyObject* self);

template <const Signature& S, Body F>
PyObject* fastcall(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&] { return F(self, Args::match(S, args, nargs, kwnames)); });
}

template <const Signature& S, Body F>
PyObject* noargs(PyObject* self, PyObject*) {
    return guarded([&] { return F(self, Args(S)); });
}

// The method-table entry of a member: static methods and methods with
// parameters take the fast calling form with keywords, methods without
// parameters the no-argument form (the interpreter refuses any argument).
template <const Signature& S, Body F>
PyMethodDef member() {
    static_assert(S.kind != MemberKind::Constructor);
    if constexpr (S.kind == MemberKind::Method && S.count == 0) {
        return {S.name, &noargs<S, F>, METH_NOARGS, S.doc.data()};
    } else {
        int flags = METH_FASTCALL | METH_KEYWORDS | (S.kind == MemberKind::Static ? METH_STATIC : 0);
        return {S.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&fastcall<S, F>)), flags,
                S.doc.data()};
    }
}

template <Unary F>
PyObject* getter(PyObject* self, void*) {
    return guarded([&] { return F(self); });
}

// A read-only property with empty documentation.
template <Unary F>
constexpr PyGetSetDef property(const char* name) {
    return {name, &getter<F>, nullptr, "", nullptr};
}

// A text slot (__str__, __repr__).
template <Unary F>
PyObject* slot(PyObject* self) {
    return guarded([&] { return F(self); });
}

template <const Signature& S, Body F>
PyObject* new_slot(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    static_assert(S.kind == MemberKind::Constructor);
    return guarded([&] { return F(nullptr, Args::match(S, args, kwargs)); });
}

}  // namespace vostrel::python
