// Instances refuse pickling and copying: the class's __reduce__ and
// __setstate__ always raise.
#include "capi/ref.hpp"
#include "capi/static_type.hpp"
#include "integrator/methods.hpp"
#include "integrator/names.hpp"
#include "integrator/record.hpp"

namespace pelorand {

namespace {

// The refusal's code objects and entries name a pseudo-file.
constexpr const char kStringSource[] = "<stringsource>";

// The body of both methods: whatever they are given, a TypeError.
PyObject* refuse_pickling(PyObject*, const Argument*) {
  Ref error = Ref::steal(PyObject_CallOneArg(PyExc_TypeError, strings.pickling_refused));
  if (error) PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.get())), error.get());
  return nullptr;
}

PyObject* class_object() { return reinterpret_cast<PyObject*>(&IntegratorType); }

// Looks `name` up along the MRO without invoking descriptors; empty when
// absent, and empty with an exception set when a look-up failed.
Ref lookup_in_mro(PyTypeObject* type, PyObject* name) {
  PyObject* mro = type->tp_mro;
  for (Py_ssize_t i = 0; mro && i < PyTuple_GET_SIZE(mro); ++i) {
    Ref dict = Ref::steal(PyType_GetDict(reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i))));
    if (!dict) continue;
    PyObject* found = PyDict_GetItemWithError(dict.get(), name);  // borrowed
    if (found || PyErr_Occurred()) return Ref::borrow(found);
  }
  return Ref();
}

// True when `obj.__name__ == name`; errors count as "not equal".
bool has_name(PyObject* obj, PyObject* name) {
  Ref own = Ref::steal(PyObject_GetAttr(obj, strings.dunder_name));
  if (!own) {
    PyErr_Clear();
    return false;
  }
  const int equal = PyObject_RichCompareBool(own.get(), name, Py_EQ);
  if (equal < 0) PyErr_Clear();
  return equal > 0;
}

// getattr(cls, name), with an AttributeError turned into "absent" (null, no error).
Ref class_attr_or_absent(PyObject* name) {
  Ref value = Ref::steal(PyObject_GetAttr(class_object(), name));
  if (!value && PyErr_ExceptionMatches(PyExc_AttributeError)) PyErr_Clear();
  return value;
}

// Moves the class's `from` entry to `to`.
int rename_in_class(PyObject* from, PyObject* to, PyObject* value) {
  if (static_type_set(&IntegratorType, to, value) < 0) return -1;
  return static_type_set(&IntegratorType, from, nullptr);
}

// Installs __reduce_cython__ and __setstate_cython__ as the class's
// __reduce__ and __setstate__, unless the class already customises pickling.
int install_pickling() {
  const Strings& c = strings;
  PyObject* object_type = reinterpret_cast<PyObject*>(&PyBaseObject_Type);
  Ref getstate = lookup_in_mro(&IntegratorType, c.dunder_getstate);
  if (!getstate && PyErr_Occurred()) return -1;
  if (getstate && getstate.get() != lookup_in_mro(&PyBaseObject_Type, c.dunder_getstate).get()) {
    return 0;
  }

  Ref object_reduce_ex = Ref::steal(PyObject_GetAttr(object_type, c.dunder_reduce_ex));
  if (!object_reduce_ex) return -1;
  Ref reduce_ex = Ref::steal(PyObject_GetAttr(class_object(), c.dunder_reduce_ex));
  if (!reduce_ex) return -1;
  if (reduce_ex.get() != object_reduce_ex.get()) return 0;

  Ref object_reduce = Ref::steal(PyObject_GetAttr(object_type, c.dunder_reduce));
  if (!object_reduce) return -1;
  Ref reduce = Ref::steal(PyObject_GetAttr(class_object(), c.dunder_reduce));
  if (!reduce) return -1;
  const bool reduce_is_default = reduce.get() == object_reduce.get();
  if (!reduce_is_default && !has_name(reduce.get(), c.reduce_cython)) return 0;

  Ref reduce_cython = class_attr_or_absent(c.reduce_cython);
  if (reduce_cython) {
    if (rename_in_class(c.reduce_cython, c.dunder_reduce, reduce_cython.get()) < 0) return -1;
  } else if (reduce_is_default || PyErr_Occurred()) {
    return -1;
  }

  Ref setstate = Ref::steal(PyObject_GetAttr(class_object(), c.dunder_setstate));
  if (!setstate) PyErr_Clear();
  if (!setstate || has_name(setstate.get(), c.setstate_cython)) {
    Ref setstate_cython = class_attr_or_absent(c.setstate_cython);
    if (setstate_cython) {
      if (rename_in_class(c.setstate_cython, c.dunder_setstate, setstate_cython.get()) < 0) {
        return -1;
      }
    } else if (!setstate || PyErr_Occurred()) {
      return -1;
    }
  }
  PyType_Modified(&IntegratorType);
  return 0;
}

}  // namespace

// The pseudo-file's lines are those of the refusal's own source.
MethodSpec reduce_cython_method = {
    .signature = {.function = "__reduce_cython__", .params = {}},
    .body = refuse_pickling,
    .entry = method_entry<reduce_cython_method>,
    .owner = &IntegratorType,
    .doc = nullptr,
    .locals = {},
    .target = BindTarget::kModule,
    .code = {kStringSource, 1},
    .binding_failure = std::nullopt,  // a wrong call adds no entry
    .failure = {kStringSource, 2},
};

MethodSpec setstate_cython_method = {
    .signature = {.function = "__setstate_cython__", .params = {{.name = "__pyx_state"}}},
    .body = refuse_pickling,
    .entry = method_entry<setstate_cython_method>,
    .owner = &IntegratorType,
    .doc = nullptr,
    .locals = {},
    .target = BindTarget::kModule,
    .code = {kStringSource, 1},
    .binding_failure = SourcePlace{kStringSource, 3},
    .failure = {kStringSource, 4},
};

int integrator_setup_pickling() {
  if (install_pickling() == 0) return 0;
  if (!PyErr_Occurred()) {
    PyErr_Format(PyExc_RuntimeError, "Unable to initialize pickling for %.200s",
                 IntegratorType.tp_name);
  }
  return -1;
}

}  // namespace pelorand
