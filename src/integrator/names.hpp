// The names Python sees of the module and its class, each written once, and
// the strings the start-up makes from them.
#pragma once

#include <Python.h>

#include <algorithm>
#include <array>
#include <cstddef>

// The build names the module, and with it the module's file and exported
// symbols; the entry point's own name is made from it in module.cpp.
#ifndef PELORAND_MODULE
#error "the build names the module: -DPELORAND_MODULE=<identifier>"
#endif
#define PELORAND_TEXT(name) PELORAND_TEXT_(name)
#define PELORAND_TEXT_(name) #name

namespace pelorand {

// Joined at compile time: the static type object holds its name before any
// code runs.
template <std::size_t... sizes>
constexpr auto join(const char (&... parts)[sizes]) {
  std::array<char, (sizes + ...) - sizeof...(sizes) + 1> joined{};
  std::size_t at = 0;
  ((std::copy_n(parts, sizes - 1, joined.begin() + at), at += sizes - 1), ...);
  return joined;
}

inline constexpr char kModuleName[] = PELORAND_TEXT(PELORAND_MODULE);
inline constexpr char kClassName[] = "Pelorand";
// The class's module and name in one: "Pelorand.Pelorand". Traceback entries
// of the class's functions are named after it.
inline constexpr auto kTypeName = join(kModuleName, ".", kClassName);
// The traceback entry of a failed start-up.
inline constexpr auto kInitName = join("init ", kModuleName);

// Strings made once at start-up and kept for the life of the process; the
// identifier-like ones are interned, so look-ups with them never hash again.
struct Strings {
  PyObject* module_name;
  PyObject* dunder_main;
  PyObject* dunder_name;
  PyObject* dunder_test;
  PyObject* vtable_key;  // the class dict's key for the capsule of internal operations
  PyObject* dunder_getstate;
  PyObject* dunder_reduce;
  PyObject* dunder_reduce_ex;
  PyObject* dunder_setstate;
  PyObject* reduce_cython;
  PyObject* setstate_cython;
  PyObject* pickling_refused;  // the message of the TypeError
};
extern Strings strings;

// Makes every string not made yet; 0, or -1 with an exception set.
int strings_make();

}  // namespace pelorand
