// The message methods of CompiledCatalog: format, _resolve, resolve_json and
// resolve_rich_json. `format` is on every rendered page's path: arguments
// are bound without building tuples, and only the result becomes an object.
#include <string>

#include "velmo_core_py/i18n/compile_error.h"
#include "velmo_core_py/i18n/compiled_catalog.h"
#include "velmo_core_py/i18n/value_frame.h"
#include "velmo_core_py/pyapi/args.h"
#include "velmo_core_py/pyapi/convert.h"
#include "velmo_core_py/pyapi/errors.h"
#include "velmo_core_py/pyapi/methods.h"
#include "velmo_core_py/pyapi/registry.h"
#include "velmo_core_py/pyapi/text_result.h"
#include "velmo_i18n/catalog/resolve.h"
#include "velmo_i18n/catalog/rich.h"

namespace velmo::py {
namespace {

// format, _resolve and resolve_json share this list. args_json and attribute carry false and may
// be left out: resolve substitutes "{}" for a missing args_json, and attribute_argument turns a
// missing attribute into nullopt.
const Param kResolveParams[] = {{"locale"}, {"message_id"}, {"args_json", false}, {"attribute", false}};
const Signature kFormat{"CompiledCatalog.format()", kResolveParams, 4, 4};
const Signature kResolve{"CompiledCatalog._resolve()", kResolveParams, 4, 4};
const Signature kResolveJson{"CompiledCatalog.resolve_json()", kResolveParams, 4, 4};

// Only attribute carries false here. resolve_rich_json reads args_json and slot_names_json
// unconditionally, so both must be passed.
const Param kRichParams[] = {{"locale"}, {"message_id"}, {"args_json"}, {"slot_names_json"}, {"attribute", false}};
const Signature kResolveRich{"CompiledCatalog.resolve_rich_json()", kRichParams, 5, 5};

// A parameter that was not passed arrives as a null pointer and becomes nullopt here. An explicit
// None is also treated as absent through optional_str_argument, and any other value must be a str.
std::optional<std::string_view> attribute_argument(PyObject* obj) {
  if (!obj) return std::nullopt;
  return optional_str_argument("attribute", obj);
}

// The text buffer of this thread's calls: its capacity is kept between
// calls unless a large text grew it.
std::string& text_buffer() {
  // The buffer is thread_local, so calls on different threads never write into the same string.
  thread_local std::string text;
  // A capacity above 65536 is released by swapping with an empty string. For example, a
  // 100000-character message grows the buffer, and the next call starts from a fresh one instead
  // of keeping that memory for the thread's lifetime. Smaller capacities survive clear() and are
  // reused.
  if (text.capacity() > 65536) std::string().swap(text);
  text.clear();
  return text;
}

// Binds and resolves into `text`; a refusal is raised.
template <const Signature& sig>
i18n::ResolvedMessage resolve(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames,
                              std::string& text) {
  // The Signature arrives as a template argument, so each method binds against its own name and
  // parameter list while sharing this body.
  auto bound = bind<4>(sig, args, nargsf, kwnames);
  std::string_view locale = str_argument("locale", bound[0]);
  std::string_view message_id = str_argument("message_id", bound[1]);
  // A call such as format("en", "hello") resolves with "{}", an empty arguments object.
  std::string_view args_json = bound.given(2) ? str_argument("args_json", bound[2]) : std::string_view("{}");
  auto attribute = attribute_argument(bound[3]);
  // The message text is written into `text`. The returned ResolvedMessage still carries
  // selected_locale and used_fallback, which _resolve and resolve_json read.
  auto resolved =
      i18n::resolve_message_into(compiled_catalog_of(self).state, locale, message_id, args_json, attribute, text);
  // The dereference on the next line depends on raise_compile_error not returning.
  if (!resolved) raise_compile_error(std::move(resolved).error());
  return std::move(*resolved);
}

PyObject* format_method(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard([&] {
    std::string& text = text_buffer();
    // Only the text in the thread buffer is used; the returned ResolvedMessage is discarded.
    resolve<kFormat>(self, args, nargsf, kwnames, text);
    return from_text(text);
  });
}

PyObject* resolve_tuple(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard([&] {
    std::string& text = text_buffer();
    i18n::ResolvedMessage m = resolve<kResolve>(self, args, nargsf, kwnames, text);
    // The text first: making the tuple may run the collector, and with it
    // Python code that formats on this thread.
    Ref first = from_text(text);
    // The tuple is (text, selected_locale, used_fallback).
    Ref tuple = new_tuple(3);
    tuple_set(tuple.get(), 0, std::move(first));
    tuple_set(tuple.get(), 1, from_str(m.selected_locale));
    tuple_set(tuple.get(), 2, from_bool(m.used_fallback));
    return tuple;
  });
}

PyObject* resolve_json(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard([&] {
    std::string& text = text_buffer();
    i18n::ResolvedMessage m = resolve<kResolveJson>(self, args, nargsf, kwnames, text);
    // write_resolved_message serializes m, so the text produced in the thread buffer is assigned
    // into m.text before the JSON is written.
    m.text = text;
    return from_str(i18n::write_resolved_message(m));
  });
}

PyObject* resolve_rich_json(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard([&] {
    // Does not use resolve() or the thread buffer: the rich core takes the slot names as well and
    // returns the complete JSON string itself.
    auto bound = bind<5>(kResolveRich, args, nargsf, kwnames);
    std::string_view locale = str_argument("locale", bound[0]);
    std::string_view message_id = str_argument("message_id", bound[1]);
    std::string_view args_json = str_argument("args_json", bound[2]);
    std::string_view slot_names_json = str_argument("slot_names_json", bound[3]);
    auto attribute = attribute_argument(bound[4]);
    auto rich = i18n::resolve_rich_json(compiled_catalog_of(self).state, locale, message_id, args_json,
                                        slot_names_json, attribute);
    if (!rich) raise_compile_error(std::move(rich).error());
    return from_str(*rich);
  });
}

PyMethodDef kResolveMethods[] = {
    fastcall_method("format", format_method, "format($self, locale, message_id, args_json=\"{}\", attribute=None)\n--\n\n"),
    fastcall_method("resolve_json", resolve_json,
                    "resolve_json($self, locale, message_id, args_json=\"{}\", attribute=None)\n--\n\n"),
    fastcall_method("_resolve", resolve_tuple,
                    "_resolve($self, locale, message_id, args_json=\"{}\", attribute=None)\n--\n\n"),
    fastcall_method("resolve_rich_json", resolve_rich_json,
                    "resolve_rich_json($self, locale, message_id, args_json, slot_names_json, attribute=None)\n--\n\n"),
};
// Registered under the same class name as kValueMethods in value_methods.cpp, so CompiledCatalog
// receives both groups of methods.
VELMO_REGISTER_CLASS_METHODS("CompiledCatalog", kResolveMethods);

}  // namespace
}  // namespace velmo::py
