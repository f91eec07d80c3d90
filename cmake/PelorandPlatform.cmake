# The platform facts every target of the project reads, decided here once:
#   PELORAND_FP_FLAGS: results are fixed to the last bit, so no contraction
#     into fused multiply-adds and no value-changing optimisation;
#   PELORAND_HAVE_HARD_EXTENDED: whether long double is the x87 type, as
#     src/numeric/platform.hpp decides it for the sources;
#   PELORAND_WARNING_FLAGS: the warnings asked for, made errors when the
#     environment sets PELORAND_WERROR (CI does: no compiler on any CPython
#     version may warn).

if(MSVC)
  set(PELORAND_FP_FLAGS /fp:precise)
else()
  set(PELORAND_FP_FLAGS -ffp-contract=off -fno-fast-math)
endif()

if(MSVC)
  set(PELORAND_WARNING_FLAGS /W4)
  set(_pelorand_werror /WX)
else()
  set(PELORAND_WARNING_FLAGS -Wall -Wextra)
  set(_pelorand_werror -Werror)
endif()
if("$ENV{PELORAND_WERROR}")
  list(APPEND PELORAND_WARNING_FLAGS ${_pelorand_werror})
endif()

include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_INCLUDES "${CMAKE_CURRENT_LIST_DIR}/../src")
check_cxx_source_compiles([[
#include "numeric/platform.hpp"
#if !PELORAND_HAVE_HARD_EXTENDED
#error "long double is not the x87 type"
#endif
int main() { return 0; }
]] PELORAND_HAVE_HARD_EXTENDED)
unset(CMAKE_REQUIRED_INCLUDES)
