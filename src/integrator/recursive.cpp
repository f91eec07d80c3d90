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

#include <climits>
#include <optional>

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

// Every so many levels or memo entries a loop that may run long without
// calling the integrand lets Ctrl-C in.
constexpr int kSignalMask = 4096 - 1;

// The highest level m whose key "m-0" is in the memo, found in one walk; a
// key that is not an exact str might compare equal to any key, and counts as
// INT_MAX. -1 for none; -2 with an exception set.
long long highest_placed_level(IntegratorObject* self) {
  Ref map = Ref::borrow(self->_romberg_map);
  // Not a dict only after a garbage-collector clear, which the next look-up
  // reports: nothing can be proved meanwhile.
  if (!PyDict_CheckExact(map.get())) return INT_MAX;
  long long highest = -1;
  Py_ssize_t position = 0;
  PyObject* key;  // borrowed, and used before anything can run Python code
  PyObject* value;
  for (int seen = 1; PyDict_Next(map.get(), &position, &key, &value); ++seen) {
    const long long level = PyUnicode_CheckExact(key) ? memo_key_level(key) : INT_MAX;
    if (level > highest) highest = level;
    // A signal handler may change the dict: the walk goes on safely over
    // whatever it then holds, as the held reference keeps it alive.
    if ((seen & kSignalMask) == 0 && PyErr_CheckSignals() < 0) return -2;
  }
  return highest;
}

// x - x is NaN exactly when x is infinite or NaN.
bool is_finite(LDFloat x) { return !isnan(x - x); }

int fail_not_finite(LDFloat current, int m) {
  if (isnan(current)) {
    PyErr_Format(PyExc_ValueError,
                 "recursive() cannot converge: the difference between T(%d, 0) and T(%d, 0) is "
                 "not a number",
                 m, m - 1);
  } else {
    PyErr_Format(PyExc_ValueError,
                 "recursive() cannot converge: T(%d, 0) is infinite, so every later level is "
                 "infinite or not a number",
                 m);
  }
  return -1;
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
  // Unknown until a level is not finite; see below.
  std::optional<long long> highest_placed;
  LevelReport report(precision);
  LDFloat previous = self->ops->T(self, 0, 0);
  if (PyErr_Occurred()) return -1;
  for (int m = 1;; ++m) {
    if ((m & kSignalMask) == 0 && PyErr_CheckSignals() < 0) return -1;
    const LDFloat current = self->ops->T(self, m, 0);
    if (PyErr_Occurred()) return -1;
    // In extended precision: dynamic_programming() subtracts doubles instead.
    const LDFloat diff = fabs(current - previous);
    if (diff < precision) {
      *result = static_cast<double>(current);
      return 0;
    }
    report.difference(diff);
    // A level that is not finite makes every later one NaN or infinite,
    // unless a later level is in the memo. The memo is walked once, at the
    // first such level: levels that the integrand places afterwards are not
    // foreseen.
    if (!is_finite(current)) {
      if (!highest_placed) {
        const long long highest = highest_placed_level(self);
        if (highest == -2) return -1;
        highest_placed = highest;
      }
      if (*highest_placed <= m) return fail_not_finite(current, m);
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
