/*
 * Makes the process-lifetime strings at start-up. The identifier-like names are interned through
 * intern_strings, and the refusal message is made as a plain str only while it is still null.
 */
#include "integrator/names.hpp"

#include "capi/interned.hpp"
#include "integrator/methods.hpp"

namespace pelorand {

Strings strings{};

int strings_make() {
  // The last two come from the method specs, so they match the names that install_pickling looks
  // up in the class and compares with __name__.
  if (intern_strings({{&strings.module_name, kModuleName},
                      {&strings.dunder_main, "__main__"},
                      {&strings.dunder_name, "__name__"},
                      {&strings.dunder_test, "__test__"},
                      {&strings.vtable_key, "__pyx_vtable__"},
                      {&strings.dunder_getstate, "__getstate__"},
                      {&strings.dunder_reduce, "__reduce__"},
                      {&strings.dunder_reduce_ex, "__reduce_ex__"},
                      {&strings.dunder_setstate, "__setstate__"},
                      {&strings.reduce_cython, reduce_cython_method.signature.function},
                      {&strings.setstate_cython, setstate_cython_method.signature.function}}) < 0) {
    return -1;
  }
  // A second call keeps the message already made.
  if (!strings.pickling_refused &&
      !(strings.pickling_refused =
            PyUnicode_FromString("no default __reduce__ due to non-trivial __cinit__"))) {
    return -1;
  }
  return 0;
}

}  // namespace pelorand
