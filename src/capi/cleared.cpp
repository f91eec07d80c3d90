/*
 * Hands back the field's object when it is not None; for None it sets the error Python itself
 * raises for that use (iterating, subscripting, calling append, or len) and returns an empty Ref.
 */
#include "capi/cleared.hpp"

namespace pelorand {

Ref field_for(PyObject* field, Use use) {
  if (field != Py_None) return Ref::borrow(field);
  switch (use) {
    case Use::kIterate:
      PyErr_SetString(PyExc_TypeError, "'NoneType' object is not iterable");
      break;
    case Use::kSubscript:
      PyErr_SetString(PyExc_TypeError, "'NoneType' object is not subscriptable");
      break;
    case Use::kAppend:
      PyErr_Format(PyExc_AttributeError, "'NoneType' object has no attribute '%.30s'", "append");
      break;
    case Use::kLength:
      PyErr_SetString(PyExc_TypeError, "object of type 'NoneType' has no len()");
      break;
  }
  return Ref();
}

}  // namespace pelorand
