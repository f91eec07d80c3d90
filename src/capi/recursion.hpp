// A limit of the module's own on native recursion: C++ levels that re-enter
// one another with no Python frame to count them (entries placed in a memo,
// integrands that are bound methods of instances).
#pragma once

#include <Python.h>

#include <cstdint>

namespace pelorand {

// Compares the C stack in use with the end of the thread's real stack, so a
// chain through C alone ends in RecursionError wherever it started, and
// nesting that the interpreter allows stays allowed. From 3.14 on this is the
// interpreter's own check, which measures the real stack too; before, the
// thread's stack bounds are read once per thread.
class RecursionGuard {
 public:
  // 0, or -1 with RecursionError "the C stack is nearly exhausted<where> ...".
  // Every successful enter() is paired with one leave().
  int enter(const char* where);
  void leave();

#if PY_VERSION_HEX < 0x030E0000
 private:
  std::uintptr_t saved_ = 0;  // the outermost level on a stack of unknown bounds
#endif
};

}  // namespace pelorand
