/*
 * Calls a builtin's C function directly with its bound self and the single argument, turning a
 * null result without an error into SystemError.
 */
#include "capi/call.hpp"

namespace pelorand {

PyObject* call_builtin_o(PyObject* f, PyObject* x) {
  PyCFunction meth = PyCFunction_GET_FUNCTION(f);
  PyObject* self = PyCFunction_GET_SELF(f);
  if (Py_EnterRecursiveCall(" while calling a Python object")) return nullptr;
  PyObject* result = meth(self, x);
  Py_LeaveRecursiveCall();
  if (!result && !PyErr_Occurred()) {
    PyErr_SetString(PyExc_SystemError, "NULL result without error in PyObject_Call");
  }
  return result;
}

}  // namespace pelorand
