// The boundary between Python values and the integrator's numbers, and the
// few look-ups the integration methods perform on Python values.
//
// Failure convention: a null object, or -1 (-1.0 for reals) with the error
// indicator set; -1 without it is an ordinary value.
#pragma once

#include <Python.h>

#include "numeric/extended.hpp"

namespace pelorand {

// The per-sample helpers are inline: they run once per integrand call.

inline double value_to_double(PyObject* obj) {
  if (PyFloat_CheckExact(obj)) return PyFloat_AS_DOUBLE(obj);
  return PyFloat_AsDouble(obj);
}

// Every value reaches the integrator through a double, widened exactly.
inline LDFloat value_to_ldfloat(PyObject* obj) { return LDFloat(value_to_double(obj)); }

// Rounds to the nearest double (ties to even) and boxes it.
inline PyObject* ldfloat_to_value(LDFloat x) {
  return PyFloat_FromDouble(static_cast<double>(x));
}

// A 32-bit int by the rules of Python's int conversion for C ints.
int value_to_int(PyObject* obj);

// Python's float(obj).
inline PyObject* value_to_float(PyObject* obj) {
  if (PyFloat_CheckExact(obj)) return Py_NewRef(obj);
  return PyNumber_Float(obj);
}

// d[key] on an exact dict; KeyError(key) when absent.
PyObject* dict_item(PyObject* d, PyObject* key);

// row[-1]. An empty list or tuple raises IndexError.
PyObject* last_item(PyObject* row);

}  // namespace pelorand
