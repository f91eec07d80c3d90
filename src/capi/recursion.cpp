#include "capi/recursion.hpp"

#if PY_VERSION_HEX < 0x030E0000 && defined(__linux__)
#include <pthread.h>

// Wheels promise glibc 2.17. glibc 2.32 and 2.34 gave these functions new
// versions when they moved from libpthread into libc; the versions they
// had before, which every later glibc keeps, are what a wheel may use.
#if defined(__GLIBC__)
#if defined(__x86_64__)
#define PELORAND_GLIBC_BASELINE "GLIBC_2.2.5"
#elif defined(__aarch64__) || (defined(__powerpc64__) && defined(__LITTLE_ENDIAN__))
#define PELORAND_GLIBC_BASELINE "GLIBC_2.17"
#elif defined(__s390x__)
#define PELORAND_GLIBC_BASELINE "GLIBC_2.2"
#elif defined(__riscv) && __riscv_xlen == 64
#define PELORAND_GLIBC_BASELINE "GLIBC_2.27"
#endif
#endif
#if defined(PELORAND_GLIBC_BASELINE)
__asm__(".symver pthread_getattr_np, pthread_getattr_np@" PELORAND_GLIBC_BASELINE);
__asm__(".symver pthread_attr_getstack, pthread_attr_getstack@" PELORAND_GLIBC_BASELINE);
__asm__(".symver pthread_attr_getguardsize, pthread_attr_getguardsize@" PELORAND_GLIBC_BASELINE);
#endif
#endif

namespace pelorand {

namespace {

// The interpreter's own "maximum recursion depth exceeded" reads as if
// sys.setrecursionlimit() could help, which it cannot here.
int fail_exhausted(const char* where) {
  PyErr_Format(PyExc_RecursionError,
               "the C stack is nearly exhausted%s (this limit follows the thread's stack size, "
               "not sys.setrecursionlimit())",
               where);
  return -1;
}

}  // namespace

#if PY_VERSION_HEX >= 0x030E0000

int RecursionGuard::enter(const char* where) {
  if (Py_EnterRecursiveCall(where) == 0) return 0;
  if (!PyErr_ExceptionMatches(PyExc_RecursionError)) return -1;
  PyErr_Clear();
  return fail_exhausted(where);
}

void RecursionGuard::leave() { Py_LeaveRecursiveCall(); }

#else

namespace {

// What may remain when a level starts: room for that level, the error path
// below the deepest one, and the interpreter code an integrand runs there,
// which before 3.14 counts its own nesting but never measures the stack.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uintptr_t kMargin = 128 * 1024;  // instrumented frames are larger
#else
constexpr std::uintptr_t kMargin = 64 * 1024;
#endif

// Where a stack's bounds are unknown (no way to read them, or a coroutine
// library's own stack): the most that nested levels may use, counted from
// the outermost one on that stack.
constexpr std::uintptr_t kUnknownStackBudget = 160 * 1024;

struct StackBounds {
  bool read = false;
  std::uintptr_t low = 0;   // the lowest usable address; 0 when unknown
  std::uintptr_t high = 0;
};

thread_local StackBounds thread_stack;

// Where this thread's outermost active level began, the origin of the budget
// on a stack of unknown bounds; 0 when none is active.
thread_local std::uintptr_t outermost = 0;

std::uintptr_t stack_position() {
#if defined(__GNUC__) || defined(__clang__)
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
#else
  volatile char marker = 0;
  return reinterpret_cast<std::uintptr_t>(&marker);
#endif
}

void read_bounds(StackBounds& bounds) {
  bounds.read = true;
#if defined(__linux__)
  // The main thread's too: its size is the stack limit, as the kernel sees it.
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* start = nullptr;
  size_t size = 0;
  size_t guard = 0;
  if (pthread_attr_getstack(&attr, &start, &size) == 0 &&
      pthread_attr_getguardsize(&attr, &guard) == 0 && size > guard) {
    bounds.low = reinterpret_cast<std::uintptr_t>(start) + guard;
    bounds.high = reinterpret_cast<std::uintptr_t>(start) + size;
  }
  pthread_attr_destroy(&attr);
#endif
}

}  // namespace

int RecursionGuard::enter(const char* where) {
  const std::uintptr_t here = stack_position();
  StackBounds& bounds = thread_stack;
  if (!bounds.read) read_bounds(bounds);
  // Stacks grow down.
  if (here >= bounds.low && here < bounds.high) {
    if (here - bounds.low < kMargin) return fail_exhausted(where);
  } else if (outermost != 0 && here < outermost && outermost - here > kUnknownStackBudget) {
    return fail_exhausted(where);
  }
  saved_ = outermost;
  // A position above the outermost level is another stack, which starts a
  // count of its own.
  if (outermost == 0 || here > outermost) outermost = here;
  return 0;
}

void RecursionGuard::leave() { outermost = saved_; }

#endif

}  // namespace pelorand
