// template_formatter.prepare_embedded_format(source), the opaque plan it
// returns, and finish_embedded_format(plan, results).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/strings.h"

#include "velmo_core_py/pyapi/args.h"
#include "velmo_core_py/pyapi/classes.h"
#include "velmo_core_py/pyapi/convert.h"
#include "velmo_core_py/pyapi/errors.h"
#include "velmo_core_py/pyapi/methods.h"
#include "velmo_core_py/pyapi/registry.h"
#include "velmo_core_py/template_formatter.h"
#include "velmo_template_formatter/embedded_finish.h"
#include "velmo_template_formatter/embedded_plan.h"

namespace velmo::py {

namespace tf = velmo::template_formatter;

namespace {

// Maps the stored language byte to a Python value: 0 gives "javascript", 1 gives "css", and any
// other value gives None. Requests and notices both use this mapping.
Ref language_to_py(std::uint8_t language) {
  switch (language) {
    case 0: return from_str("javascript");
    case 1: return from_str("css");
    default: return none();
  }
}

// Only kind 1 gives "style-body". Every other value, 0 included, gives "script-body", so unlike
// the language this field is never None.
Ref kind_to_py(std::uint8_t kind) { return from_str(kind == 1 ? "style-body" : "script-body"); }

// Each request reaches Python as an 8-tuple: (region_id, language, kind, source, text, (start,
// end), indent, newline). The range is nested as its own 2-tuple. Callers unpack by position, so
// changing this order changes what they read.
Ref request_to_py(const tf::EmbeddedRequest& r) {
  Ref range = make_tuple({from_u64(r.range.start).get(), from_u64(r.range.end).get()});
  return make_tuple({from_str(r.region_id).get(), language_to_py(r.language).get(), kind_to_py(r.kind).get(),
                     from_str(r.source).get(), from_str(r.text).get(), range.get(), from_u64(r.indent).get(),
                     from_str(r.newline).get()});
}

// A notice becomes (code, message, region_id, language), where region_id is None when the notice
// carries no region.
Ref notice_to_py(const tf::EmbeddedNotice& n) {
  return make_tuple({from_str(n.code).get(), from_str(n.message).get(),
                     (n.region_id ? from_str(*n.region_id) : none()).get(), language_to_py(n.language).get()});
}

// Converts the items in vector order and appends each to a fresh list, so index i in Python
// matches item i here. The converter must return a Ref.
template <class T, class F>
Ref list_of(const std::vector<T>& items, F&& convert) {
  Ref list = new_list();
  for (const T& item : items) list_append(list.get(), convert(item));
  return list;
}

// Declared ahead so that plan_of and the finish entry can test instances against the class defined
// further down.
extern ClassDef embedded_plan_class;

// The getters read the plan through this check. A receiver of any other type raises InternalFault
// rather than being read as a boxed plan.
const tf::EmbeddedFormatPlan& plan_of(PyObject* self) {
  if (!is_instance(self, embedded_plan_class)) throw InternalFault("receiver is not an _EmbeddedFormatPlan");
  return record<tf::EmbeddedFormatPlan>(self);
}

// Every access builds a new Python object from the stored plan. The request and notice lists are
// rebuilt on each read, so changing a returned list leaves the plan as it was.
PyObject* get_id(PyObject* self, void*) {
  return guard([&] { return from_str(plan_of(self).id); });
}
PyObject* get_formatted_source(PyObject* self, void*) {
  return guard([&] { return from_str(plan_of(self).formatted_source); });
}
PyObject* get_requests(PyObject* self, void*) {
  return guard([&] { return list_of(plan_of(self).requests, request_to_py); });
}
PyObject* get_notices(PyObject* self, void*) {
  return guard([&] { return list_of(plan_of(self).notices, notice_to_py); });
}

// The class defines only a dealloc slot and getters whose setters are null, so Python can read
// these four fields but cannot assign them. The only instance creation shown is the wrap call in
// prepare_embedded_format_entry.
ClassDef embedded_plan_class{
    .name = "_EmbeddedFormatPlan",
    .module = "velmo_core.template_formatter",
    .doc = "Opaque source-bound handle used to finish an embedded-formatting pass.",
    .basicsize = sizeof(Box<tf::EmbeddedFormatPlan>),
    .slots = {{Py_tp_dealloc, reinterpret_cast<void*>(box_dealloc<tf::EmbeddedFormatPlan>)}},
    .getset = {PyGetSetDef{"id", get_id, nullptr, nullptr, nullptr},
               PyGetSetDef{"formatted_source", get_formatted_source, nullptr, nullptr, nullptr},
               PyGetSetDef{"requests", get_requests, nullptr, nullptr, nullptr},
               PyGetSetDef{"notices", get_notices, nullptr, nullptr, nullptr}},
};
VELMO_REGISTER_CLASS(embedded_plan_class);

const Param kPrepareParams[] = {{"source"}};
const Signature kPrepareSignature{"prepare_embedded_format()", kPrepareParams, 1, 1};

PyObject* prepare_embedded_format_entry(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard([&] {
    auto bound = bind<1>(kPrepareSignature, args, nargsf, kwnames);
    std::string_view source = argument("source", [&] { return str_view(bound[0]); });
    auto plan = tf::prepare_embedded_plan(source);
    // On failure the formatter error is turned into a Python exception object, and that object is
    // raised as is.
    if (!plan) {
      Ref exc = format_error_to_python(std::move(plan).error());
      raise_object(exc.get());
    }
    // The plan is moved into a new box, so the handle owns its own copy of the prepared data.
    return wrap(embedded_plan_class, std::move(*plan));
  });
}

PyMethodDef kPrepareDef = fastcall_method(
    "prepare_embedded_format", prepare_embedded_format_entry,
    "prepare_embedded_format(source)\n--\n\n"
    "Prepare structural Velmo output and discover safe embedded provider regions.");
VELMO_REGISTER_FUNCTION(kPrepareDef);

// ---- finish_embedded_format ----

std::optional<std::string> optional_str(PyObject* obj) {
  // None maps to nullopt. Any other object goes through to_string and is kept as text.
  if (obj == Py_None) return std::nullopt;
  return to_string(obj);
}

// Each reply must be a tuple of exactly six items. The first three are required strings, and the
// last three may be str or None. A list raises a cannot-cast error, and a 5-tuple raises TypeError
// "expected a tuple of 6 items, got 5".
tf::EmbeddedReply reply_from_py(PyObject* item) {
  if (!PyTuple_Check(item)) raise_cannot_cast(item, "tuple");
  Py_ssize_t n = PyTuple_Size(item);
  if (n != 6) raise_type_error(format("expected a tuple of 6 items, got {}", static_cast<std::int64_t>(n)));
  auto at = [&](Py_ssize_t i) { return PyTuple_GetItem(item, i); };
  return tf::EmbeddedReply{to_string(at(0)),     to_string(at(1)),     to_string(at(2)),
                           optional_str(at(3)), optional_str(at(4)), optional_str(at(5))};
}

// The composition is returned as (text, list of notice tuples, list of provider names).
Ref composition_to_py(const tf::EmbeddedComposition& c) {
  Ref providers = list_of(c.providers, [](const std::string& p) { return from_str(p); });
  return make_tuple({from_str(c.text).get(), list_of(c.notices, notice_to_py).get(), providers.get()});
}

const Param kFinishParams[] = {{"plan"}, {"results"}};
const Signature kFinishSignature{"finish_embedded_format()", kFinishParams, 2, 2};

PyObject* finish_embedded_format_entry(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard([&] {
    auto bound = bind<2>(kFinishSignature, args, nargsf, kwnames);
    // The reference points into the box held by bound[0], which the caller keeps alive for the
    // whole call, so the plan is read without being copied.
    const tf::EmbeddedFormatPlan& plan = argument("plan", [&]() -> const tf::EmbeddedFormatPlan& {
      if (!is_instance(bound[0], embedded_plan_class)) raise_cannot_cast(bound[0], "_EmbeddedFormatPlan");
      return record<tf::EmbeddedFormatPlan>(bound[0]);
    });
    auto replies = argument("results", [&] { return to_vector(bound[1], reply_from_py); });
    // Validation of the replies against the plan happens inside finish_embedded_plan. Its errors
    // are raised the same way prepare's are.
    auto composed = tf::finish_embedded_plan(plan, replies);
    if (!composed) {
      Ref exc = format_error_to_python(std::move(composed).error());
      raise_object(exc.get());
    }
    return composition_to_py(*composed);
  });
}

PyMethodDef kFinishDef = fastcall_method(
    "finish_embedded_format", finish_embedded_format_entry,
    "finish_embedded_format(plan, results)\n--\n\n"
    "Validate provider replies and atomically compose the prepared plan.");
VELMO_REGISTER_FUNCTION(kFinishDef);

}  // namespace

}  // namespace velmo::py
