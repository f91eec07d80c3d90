// The function objects that expose a class's methods to Python: they carry
// the introspection attributes of Python functions and bind like them.
#pragma once

#include <Python.h>

#include <optional>

#include "capi/binding.hpp"
#include "capi/traceback.hpp"

namespace pelorand {

inline constexpr int kMaxLocals = 8;

// A METH_FASTCALL | METH_KEYWORDS implementation; the interpreter's public
// name for this type is new in 3.13.
using FastcallImpl = PyObject* (*)(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames);

// A method's body: it runs on the bound and converted arguments, one per
// parameter, and returns a new reference or null with an exception set.
using MethodBody = PyObject* (*)(PyObject* self, const Argument* arguments);

// Where the start-up binds a method's function object.
enum class BindTarget { kClass, kModule };

// Everything Python sees of one method, described once: the class's method
// table, its function object, that object's code object (the signature that
// inspect reports), its defaults and its traceback entries all come from here.
struct MethodSpec {
  Signature signature;             // its function name is the method's __name__
  MethodBody body;
  FastcallImpl entry;              // method_entry<this spec>, for the class's method table
  PyTypeObject* owner;             // the receiver's type; names the qualname and entries
  const char* doc;
  const char* locals[kMaxLocals];  // the code object's locals after the parameters
  BindTarget target;
  SourcePlace code;                // what the code object names as its source
  // Where a failure's traceback entry points: one of binding (none when the
  // method adds no entry for it), or any other.
  std::optional<SourcePlace> binding_failure;
  SourcePlace failure;
};

// Receiver, binding, body, traceback entry: every call of a method, whether
// through its function object or the class's method table.
PyObject* method_call(const MethodSpec& spec, PyObject* self, PyObject* const* args,
                      Py_ssize_t nargs, PyObject* kwnames);

template <const MethodSpec& spec>
PyObject* method_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) {
  return method_call(spec, self, args, nargs, kwnames);
}

struct FunctionObject {
  PyObject_HEAD
  vectorcallfunc vectorcall;
  const MethodSpec* spec;
  PyObject* name;
  PyObject* qualname;
  PyObject* module;
  PyObject* doc;                // null: the docstring of `spec`
  PyObject* defaults;           // tuple or null
  PyObject* kwdefaults;         // dict or null
  PyObject* annotations;        // dict or null, made on first read
  PyObject* globals;
  PyObject* code;
  PyObject* dict;
  PyObject* weakreflist;
};

extern PyTypeObject FunctionType;

// Readies the type once; 0, or -1 with an exception set.
int function_type_ready();

// The class's method-table entry for `spec`.
PyMethodDef method_def(const MethodSpec& spec);

// A function object for `spec` whose first argument must be an instance of
// its owner, with its code object and defaults. `spec.signature` must be ready.
PyObject* function_new(const MethodSpec& spec, PyObject* module, PyObject* globals);

// The function's interned __name__ as made (borrowed).
inline PyObject* function_name(PyObject* func) {
  return reinterpret_cast<FunctionObject*>(func)->name;
}

}  // namespace pelorand
