// The Pelorand class's instance record, its type object and its table of
// internal operations.
#pragma once

#include <Python.h>

#include "numeric/extended.hpp"

namespace pelorand {

struct IntegratorObject;

// The class's table of internal operations, not reachable from Python. Other
// extension modules may reach it through the capsule in the class dict.
struct IntegratorOps {
  // A new reference to the memo key "m-k", or null with an exception set.
  PyObject* (*_generate_key)(IntegratorObject* self, int m, int k);
  // T(m, k); on failure 0 with an exception set, so callers test PyErr_Occurred().
  // Python's tracebacks call it _T, a name C++ reserves.
  LDFloat (*T)(IntegratorObject* self, int m, int k);
  // Appends the row after `lst_pre` to `lst_current`; callers test PyErr_Occurred().
  void (*_sub_problem)(IntegratorObject* self, PyObject* lst_pre, LDFloat first_current,
                       PyObject* lst_current);
};

struct IntegratorObject {
  PyObject_HEAD
  IntegratorOps* ops;
  // The object fields are never null while the instance is reachable: None
  // until construction stores them and again after a garbage-collector clear.
  PyObject* _integrand;
  LDFloat _lower_bound;
  LDFloat _upper_bound;
  LDFloat _precision;
  PyObject* _romberg_map;      // dict
  PyObject* _romberg_table;    // list
  PyObject* _precision_table;  // list
};

extern PyTypeObject IntegratorType;
extern IntegratorOps integrator_ops;

// Objects made once at start-up by integrator_type_ready().
struct IntegratorConstants {
  PyObject* half;  // the left operand of every 0.5 * (f(a) + f(b))
};
extern IntegratorConstants integrator_constants;

// The internal operations, by their Python names.
PyObject* integrator_generate_key(IntegratorObject* self, int m, int k);
LDFloat integrator_T(IntegratorObject* self, int m, int k);
void integrator_sub_problem(IntegratorObject* self, PyObject* lst_pre, LDFloat first_current,
                            PyObject* lst_current);

}  // namespace pelorand
