#include "integrator/trapezoid.hpp"

#include "capi/call.hpp"
#include "capi/number.hpp"
#include "capi/ref.hpp"
#include "capi/threads.hpp"
#include "numeric/extended.hpp"

namespace pelorand {

namespace {

// Builtin integrands never return to the eval loop, so Ctrl-C and other
// threads get their turn only if the sum itself offers it, every so often.
constexpr int kYieldMask = 4096 - 1;

// Calls the integrand held in the record with one float. The field is read
// before every call, so a garbage-collector clear that replaces it with None
// is seen at once; the reference held between calls means nothing the
// integrand does can free it while it runs, at the cost of a compare per call.
class IntegrandCaller {
 public:
  explicit IntegrandCaller(IntegratorObject* self) : self_(self) {}

  // x arrives rounded to a double: handing over an 80-bit value through
  // memory costs more than the rounding.
  PyObject* operator()(double x) {
    if (integrand_.get() != self_->_integrand) integrand_ = Ref::borrow(self_->_integrand);
    Ref arg = Ref::steal(PyFloat_FromDouble(x));
    if (!arg) return nullptr;
    return call_integrand(integrand_.get(), arg.get());
  }

 private:
  IntegratorObject* self_;
  Ref integrand_;
};

// The innermost active run's, on this thread.
thread_local LevelReport::Values level_report;

int fail_level_out_of_range(int level) {
  char message[160];
  PyOS_snprintf(message, sizeof message,
                "Romberg level %d is out of range: its 2**%d intervals do not fit the 32-bit "
                "interval count (levels 0 to %d)",
                level, level, kMaxLevel);
  const LevelReport::Values report = level_report;
  if (!report.active) {
    PyErr_SetString(PyExc_OverflowError, message);
    return -1;
  }
  // The precision as it was given; the difference to two digits, enough to
  // choose a precision above it.
  char* asked = PyOS_double_to_string(report.precision, 'r', 0, 0, nullptr);
  char* reached = report.has_difference
                      ? PyOS_double_to_string(report.last_difference, 'g', 2, 0, nullptr)
                      : nullptr;
  if (!asked || (report.has_difference && !reached)) {
    PyErr_NoMemory();
  } else if (reached) {
    PyErr_Format(PyExc_OverflowError, "%s: the precision %s was not reached (last difference %s)",
                 message, asked, reached);
  } else {
    PyErr_Format(PyExc_OverflowError, "%s: the precision %s was not reached", message, asked);
  }
  PyMem_Free(asked);
  PyMem_Free(reached);
  return -1;
}

}  // namespace

LevelReport::LevelReport(LDFloat precision) : outer_(level_report) {
  level_report = {.active = true, .precision = static_cast<double>(precision)};
}

LevelReport::~LevelReport() { level_report = outer_; }

void LevelReport::difference(LDFloat last_difference) {
  level_report.has_difference = true;
  level_report.last_difference = static_cast<double>(last_difference);
}

int composite_trapezoid(IntegratorObject* self, int level, LDFloat* out) {
  if (level < 0 || level > kMaxLevel) return fail_level_out_of_range(level);
  const int n = 1 << level;
  const LDFloat a = self->_lower_bound;
  const LDFloat h = (self->_upper_bound - a) / LDFloat(n);

  IntegrandCaller call(self);
  Ref fa = Ref::steal(call(static_cast<double>(a)));
  if (!fa) return -1;
  Ref fb = Ref::steal(call(static_cast<double>(self->_upper_bound)));
  if (!fb) return -1;
  // 0.5 * (f(a) + f(b)), the module's 0.5 on the left.
  double sum;
  const Number half = Number::of(integrator_constants.half);
  if (multiply(half, add(Number::of(fa.get()), Number::of(fb.get()))).to_double(&sum) < 0) return -1;
  fa.reset();
  fb.reset();

  const MulAddToDouble<LDFloat> point(h, a);
  for (int i = 1; i < n; ++i) {
    if ((i & kYieldMask) == 0) {
      offer_interpreter_lock();
      if (PyErr_CheckSignals() < 0) return -1;
    }
    // The sample point is formed in extended precision, product first, and
    // rounded to a double only once, when it is handed to the integrand.
    Ref fx = Ref::steal(call(point(i)));
    if (!fx) return -1;
    // The running sum meets each result as a float, on the left.
    if (add_in_place(Number(sum), Number::of(fx.get())).to_double(&sum) < 0) return -1;
  }
  *out = h * LDFloat(sum);
  return 0;
}

}  // namespace pelorand
