// Richardson extrapolation's weights, shared by the memoised entries and the
// row step.
#pragma once

#include <Python.h>

#include <algorithm>
#include <cmath>

namespace pelorand {

// 4^m as a double, exact with any maths library (infinite from m = 512 on).
inline double power_of_four(Py_ssize_t m) {
  return std::ldexp(1.0, static_cast<int>(2 * std::min<Py_ssize_t>(m, 1024)));
}

}  // namespace pelorand
