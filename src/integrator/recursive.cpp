// The memoised Romberg entry T(m, k) and the recursive integration method.
#include "capi/cleared.hpp"
#include "capi/convert.hpp"
#include "capi/recursion.hpp"
#include "capi/ref.hpp"
#include "capi/traceback.hpp"
#include "integrator/extrapolation.hpp"
#include "integrator/memo_key.hpp"
#include "integrator/methods.hpp"
#include "integrator/record.hpp"
#include "integrator/trapezoid.hpp"

namespace pelorand {

namespace {

constexpr const char kRecursiveDoc[] =
    "\n"
    "        执行 Romberg 积分算法（递归方法）。\n"
    "        \n"
    "        使用递归方法和哈希表缓存中间结果，逐步提高精度直到满足精度要求。\n"
    "        \n"
    "        Returns\n"
    "        -------\n"
    "        float\n"
    "            计算得到的积分结果\n"
    "        ";

// The map field is a dict, or None after a garbage-collector clear. Each use
// holds its own reference: key comparisons inside the dict can run Python code.
int read_entry(IntegratorObject* self, PyObject* key, LDFloat* out) {
  Ref map = field_for(self->_romberg_map, Use::kSubscript);
  if (!map) return -1;
  Ref value = Ref::steal(dict_item(map.get(), key));
  if (!value) return -1;
  const LDFloat entry = value_to_ldfloat(value.get());
  if (entry == LDFloat(-1) && PyErr_Occurred()) return -1;
  *out = entry;
  return 0;
}

int compute_entry(IntegratorObject* self, int m, int k, LDFloat* out) {
  Ref key = Ref::steal(self->ops->_generate_key(self, m, k));
  if (!key) return -1;
  {
    Ref map = field_for(self->_romberg_map, Use::kIterate);
    if (!map) return -1;
    const int present = PyDict_Contains(map.get(), key.get());
    if (present < 0) return -1;
    if (present) return read_entry(self, key.get(), out);
  }

  LDFloat value;
  if (m == 0) {
    if (composite_trapezoid(self, k, &value) < 0) return -1;
  } else {
    // The finer estimate first: that fixes the order of calls and of storage.
    const LDFloat finer = self->ops->T(self, m - 1, k + 1);
    if (PyErr_Occurred()) return -1;
    const LDFloat coarser = self->ops->T(self, m - 1, k);
    if (PyErr_Occurred()) return -1;
    const double power = power_of_four(m);
    // The denominator is a double: from m = 27 on it rounds to the power itself.
    value = (LDFloat(power) * finer - coarser) / LDFloat(power - 1.0);
  }

  {
    Ref boxed = Ref::steal(ldfloat_to_value(value));
    if (!boxed) return -1;
    Ref map = field_for(self->_romberg_map, Use::kSubscript);
    if (!map) return -1;
    if (PyDict_SetItem(map.get(), key.get(), boxed.get()) < 0) return -1;
  }
  // Read back, so the entry is exactly the double that the map holds.
  return read_entry(self, key.get(), out);
}

// True when the memo holds nothing that could stand for a level after m: no
// key of a T(j, 0) with j > m, and no key that is not an exact str (it might
// compare equal to one). Every T(j, 0) after a NaN T(m, 0) is then
// extrapolated from its predecessor, and a NaN too.
bool memo_holds_no_level_after(IntegratorObject* self, int m) {
  PyObject* map = self->_romberg_map;  // borrowed, and nothing below runs Python code
  if (!PyDict_CheckExact(map)) return false;  // the next look-up reports it
  Py_ssize_t position = 0;
  PyObject* key;
  PyObject* value;
  while (PyDict_Next(map, &position, &key, &value)) {
    if (!PyUnicode_CheckExact(key) || memo_key_level(key) > m) return false;
  }
  return true;
}

int recursive_impl(IntegratorObject* self, double* result) {
  const LDFloat precision = self->_precision;
  // The strict test can never pass: refuse before doing any work.
  if (!(precision > LDFloat())) {
    Ref shown = Ref::steal(ldfloat_to_value(precision));
    if (shown) {
      PyErr_Format(PyExc_ValueError,
                   "recursive() needs a precision greater than zero, got %R", shown.get());
    }
    return -1;
  }
  LDFloat previous = self->ops->T(self, 0, 0);
  if (PyErr_Occurred()) return -1;
  for (int m = 1;; ++m) {
    const LDFloat current = self->ops->T(self, m, 0);
    if (PyErr_Occurred()) return -1;
    // In extended precision: dynamic_programming() subtracts doubles instead.
    const LDFloat diff = fabs(current - previous);
    if (diff < precision) {
      *result = static_cast<double>(current);
      return 0;
    }
    if (isnan(current) && memo_holds_no_level_after(self, m)) {
      PyErr_Format(PyExc_ValueError,
                   "recursive() cannot converge: the difference between T(%d, 0) and "
                   "T(%d, 0) is not a number",
                   m, m - 1);
      return -1;
    }
    previous = current;
  }
}

}  // namespace

PyObject* integrator_generate_key(IntegratorObject*, int m, int k) {
  PyObject* key = memo_key_new(m, k);
  if (!key) add_traceback(&IntegratorType, "_generate_key");
  return key;
}

LDFloat integrator_T(IntegratorObject* self, int m, int k) {
  // Entries placed in the memo can make the recursion as deep as the level.
  int status = -1;
  LDFloat value;
  RecursionGuard guard;
  if (guard.enter(" while computing a Romberg entry") == 0) {
    status = compute_entry(self, m, k, &value);
    guard.leave();
  }
  if (status < 0) {
    add_traceback(&IntegratorType, "_T");
    return LDFloat();
  }
  return value;
}

namespace {

PyObject* recursive_body(PyObject* self, const Argument*) {
  double result;
  if (recursive_impl(reinterpret_cast<IntegratorObject*>(self), &result) < 0) return nullptr;
  return PyFloat_FromDouble(result);
}

constexpr SourcePlace kRecursivePlace = here();

}  // namespace

MethodSpec recursive_method = {
    .signature = {.function = "recursive", .params = {}},
    .body = recursive_body,
    .entry = method_entry<recursive_method>,
    .owner = &IntegratorType,
    .doc = kRecursiveDoc,
    .locals = {"m", "Tm0", "Tm1_0", "diff"},
    .target = BindTarget::kClass,
    .code = kRecursivePlace,
    .binding_failure = std::nullopt,  // a wrong call of recursive() adds no entry
    .failure = kRecursivePlace,
};

}  // namespace pelorand
