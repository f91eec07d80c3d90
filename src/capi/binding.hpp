// Binds the call arguments of Python-visible entry points to their
// parameters, converts them, and reports wrong calls with fixed messages.
#pragma once

#include <Python.h>

#include <optional>

#include "capi/ref.hpp"
#include "numeric/extended.hpp"

namespace pelorand {

inline constexpr int kMaxParams = 4;

// What a bound value becomes before the entry point's body sees it.
enum class Convert {
  kObject,  // the object itself, unchecked
  kInt,     // a 32-bit int, by value_to_int
  kReal,    // the extended real, through a double, by value_to_ldfloat
};

// One row of an entry point's table. Parameters with a default follow those
// without. The default is the value itself, used as it stands when the
// argument is absent; it is what introspection shows too.
struct Parameter {
  const char* name;
  Convert convert = Convert::kObject;
  std::optional<int> default_value = std::nullopt;
};

// The parameters of one entry point. signature_ready() makes the names into
// interned str objects once, at start-up, so that binding allocates nothing
// and compares keyword names by identity before comparing them by value.
struct Signature {
  const char* function;  // the bare entry-point name used in messages
  Parameter params[kMaxParams];
  // Filled by signature_ready().
  Py_ssize_t count = 0;
  Py_ssize_t required = 0;
  PyObject* names[kMaxParams] = {};
};

// A bound argument as the body receives it: `object` for kObject (an owned
// reference: a keyword dict may lose its values while others convert),
// `integer` for kInt, `real` for kReal.
struct Argument {
  Ref object;
  int integer = 0;
  LDFloat real{};
};

// Interns the parameter names and counts the parameters; 0, or -1 with an
// exception set. Calling it again after a failure keeps what the first call
// made.
int signature_ready(Signature& signature);

// Fast calling convention: positional arguments followed by the values of the
// keywords named in `kwnames` (a tuple, or null). Fills arguments[0, count)
// with the converted values, defaults where absent. Returns 0, or -1 with the
// exception set and every argument released: binding errors come before any
// conversion error, and conversions run in parameter order.
int bind_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                   PyObject* kwnames, Argument* arguments);

// Object creation: a positional tuple and a keyword dict (or null).
int bind_arguments(const Signature& signature, PyObject* args, PyObject* kwds, Argument* arguments);

}  // namespace pelorand
