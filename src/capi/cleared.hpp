// Fields that a garbage-collector clear set to None. A method still running
// uses such a field as Python code would use None, and fails the same way:
// with the interpreter's own error for that use.
#pragma once

#include <Python.h>

#include "capi/ref.hpp"

namespace pelorand {

// How a method uses the object a field holds.
enum class Use {
  kIterate,    // `key in d`, `for x in row`
  kSubscript,  // `d[key]`, `d[key] = v`, `table[m]`
  kAppend,     // `table.append(row)`
  kLength,     // `len(table)`
};

// The field's object for `use` (a new reference), or null with the error that
// None raises for it.
Ref field_for(PyObject* field, Use use);

}  // namespace pelorand
