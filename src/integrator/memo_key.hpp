// The memo key of the entry T(m, k): the decimal text of m, a hyphen and the
// decimal text of k ("3-0", "0-12"), as a compact ASCII str. Written, and
// recognised, here only.
#pragma once

#include <Python.h>

namespace pelorand {

// A new reference to the key of (m, k), or null with an exception set.
PyObject* memo_key_new(int m, int k);

// m, when `key` is exactly the key of (m, 0) for some m >= 0; else -1.
long long memo_key_level(PyObject* key);

}  // namespace pelorand
