// Calling the integrand: one positional float, no keywords, as fast as the
// callable's kind allows.
#pragma once

#include <Python.h>

namespace pelorand {

// A builtin that takes exactly one object, called through its C function,
// under the interpreter's recursion check.
PyObject* call_builtin_o(PyObject* f, PyObject* x);

// f(x) with one positional float and no keywords. `f` must be kept alive by
// the caller for the duration of the call.
inline PyObject* call_integrand(PyObject* f, PyObject* x) {
  if (PyMethod_Check(f)) {
    // Unpack the bound method here rather than have it copy the arguments.
    PyObject* stack[3] = {nullptr, PyMethod_GET_SELF(f), x};
    return PyObject_Vectorcall(PyMethod_GET_FUNCTION(f), stack + 1,
                               2 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
  }
  // Exact type only: a subtype test would cost a function call per sample.
  if (Py_IS_TYPE(f, &PyCFunction_Type) && (PyCFunction_GET_FLAGS(f) & ~METH_COEXIST) == METH_O) {
    return call_builtin_o(f, x);
  }
  PyObject* stack[2] = {nullptr, x};
  return PyObject_Vectorcall(f, stack + 1, 1 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
}

}  // namespace pelorand
