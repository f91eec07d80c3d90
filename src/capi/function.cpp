/*
 * Defines a callable type that stands in for a Python function on a class: function_new builds one
 * from a MethodSpec, giving it a name, a qualified name, a code object and a defaults tuple, so
 * that introspection reports the parameters as though they were Python ones. A call goes through
 * function_vectorcall, which takes args[0] as self and checks its type under a recursion guard. It
 * then hands the rest to method_call, which binds and converts them against the spec's signature,
 * runs the spec's body and adds a traceback entry on failure. The object stores a pointer to its
 * spec without owning it, so the spec must outlive every function made from it.
 */
#include "capi/function.hpp"

#include <structmember.h>

#include "capi/recursion.hpp"
#include "capi/ref.hpp"
#include "capi/static_type.hpp"

namespace pelorand {

namespace {

// FunctionType lacks Py_TPFLAGS_BASETYPE, so every object that reaches these slots is exactly a
// FunctionObject.
FunctionObject* as_function(PyObject* op) { return reinterpret_cast<FunctionObject*>(op); }

// With Py_TPFLAGS_METHOD_DESCRIPTOR, obj.m(1, x=2) arrives here as nargs 2 (obj, 1) with kwnames
// ('x',); method_call then sees nargs 1.
PyObject* function_vectorcall(PyObject* callable, PyObject* const* args, size_t nargsf,
                              PyObject* kwnames) {
  const MethodSpec& spec = *as_function(callable)->spec;
  const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
  if (nargs < 1) {
    // Reached when the function is taken from the class and called without arguments.
    PyErr_Format(PyExc_TypeError, "%.200s() %s", spec.signature.function, "needs an argument");
    return nullptr;
  }
  PyObject* self = args[0];
  // The body reads the instance record: anything else must stop here.
  if (!PyObject_TypeCheck(self, spec.owner)) {
    PyErr_Format(PyExc_TypeError,
                 "descriptor '%s' for '%.100s' objects doesn't apply to a '%.100s' object",
                 spec.signature.function, spec.owner->tp_name, Py_TYPE(self)->tp_name);
    return nullptr;
  }
  // An integrand may be another instance's bound method: re-entry through C
  // alone, with no Python frame to count, must still meet a depth limit.
  RecursionGuard guard;
  if (guard.enter(" while calling a Python object") < 0) return nullptr;
  PyObject* result = method_call(spec, self, args + 1, nargs - 1, kwnames);
  // leave is reached only after a successful enter, and it runs whether or not the call itself
  // succeeded.
  guard.leave();
  return result;
}

PyObject* function_descr_get(PyObject* func, PyObject* obj, PyObject*) {
  // Looked up on the class, the function comes back itself; on an instance it becomes a bound
  // method, which call_integrand unpacks into a direct vectorcall with self first.
  if (obj == Py_None || obj == nullptr) return Py_NewRef(func);
  return PyMethod_New(func, obj);
}

// qualname is never cleared, so repr is valid even after a collector clear.
PyObject* function_repr(PyObject* op) {
  return PyUnicode_FromFormat("<function %U at %p>", as_function(op)->qualname, op);
}

// name and qualname are visited like any other field, even though clear leaves them in place.
int function_traverse(PyObject* op, visitproc visit, void* arg) {
  FunctionObject* func = as_function(op);
  Py_VISIT(func->name);
  Py_VISIT(func->qualname);
  Py_VISIT(func->module);
  Py_VISIT(func->doc);
  Py_VISIT(func->defaults);
  Py_VISIT(func->kwdefaults);
  Py_VISIT(func->annotations);
  Py_VISIT(func->globals);
  Py_VISIT(func->code);
  Py_VISIT(func->dict);
  return 0;
}

// name and qualname stay set: they are read by repr and by error messages.
int function_clear(PyObject* op) {
  // Every field cleared here reads back sensibly afterwards: the getters turn a null doc, defaults
  // or annotations into the spec's doc, None or a new dict, and the T_OBJECT members read null as
  // None.
  FunctionObject* func = as_function(op);
  Py_CLEAR(func->module);
  Py_CLEAR(func->doc);
  Py_CLEAR(func->defaults);
  Py_CLEAR(func->kwdefaults);
  Py_CLEAR(func->annotations);
  Py_CLEAR(func->globals);
  Py_CLEAR(func->code);
  Py_CLEAR(func->dict);
  return 0;
}

void function_dealloc(PyObject* op) {
  // Untracking first keeps the collector from traversing the object while its fields are being
  // released.
  PyObject_GC_UnTrack(op);
  FunctionObject* func = as_function(op);
  // Weak references are cleared while every field is still set, so callbacks see a whole object.
  if (func->weakreflist) PyObject_ClearWeakRefs(op);
  function_clear(op);
  Py_CLEAR(func->name);
  Py_CLEAR(func->qualname);
  Py_TYPE(op)->tp_free(op);
}

PyObject* function_get_name(PyObject* op, void*) { return Py_NewRef(as_function(op)->name); }

int function_set_name(PyObject* op, PyObject* value, void*) {
  // A null value means deletion, which is refused along with any non-str.
  if (!value || !PyUnicode_Check(value)) {
    PyErr_SetString(PyExc_TypeError, "__name__ must be set to a string object");
    return -1;
  }
  Py_XSETREF(as_function(op)->name, Py_NewRef(value));
  return 0;
}

PyObject* function_get_qualname(PyObject* op, void*) {
  return Py_NewRef(as_function(op)->qualname);
}

int function_set_qualname(PyObject* op, PyObject* value, void*) {
  if (!value || !PyUnicode_Check(value)) {
    PyErr_SetString(PyExc_TypeError, "__qualname__ must be set to a string object");
    return -1;
  }
  Py_XSETREF(as_function(op)->qualname, Py_NewRef(value));
  return 0;
}

PyObject* function_get_doc(PyObject* op, void*) {
  FunctionObject* func = as_function(op);
  if (func->doc) return Py_NewRef(func->doc);
  if (!func->spec->doc) Py_RETURN_NONE;
  // The doc is built from the spec on first read and cached; if building fails, the field stays
  // null and the error propagates through Py_XNewRef's null result.
  func->doc = PyUnicode_FromString(func->spec->doc);
  return Py_XNewRef(func->doc);
}

int function_set_doc(PyObject* op, PyObject* value, void*) {
  // Deletion stores None rather than null, so the spec's doc does not come back afterwards.
  Py_XSETREF(as_function(op)->doc, Py_NewRef(value ? value : Py_None));
  return 0;
}

PyObject* function_get_defaults(PyObject* op, void*) {
  PyObject* defaults = as_function(op)->defaults;
  return Py_NewRef(defaults ? defaults : Py_None);
}

int function_set_defaults_attr(PyObject* op, PyObject* value, void*) {
  // None and deletion both empty the field. Calls keep using the spec's defaults whatever is
  // stored here, because binding reads spec.signature.
  if (value == Py_None) value = nullptr;
  if (value && !PyTuple_Check(value)) {
    PyErr_SetString(PyExc_TypeError, "__defaults__ must be set to a tuple object");
    return -1;
  }
  Py_XSETREF(as_function(op)->defaults, Py_XNewRef(value));
  return 0;
}

PyObject* function_get_kwdefaults(PyObject* op, void*) {
  PyObject* kwdefaults = as_function(op)->kwdefaults;
  return Py_NewRef(kwdefaults ? kwdefaults : Py_None);
}

int function_set_kwdefaults(PyObject* op, PyObject* value, void*) {
  if (value == Py_None) value = nullptr;
  if (value && !PyDict_Check(value)) {
    PyErr_SetString(PyExc_TypeError, "__kwdefaults__ must be set to a dict object");
    return -1;
  }
  Py_XSETREF(as_function(op)->kwdefaults, Py_XNewRef(value));
  return 0;
}

PyObject* function_get_annotations(PyObject* op, void*) {
  FunctionObject* func = as_function(op);
  // An empty dict is made on first read and kept, so later reads return the same object.
  if (!func->annotations && !(func->annotations = PyDict_New())) return nullptr;
  return Py_NewRef(func->annotations);
}

int function_set_annotations(PyObject* op, PyObject* value, void*) {
  if (value == Py_None) value = nullptr;
  if (value && !PyDict_Check(value)) {
    PyErr_SetString(PyExc_TypeError, "__annotations__ must be set to a dict object");
    return -1;
  }
  Py_XSETREF(as_function(op)->annotations, Py_XNewRef(value));
  return 0;
}

PyGetSetDef function_getsetlist[] = {
    {"__name__", function_get_name, function_set_name, nullptr, nullptr},
    {"__qualname__", function_get_qualname, function_set_qualname, nullptr, nullptr},
    {"__doc__", function_get_doc, function_set_doc, nullptr, nullptr},
    {"__defaults__", function_get_defaults, function_set_defaults_attr, nullptr, nullptr},
    {"__kwdefaults__", function_get_kwdefaults, function_set_kwdefaults, nullptr, nullptr},
    {"__annotations__", function_get_annotations, function_set_annotations, nullptr, nullptr},
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// __module__ is writable; deleting it stores null, which reads back as None. __globals__ and
// __code__ are read-only.
PyMemberDef function_memberlist[] = {
    {"__module__", T_OBJECT, offsetof(FunctionObject, module), 0, nullptr},
    {"__globals__", T_OBJECT, offsetof(FunctionObject, globals), READONLY, nullptr},
    {"__code__", T_OBJECT, offsetof(FunctionObject, code), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

}  // namespace

// A static type. tp_call, through PyVectorcall_Call, routes tuple-and-dict calls to the same
// vectorcall slot. With no tp_new, Python code cannot create instances; only function_new does.
PyTypeObject FunctionType = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    "Pelorand.function",                         /* tp_name */
    sizeof(FunctionObject),                      /* tp_basicsize */
    0,                                           /* tp_itemsize */
    function_dealloc,                            /* tp_dealloc */
    offsetof(FunctionObject, vectorcall),        /* tp_vectorcall_offset */
    nullptr,                                     /* tp_getattr */
    nullptr,                                     /* tp_setattr */
    nullptr,                                     /* tp_as_async */
    function_repr,                               /* tp_repr */
    nullptr,                                     /* tp_as_number */
    nullptr,                                     /* tp_as_sequence */
    nullptr,                                     /* tp_as_mapping */
    nullptr,                                     /* tp_hash */
    PyVectorcall_Call,                           /* tp_call */
    nullptr,                                     /* tp_str */
    nullptr,                                     /* tp_getattro */
    nullptr,                                     /* tp_setattro */
    nullptr,                                     /* tp_as_buffer */
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL |
        Py_TPFLAGS_METHOD_DESCRIPTOR,            /* tp_flags */
    nullptr,                                     /* tp_doc */
    function_traverse,                           /* tp_traverse */
    function_clear,                              /* tp_clear */
    nullptr,                                     /* tp_richcompare */
    offsetof(FunctionObject, weakreflist),       /* tp_weaklistoffset */
    nullptr,                                     /* tp_iter */
    nullptr,                                     /* tp_iternext */
    nullptr,                                     /* tp_methods */
    function_memberlist,                         /* tp_members */
    function_getsetlist,                         /* tp_getset */
    nullptr,                                     /* tp_base */
    nullptr,                                     /* tp_dict */
    function_descr_get,                          /* tp_descr_get */
    nullptr,                                     /* tp_descr_set */
    offsetof(FunctionObject, dict),              /* tp_dictoffset */
    nullptr,                                     /* tp_init */
    nullptr,                                     /* tp_alloc */
    nullptr,                                     /* tp_new */
    nullptr,                                     /* tp_free */
    nullptr,                                     /* tp_is_gc */
    nullptr,                                     /* tp_bases */
    nullptr,                                     /* tp_mro */
    nullptr,                                     /* tp_cache */
    nullptr,                                     /* tp_subclasses */
    nullptr,                                     /* tp_weaklist */
    nullptr,                                     /* tp_del */
    0,                                           /* tp_version_tag */
    nullptr,                                     /* tp_finalize */
    nullptr,                                     /* tp_vectorcall */
    0,                                           /* tp_watched */
#if PY_VERSION_HEX >= 0x030D0000
    0,                                           /* tp_versions_used */
#endif
#if PY_VERSION_HEX >= 0x030F0000
    nullptr,                                     /* _tp_iteritem */
#endif
};

int function_type_ready() { return static_type_ready(&FunctionType); }

// The Argument array owns any object references the binding took, and its destructors release them
// once the body has returned or binding has failed.
PyObject* method_call(const MethodSpec& spec, PyObject* self, PyObject* const* args,
                      Py_ssize_t nargs, PyObject* kwnames) {
  Argument arguments[kMaxParams];
  if (bind_arguments(spec.signature, args, nargs, kwnames, arguments) < 0) {
    // A binding error adds a traceback entry only when the spec names a location for it; a failure
    // in the body always adds one, at spec.failure.
    if (spec.binding_failure) {
      add_traceback(spec.owner, spec.signature.function, *spec.binding_failure);
    }
    return nullptr;
  }
  PyObject* result = spec.body(self, arguments);
  if (!result) add_traceback(spec.owner, spec.signature.function, spec.failure);
  return result;
}

PyMethodDef method_def(const MethodSpec& spec) {
  // With METH_FASTCALL | METH_KEYWORDS, the interpreter calls the entry with (self, args, nargs,
  // kwnames).
  return {spec.signature.function,
          reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(spec.entry)),
          METH_FASTCALL | METH_KEYWORDS, spec.doc};
}

namespace {

// The code object that makes inspect report the Python signature: self and
// the parameters, then the further locals.
PyObject* code_new(const MethodSpec& spec, PyObject* name, PyObject* qualname) {
  const Signature& signature = spec.signature;
  Py_ssize_t nlocals = 0;
  while (nlocals < kMaxLocals && spec.locals[nlocals]) ++nlocals;
  // Example: two parameters and one local give varnames (self, p0, p1, l0), with argcount 3 and 4
  // locals in total.
  const Py_ssize_t argcount = 1 + signature.count;
  Ref varnames = Ref::steal(PyTuple_New(argcount + nlocals));
  if (!varnames) return nullptr;
  for (Py_ssize_t i = 0; i < argcount + nlocals; ++i) {
    PyObject* varname = i == 0          ? PyUnicode_InternFromString("self")
                        : i < argcount ? Py_NewRef(signature.names[i - 1])
                                       : PyUnicode_InternFromString(spec.locals[i - argcount]);
    // Ref releases the partly filled tuple; PyTuple_New leaves the unset slots null, and dealloc
    // skips them.
    if (!varname) return nullptr;
    PyTuple_SET_ITEM(varnames.get(), i, varname);
  }
  Ref filename = Ref::steal(PyUnicode_FromString(spec.code.file));
  Ref empty_tuple = Ref::steal(PyTuple_New(0));
  Ref empty_bytes = Ref::steal(PyBytes_FromStringAndSize(nullptr, 0));
  if (!filename || !empty_tuple || !empty_bytes) return nullptr;
  PyObject* empty = empty_tuple.get();
  // The bytecode is empty and the consts, names, free and cell variables are empty tuples; calls
  // never run this code, since function_vectorcall calls the spec's body.
  return reinterpret_cast<PyObject*>(PyUnstable_Code_NewWithPosOnlyArgs(
      static_cast<int>(argcount), 0, 0, static_cast<int>(argcount + nlocals), 0,
      CO_OPTIMIZED | CO_NEWLOCALS, empty_bytes.get(), empty, empty, varnames.get(), empty, empty,
      filename.get(), name, qualname, spec.code.line, empty_bytes.get(), empty_bytes.get()));
}

// The defaults of the parameters after the required ones, or null for none.
// Only introspection reads them: binding takes each default from its row.
PyObject* defaults_new(const Signature& signature) {
  // Null without an error when there are no optional parameters; function_new tells this apart
  // from a failure by checking PyErr_Occurred.
  if (signature.required == signature.count) return nullptr;
  Ref defaults = Ref::steal(PyTuple_New(signature.count - signature.required));
  if (!defaults) return nullptr;
  // Example: count 3 and required 1 give a tuple of the defaults of params[1] and params[2].
  // Parameters with defaults follow the required ones, so each of these rows has a value.
  for (Py_ssize_t i = signature.required; i < signature.count; ++i) {
    PyObject* value = PyLong_FromLong(*signature.params[i].default_value);
    if (!value) return nullptr;
    PyTuple_SET_ITEM(defaults.get(), i - signature.required, value);
  }
  return defaults.release();
}

}  // namespace

PyObject* function_new(const MethodSpec& spec, PyObject* module, PyObject* globals) {
  // The name is interned, like the parameter names in the code object.
  Ref name = Ref::steal(PyUnicode_InternFromString(spec.signature.function));
  if (!name) return nullptr;
  // "Pelorand.recursive": the owner's name, then the method's.
  Ref owner = Ref::steal(PyType_GetQualName(spec.owner));
  if (!owner) return nullptr;
  Ref qualname = Ref::steal(PyUnicode_FromFormat("%U.%U", owner.get(), name.get()));
  if (!qualname) return nullptr;
  Ref code = Ref::steal(code_new(spec, name.get(), qualname.get()));
  if (!code) return nullptr;
  Ref defaults = Ref::steal(defaults_new(spec.signature));
  if (!defaults && PyErr_Occurred()) return nullptr;

  // Every field is set before PyObject_GC_Track below, so the collector never traverses an
  // uninitialized pointer.
  FunctionObject* func = PyObject_GC_New(FunctionObject, &FunctionType);
  if (!func) return nullptr;
  // The interpreter finds this slot through tp_vectorcall_offset.
  func->vectorcall = function_vectorcall;
  // Borrowed: the function never frees the spec.
  func->spec = &spec;
  func->name = name.release();
  func->qualname = qualname.release();
  func->module = Py_NewRef(module);
  // The doc is built lazily, from spec.doc, by the getter.
  func->doc = nullptr;
  func->defaults = defaults.release();
  func->kwdefaults = nullptr;
  func->annotations = nullptr;
  func->globals = Py_NewRef(globals);
  func->code = code.release();
  func->dict = nullptr;
  func->weakreflist = nullptr;
  PyObject_GC_Track(func);
  return reinterpret_cast<PyObject*>(func);
}

}  // namespace pelorand
