// The row extrapolation step and the dynamic-programming integration method.
#include <Python.h>  // before any standard header: it sets feature macros they read

#include <cmath>
#include <initializer_list>
#include <utility>

#include "capi/cleared.hpp"
#include "capi/convert.hpp"
#include "capi/number.hpp"
#include "capi/ref.hpp"
#include "capi/traceback.hpp"
#include "integrator/extrapolation.hpp"
#include "integrator/methods.hpp"
#include "integrator/record.hpp"
#include "integrator/trapezoid.hpp"

namespace pelorand {

namespace {

constexpr const char kDynamicDoc[] =
    "\n"
    "        执行 Romberg 积分算法（动态规划方法）。\n"
    "        \n"
    "        使用迭代动态规划方法，构建 Romberg 表，逐步提高精度。\n"
    "        \n"
    "        Parameters\n"
    "        ----------\n"
    "        maximum_step : int, optional\n"
    "            最大迭代步数，默认为 20\n"
    "        \n"
    "        Returns\n"
    "        -------\n"
    "        float\n"
    "            计算得到的积分结果\n"
    "        ";

int fail_expected_list(PyObject* obj) {
  PyErr_Format(PyExc_TypeError, "Expected %s, got %.200s", "list", Py_TYPE(obj)->tp_name);
  return -1;
}

// table.append(item) on a table field, which a garbage-collector clear may
// have set to None.
int append_to(PyObject* table, PyObject* item) {
  Ref list = field_for(table, Use::kAppend);
  return list ? PyList_Append(list.get(), item) : -1;
}

int sub_problem_impl(PyObject* lst_pre, LDFloat first_current, PyObject* lst_current) {
  if (!field_for(lst_current, Use::kAppend)) return -1;
  // Only a caller outside this module can break these preconditions.
  if (!PyList_Check(lst_current)) return fail_expected_list(lst_current);
  if (lst_current == lst_pre) {
    PyErr_SetString(PyExc_ValueError, "the new row must be a different list from the previous row");
    return -1;
  }
  Ref first = Ref::steal(ldfloat_to_value(first_current));
  if (!first || PyList_Append(lst_current, first.get()) < 0) return -1;
  Ref previous = field_for(lst_pre, Use::kIterate);
  if (!previous) return -1;
  if (!PyList_Check(lst_pre)) return fail_expected_list(lst_pre);

  LDFloat down = first_current;
  // The length is read afresh at every step, as Python's list iteration does.
  for (Py_ssize_t index = 0; index < PyList_GET_SIZE(lst_pre); ++index) {
    Ref up = Ref::borrow(PyList_GET_ITEM(lst_pre, index));
    const double weight = power_of_four(index + 1);
    // The one extended-precision operation of the step; the rest is Python's
    // float arithmetic: (product - up) / (weight - 1).
    const double product = static_cast<double>(down * LDFloat(weight));
    double elem;
    if (divide(subtract(Number(product), Number::of(up.get())), Number(weight - 1.0))
            .to_double(&elem) < 0) {
      return -1;
    }
    Ref boxed = Ref::steal(PyFloat_FromDouble(elem));
    if (!boxed || PyList_Append(lst_current, boxed.get()) < 0) return -1;
    down = LDFloat(elem);
  }
  return 0;
}

// One call's walk down the Romberg table. Each step reads the newest row from
// romberg_table and the differences from precision_table, and whatever a row
// or a difference holds goes through Python's number protocol. Only tables
// that are not this call's own are refused: a nested call or another thread
// using the same object must never have this call build on, or report, rows
// that are not its own. Any step that can run Python code is followed by a
// look at both tables, a few loads each.
class TableRun {
 public:
  explicit TableRun(IntegratorObject* self) : self_(self) {}

  // Each call describes itself alone: both tables are emptied in place.
  int empty_tables();
  // Row 0: [T(0)].
  int append_first_row();
  // Row m: T(m) from the trapezoid with 2^m intervals, extrapolated along the
  // table's last row.
  int append_next_row(int m);
  // |diagonal of the new row - diagonal of the row it extended|, as a double.
  int record_difference();

  // The difference recorded last, widened.
  LDFloat difference() const { return LDFloat(difference_); }
  bool converged() const {
    // The difference is a double, widened only for the comparison
    // (recursive() takes its difference in extended precision). NaN fails.
    return difference() < self_->_precision;
  }
  // 1 when the last recorded difference exceeds the one before it, 0 when
  // not, -1 with an exception set.
  int difference_grew() const;

  // float() of the diagonal entry of the newest row, or of the row it extended.
  PyObject* newest_diagonal() const { return diagonal(row_.get()); }
  PyObject* previous_diagonal() const { return diagonal(previous_row_.get()); }

 private:
  PyObject* diagonal(PyObject* row) const;
  int check_tables() const;

  IntegratorObject* self_;
  Ref row_;            // the newest row this call appended to the table
  Ref previous_row_;   // the row that row_ extended, read from the table
  Py_ssize_t rows_ = 0;         // how many rows this call has appended
  Py_ssize_t differences_ = 0;  // and differences
  double difference_ = 0.0;
};

int TableRun::empty_tables() {
  // Releasing old rows can run Python code, so each field is read when used.
  for (PyObject* IntegratorObject::*field :
       {&IntegratorObject::_romberg_table, &IntegratorObject::_precision_table}) {
    Ref table = Ref::borrow(self_->*field);
    if (PyList_Check(table.get()) &&
        PyList_SetSlice(table.get(), 0, PY_SSIZE_T_MAX, nullptr) < 0) {
      return -1;
    }
  }
  return 0;
}

int fail_changed(const char* table) {
  PyErr_Format(PyExc_RuntimeError,
               "%s no longer holds what this dynamic_programming() call put there: it was "
               "changed during the call (by the integrand, by a nested call or by another "
               "thread using the same object)",
               table);
  return -1;
}

// The table holds this call's rows, its newest row last, and the precision
// table its differences. The newest row is what the row step reads: a
// non-list there gets the row step's own message, and a None put in its
// place is left to the row step, which refuses it. A field that a
// garbage-collector clear set to None is left to its next use, which fails
// with the interpreter's own message.
int TableRun::check_tables() const {
  PyObject* table = self_->_romberg_table;  // borrowed: nothing here runs Python code
  if (table != Py_None) {
    const Py_ssize_t rows = PyList_GET_SIZE(table);
    if (rows_ > 0 && rows > 0) {
      PyObject* last = PyList_GET_ITEM(table, rows - 1);
      if (!PyList_CheckExact(last) && last != Py_None) return fail_expected_list(last);
      if (last != Py_None && last != row_.get()) return fail_changed("romberg_table");
    }
    if (rows != rows_) return fail_changed("romberg_table");
  }
  PyObject* differences = self_->_precision_table;  // borrowed, as above
  if (differences != Py_None && PyList_GET_SIZE(differences) != differences_) {
    return fail_changed("precision_table");
  }
  return 0;
}

int TableRun::append_first_row() {
  LDFloat trapezoid;
  if (composite_trapezoid(self_, 0, &trapezoid) < 0 || check_tables() < 0) return -1;
  Ref first = Ref::steal(ldfloat_to_value(trapezoid));
  if (!first) return -1;
  Ref row = Ref::steal(PyList_New(1));
  if (!row) return -1;
  PyList_SET_ITEM(row.get(), 0, first.release());
  if (append_to(self_->_romberg_table, row.get()) < 0) return -1;
  row_ = std::move(row);
  rows_ = 1;
  return 0;
}

int TableRun::append_next_row(int m) {
  LDFloat trapezoid;
  if (composite_trapezoid(self_, m, &trapezoid) < 0 || check_tables() < 0) return -1;
  Ref table = field_for(self_->_romberg_table, Use::kSubscript);
  if (!table) return -1;
  Ref previous = Ref::borrow(PyList_GET_ITEM(table.get(), rows_ - 1));
  Ref lst_m = Ref::steal(PyList_New(0));
  if (!lst_m) return -1;
  self_->ops->_sub_problem(self_, previous.get(), trapezoid, lst_m.get());
  if (PyErr_Occurred() || check_tables() < 0) return -1;
  if (append_to(self_->_romberg_table, lst_m.get()) < 0) return -1;
  previous_row_ = std::move(previous);
  row_ = std::move(lst_m);
  ++rows_;
  return 0;
}

int TableRun::record_difference() {
  Ref newest = Ref::steal(last_item(row_.get()));
  if (!newest) return -1;
  Ref previous = Ref::steal(last_item(previous_row_.get()));
  if (!previous) return -1;
  double difference;
  if (subtract(Number::of(newest.get()), Number::of(previous.get())).to_double(&difference) < 0 ||
      check_tables() < 0) {
    return -1;
  }
  difference = std::fabs(difference);
  Ref boxed = Ref::steal(PyFloat_FromDouble(difference));
  if (!boxed) return -1;
  if (append_to(self_->_precision_table, boxed.get()) < 0) return -1;
  ++differences_;
  difference_ = difference;
  return 0;
}

int TableRun::difference_grew() const {
  Ref differences = field_for(self_->_precision_table, Use::kLength);
  if (!differences) return -1;
  const Py_ssize_t count = PyList_GET_SIZE(differences.get());
  if (count < 2) return 0;
  Ref last = Ref::borrow(PyList_GET_ITEM(differences.get(), count - 1));
  Ref before = Ref::borrow(PyList_GET_ITEM(differences.get(), count - 2));
  const int grew = greater(Number::of(last.get()), Number::of(before.get()));
  return grew < 0 || check_tables() < 0 ? -1 : grew;
}

PyObject* TableRun::diagonal(PyObject* row) const {
  Ref entry = Ref::steal(last_item(row));
  if (!entry) return nullptr;
  Ref result = Ref::steal(value_to_float(entry.get()));
  return result && check_tables() == 0 ? result.release() : nullptr;
}

PyObject* dynamic_impl(IntegratorObject* self, int maximum_step) {
  LevelReport report(self->_precision);
  TableRun run(self);
  if (run.empty_tables() < 0 || run.append_first_row() < 0) return nullptr;
  for (int m = 1; m < maximum_step; ++m) {
    if (run.append_next_row(m) < 0 || run.record_difference() < 0) return nullptr;
    report.difference(run.difference());
    if (run.converged()) return run.newest_diagonal();
    const int grew = run.difference_grew();
    if (grew < 0) return nullptr;
    if (grew) return run.previous_diagonal();
  }
  return run.newest_diagonal();
}

PyObject* dynamic_programming_body(PyObject* self, const Argument* arguments) {
  return dynamic_impl(reinterpret_cast<IntegratorObject*>(self), arguments[0].integer);
}

constexpr SourcePlace kDynamicPlace = here();

}  // namespace

void integrator_sub_problem(IntegratorObject*, PyObject* lst_pre, LDFloat first_current,
                            PyObject* lst_current) {
  if (sub_problem_impl(lst_pre, first_current, lst_current) < 0) {
    add_traceback(&IntegratorType, "_sub_problem");
  }
}

MethodSpec dynamic_programming_method = {
    .signature = {.function = "dynamic_programming",
                  .params = {{.name = "maximum_step",
                              .convert = Convert::kInt,
                              .default_value = 20}}},
    .body = dynamic_programming_body,
    .entry = method_entry<dynamic_programming_method>,
    .owner = &IntegratorType,
    .doc = kDynamicDoc,
    .locals = {"m", "n", "h", "trapezoid", "i", "j", "lst_m", "precision_diff"},
    .target = BindTarget::kClass,
    .code = kDynamicPlace,
    .binding_failure = kDynamicPlace,
    .failure = kDynamicPlace,
};

}  // namespace pelorand
