// The methods Python sees, each described once next to its body, and the
// start-up of the class.
#pragma once

#include "capi/function.hpp"

namespace pelorand {

extern MethodSpec recursive_method;
extern MethodSpec dynamic_programming_method;
extern MethodSpec reduce_cython_method;
extern MethodSpec setstate_cython_method;

// The methods, in the order of the class's method table. Start-up binds each
// one's function object where its description says.
inline MethodSpec* const integrator_methods[] = {
    &recursive_method, &dynamic_programming_method, &reduce_cython_method,
    &setstate_cython_method};

// Makes the constants, fills the operations table, readies every signature
// and the type; 0, or -1 with an exception set.
int integrator_type_ready();

// Makes the class's __reduce__ and __setstate__ refuse pickling and copying,
// unless the class already customises pickling; 0, or -1 with an exception set.
int integrator_setup_pickling();

}  // namespace pelorand
