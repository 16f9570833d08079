// Building blocks shared by the template model class definitions: field
// getters, value equality, text forms and the slot lists of a class.
#pragma once
#include <initializer_list>
#include <vector>

#include "platform/expected.h"
#include "platform/strings.h"
#include "velmo_core_py/pyapi/args.h"
#include "velmo_core_py/template_model.h"

namespace velmo::py::model {

// Getter of a plain field: a fresh Python value built from a copy.
template <class R, auto Member>
PyObject* get_field(PyObject* self, void*) {
  return guard([&] {
    if constexpr (kHeldShared<R>) {
      const Handle<R>& h = handle_of<R>(self);
      return shared_field_to_py(h, (*h).*Member);
    } else {
      return field_to_py(record<R>(self).*Member);
    }
  });
}

// Getter of a field of one variant of a union record. A record of another
// variant (reachable by reassigning `__class__`) raises instead of reading.
template <class R, class V, auto Member>
PyObject* get_variant_field(PyObject* self, void*) {
  return guard([&] {
    const V* v = std::get_if<V>(&model_record<R>(self).value);
    if (!v) throw InternalFault(format("{} object holds a record of another variant", type_qualname(self)));
    if constexpr (kHeldShared<R>)
      return shared_field_to_py(handle_of<R>(self), v->*Member);
    else
      return field_to_py(v->*Member);
  });
}

// Getter of a value a record computes on read (an accessor, not a field).
template <class R, auto Accessor>
PyObject* get_computed(PyObject* self, void*) {
  return guard([&] { return field_to_py((model_record<R>(self).*Accessor)()); });
}

inline PyGetSetDef getset(const char* name, getter fn, const char* doc = nullptr) {
  return PyGetSetDef{name, fn, nullptr, doc, nullptr};
}

template <class R>
PyObject* repr_slot(PyObject* self) {
  return guard([&] { return from_str(template_parser::repr(model_record<R>(self))); });
}

// `==` by value between instances of the class; `!=` negates the
// interpreter's `==` on the same operands; orderings are not supported.
template <class R>
PyObject* value_richcompare(PyObject* self, PyObject* other, int op) {
  return guard([&]() -> Ref {
    if (op == Py_EQ) {
      if (!is_instance(other, ModelClass<R>::get())) return Ref::borrow(Py_NotImplemented);
      return from_bool(model_record<R>(self) == model_record<R>(other));
    }
    if (op == Py_NE) {
      Ref eq = Ref::check(PyObject_RichCompare(self, other, Py_EQ));
      int t = PyObject_IsTrue(eq.get());
      if (t < 0) throw ErrorAlreadySet{};
      return from_bool(t == 0);
    }
    return Ref::borrow(Py_NotImplemented);
  });
}

// The slots of a record class: constructor (may be null), dealloc, repr and,
// for value classes, equality without hash.
template <class R>
std::vector<PyType_Slot> record_slots(newfunc new_fn, bool value_equality, std::initializer_list<PyType_Slot> more = {}) {
  std::vector<PyType_Slot> slots;
  if (new_fn) slots.push_back({Py_tp_new, reinterpret_cast<void*>(new_fn)});
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(&box_dealloc<Held<R>>)});
  slots.push_back({Py_tp_repr, reinterpret_cast<void*>(&repr_slot<R>)});
  if (value_equality) slots.push_back({Py_tp_richcompare, reinterpret_cast<void*>(&value_richcompare<R>)});
  for (const PyType_Slot& s : more) slots.push_back(s);
  return slots;
}

// Wraps a constructor body: binds the arguments by the signature and moves the
// built record into a new instance of `type`.
template <std::size_t N, class R, class F>
PyObject* construct(PyTypeObject* type, const Signature& sig, PyObject* args, PyObject* kwargs, F&& build) {
  return guard([&] {
    Bound<N> b = bind<N>(sig, args, kwargs);
    R value = build(b);
    return wrap_record<R>(type, std::move(value));
  });
}

}  // namespace velmo::py::model
