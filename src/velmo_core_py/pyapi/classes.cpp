/*
 * Creates Python class objects from static ClassDef descriptions and then gives each class its
 * computed class attributes. get_class creates the type once through the cell, using create_type,
 * and then runs fill_attributes, which computes every ClassAttr and sets them on the type, at most
 * once per ClassDef. The slot, method and getset arrays handed to the interpreter are kept in the
 * ClassDef, so they live as long as the class. A class with a base first creates only the base's
 * type object; the base's attributes are filled afterwards by get_class. Creation and filling
 * failures become a RuntimeError whose cause is the original exception; get_class_or_fault turns
 * them into an InternalFault instead.
 */
#include "velmo_core_py/pyapi/classes.h"

#include <algorithm>

#include "platform/strings.h"
#include "velmo_core_py/pyapi/convert.h"
#include "velmo_core_py/pyapi/registry.h"

namespace velmo::py {
namespace {

// Re-raises the pending exception as a RuntimeError with it as the cause.
[[noreturn]] void wrap_pending(const std::string& message) {
  // Normalizing ensures value() is an exception instance that can be set as the cause.
  SavedError inner = SavedError::fetch();
  inner.normalize();
  Ref text = from_str(message);
  Ref exc = Ref::steal(PyObject_CallFunctionObjArgs(PyExc_RuntimeError, text.get(), nullptr));
  if (!exc) throw ErrorAlreadySet{};
  // PyException_SetCause steals a reference, so a fresh owned reference is released into it.
  if (inner.value()) PyException_SetCause(exc.get(), Ref::borrow(inner.value()).release());
  PyErr_SetObject(PyExc_RuntimeError, exc.get());
  throw ErrorAlreadySet{};
}

PyTypeObject* create_type(ClassDef& def) {
  bool has_traverse = false, has_clear = false;
  // Slots are rebuilt from def.slots each time, so a retried creation does not accumulate entries.
  def.spec_slots.clear();
  for (const PyType_Slot& s : def.slots) {
    has_traverse |= s.slot == Py_tp_traverse;
    has_clear |= s.slot == Py_tp_clear;
    def.spec_slots.push_back(s);
  }
  // A GC clear hook without traverse is refused before any type is built.
  if (has_clear && !has_traverse)
    raise_runtime_error(format("class {} declares a clear hook without a traverse hook", def.name));
  // Built afresh on every attempt, so a creation retried after a failure
  // does not list a method twice.
  def.spec_methods.clear();
  for (const PyMethodDef& m : def.methods)
    if (m.ml_name) def.spec_methods.push_back(m);
  for (const PyMethodDef& added : added_class_methods(def.name)) def.spec_methods.push_back(added);
  if (!def.spec_methods.empty()) {
    // The interpreter keeps a pointer to this table, which is why it lives in the ClassDef rather
    // than in a local.
    def.spec_methods.push_back({nullptr, nullptr, 0, nullptr});
    def.spec_slots.push_back({Py_tp_methods, def.spec_methods.data()});
  }
  if (!def.getset.empty()) {
    // The terminator is added only when missing, so repeated calls do not stack terminators.
    if (def.getset.back().name != nullptr) def.getset.push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
    def.spec_slots.push_back({Py_tp_getset, def.getset.data()});
  }
  if (def.doc) def.spec_slots.push_back({Py_tp_doc, const_cast<char*>(def.doc)});
  def.spec_slots.push_back({0, nullptr});

  // The dotted spec name supplies the module and the class name, e.g. module "velmo" and name
  // "Token" give "velmo.Token".
  def.spec_name = std::string(def.module ? def.module : "builtins") + "." + def.name;
  unsigned long flags = Py_TPFLAGS_DEFAULT | def.flags;
  if (has_traverse) flags |= Py_TPFLAGS_HAVE_GC;
  bool has_new = std::any_of(def.slots.begin(), def.slots.end(), [](const PyType_Slot& s) { return s.slot == Py_tp_new; });
  // Without a tp_new slot, calling the class raises TypeError instead of creating a half-built
  // record.
  if (!has_new) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;

  PyType_Spec spec{};
  spec.name = def.spec_name.c_str();
  spec.basicsize = def.basicsize;
  spec.itemsize = 0;
  spec.flags = static_cast<unsigned int>(flags);
  spec.slots = def.spec_slots.data();

  Ref bases;
  if (def.base) {
    // Only the base's class object: filling its attributes creates its
    // variant classes, this one among them (see get_class).
    PyTypeObject* base = def.base->cell.get_or_init([&] { return create_type(*def.base); });
    // A null bases tuple below makes object the base.
    bases = Ref::check(PyTuple_Pack(1, reinterpret_cast<PyObject*>(base)));
  }
  PyObject* type = PyType_FromSpecWithBases(&spec, bases.get());
  if (!type) wrap_pending(format("An error occurred while initializing class {}", def.name));
  return reinterpret_cast<PyTypeObject*>(type);
}

// Removes this thread's id on every exit from fill_attributes, including a throw from
// wrap_pending, so a failed fill can be tried again.
struct FillingGuard {
  ClassDef& def;
  ~FillingGuard() {
    std::lock_guard g(def.filling_mu);
    auto me = std::this_thread::get_id();
    def.filling.erase(std::remove(def.filling.begin(), def.filling.end(), me), def.filling.end());
  }
};

void fill_attributes(ClassDef& def, PyTypeObject* type) {
  // This acquire load pairs with the release store at the end, so a reader that sees true also
  // sees the set attributes.
  if (def.filled.load(std::memory_order_acquire)) return;
  {
    std::lock_guard g(def.filling_mu);
    auto me = std::this_thread::get_id();
    // An attribute maker on this thread that asks for the same class gets the type without its
    // attributes, instead of recursing forever.
    if (std::find(def.filling.begin(), def.filling.end(), me) != def.filling.end()) return;  // re-entrant
    def.filling.push_back(me);
  }
  FillingGuard guard{def};
  // All values are computed before any is set, so a failing maker leaves the class with no partial
  // attributes.
  std::vector<Ref> values;
  values.reserve(def.attrs.size());
  for (const ClassAttr& a : def.attrs) {
    try {
      values.push_back(a.make());
    } catch (const ErrorAlreadySet&) {
      wrap_pending(format("An error occurred while initializing `{}.{}`", def.name, a.name));
    }
  }
  // Computing may have released the interpreter lock: only the first to get here stores.
  if (def.filled.load(std::memory_order_acquire)) return;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Attributes are set in attrs order.
    if (PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), def.attrs[i].name, values[i].get()) < 0)
      wrap_pending(format("An error occurred while initializing `{}.__dict__`", def.name));
  }
  def.filled.store(true, std::memory_order_release);
}

}  // namespace

PyTypeObject* get_class(ClassDef& def) {
  PyTypeObject* type = def.cell.get_or_init([&] { return create_type(def); });
  fill_attributes(def, type);
  // A variant class asked for before its enumeration: the enumeration's
  // attributes name the variant, so fill them now that it exists.
  if (def.base) get_class(*def.base);
  return type;
}

PyTypeObject* get_class_or_fault(ClassDef& def) {
  // Once filled, the cell already holds the type, and no creation or locking is needed.
  if (def.filled.load(std::memory_order_acquire)) return def.cell.get();
  try {
    return get_class(def);
  } catch (const ErrorAlreadySet&) {
    // The pending exception is reported and cleared, so the C++ InternalFault does not leave a
    // Python error behind.
    PyErr_WriteUnraisable(nullptr);
    throw InternalFault(format("failed to create type object for `{}`", def.name));
  }
}

}  // namespace velmo::py
