// Python's arithmetic on the values the integration methods combine (integrand
// results, running sums, table entries), written once.
//
// An exact float computes in C: float's own operations are IEEE double
// operations, so C gives the very double Python would, without making an
// object. Anything else (an int, a float subclass, any type with operators of
// its own) goes through the number protocol, with its own results and errors,
// exactly as the Python expression would.
#pragma once

#include <Python.h>

#include "capi/convert.hpp"
#include "capi/ref.hpp"

namespace pelorand {

// An operand or a result: a double that Python would hold as an exact float,
// or an object, or a failure (the exception set).
class Number {
 public:
  explicit Number(double value) : value_(value), exact_(true) {}

  // `object` is borrowed and must outlive the Number.
  static Number of(PyObject* object) {
    Number n;
    n.object_ = object;
    if (PyFloat_CheckExact(object)) {
      n.value_ = PyFloat_AS_DOUBLE(object);
      n.exact_ = true;
    }
    return n;
  }

  // A new reference, or null with an exception set.
  static Number owning(PyObject* object) {
    Number n = object ? of(object) : Number();
    n.owned_ = Ref::steal(object);
    return n;
  }

  bool exact() const { return exact_; }
  double value() const { return value_; }

  // float(result) as a double, as the methods read every sum back: 0, or -1
  // with an exception set (also when this Number is a failure).
  int to_double(double* out) const {
    if (exact_) {
      *out = value_;
      return 0;
    }
    if (!object_) return -1;
    *out = value_to_double(object_);
    return *out == -1.0 && PyErr_Occurred() ? -1 : 0;
  }

  // Python's `left op right` through `protocol` (PyNumber_Add and the like).
  static Number through(PyObject* (*protocol)(PyObject*, PyObject*), const Number& left,
                        const Number& right) {
    Ref boxes[2];
    PyObject* a = left.as_object(boxes[0]);
    PyObject* b = a ? right.as_object(boxes[1]) : nullptr;
    return b ? owning(protocol(a, b)) : Number();
  }

  // The truth of `left > right`: 1, 0, or -1 with an exception set.
  friend int greater(const Number& left, const Number& right) {
    if (left.exact_ && right.exact_) return left.value_ > right.value_;
    Ref boxes[2];
    PyObject* a = left.as_object(boxes[0]);
    PyObject* b = a ? right.as_object(boxes[1]) : nullptr;
    return b ? PyObject_RichCompareBool(a, b, Py_GT) : -1;
  }

 private:
  Number() = default;

  // The operand as Python holds it: the object itself where there is one,
  // else a float made into `box`; null with an exception set on failure.
  PyObject* as_object(Ref& box) const {
    if (object_ || !exact_) return object_;
    box = Ref::steal(PyFloat_FromDouble(value_));
    return box.get();
  }

  double value_ = 0.0;
  bool exact_ = false;           // value_ is the value: a double or an exact float
  PyObject* object_ = nullptr;   // the object where there is one: borrowed, or owned_
  Ref owned_;
};

inline Number add(const Number& left, const Number& right) {
  if (left.exact() && right.exact()) return Number(left.value() + right.value());
  return Number::through(PyNumber_Add, left, right);
}

// `left += right`, for a left operand that is not kept: a float has no
// in-place addition of its own, so this differs from add() only for others.
inline Number add_in_place(const Number& left, const Number& right) {
  if (left.exact() && right.exact()) return Number(left.value() + right.value());
  return Number::through(PyNumber_InPlaceAdd, left, right);
}

inline Number subtract(const Number& left, const Number& right) {
  if (left.exact() && right.exact()) return Number(left.value() - right.value());
  return Number::through(PyNumber_Subtract, left, right);
}

inline Number multiply(const Number& left, const Number& right) {
  if (left.exact() && right.exact()) return Number(left.value() * right.value());
  return Number::through(PyNumber_Multiply, left, right);
}

// Python raises ZeroDivisionError where C would give an infinity or a NaN.
inline Number divide(const Number& left, const Number& right) {
  if (left.exact() && right.exact() && right.value() != 0.0) {
    return Number(left.value() / right.value());
  }
  return Number::through(PyNumber_TrueDivide, left, right);
}

}  // namespace pelorand
