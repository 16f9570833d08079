// template_parser.analyze_browser_source, analyze_component_scope_writes,
// analyze_component_source and analyze_component_members: the browser source
// analyses over our JavaScript parser, converted to tuples and lists.
#include <string_view>

#include "velmo_browser_analysis/analysis.h"
#include "velmo_core_py/pyapi/args.h"
#include "velmo_core_py/pyapi/convert.h"
#include "velmo_core_py/pyapi/methods.h"
#include "velmo_core_py/pyapi/registry.h"

namespace velmo::py {
namespace {

namespace ba = velmo::browser_analysis;

// Names decoded from escapes may hold a lone surrogate, kept as its
// three-byte form; Python takes it back as the same lone surrogate.
Ref name_str(std::string_view s) {
  return Ref::check(PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogatepass"));
}

// Each Ref is moved into its tuple slot in the order given, so the callers' named Refs must not be
// used afterwards.
Ref tuple_of(std::initializer_list<Ref*> items) {
  Ref t = new_tuple(static_cast<Py_ssize_t>(items.size()));
  Py_ssize_t i = 0;
  for (Ref* r : items) tuple_set(t.get(), i++, std::move(*r));
  return t;
}

// Builds a list of (name, start, end) tuples, one per free identifier, in the order the analysis
// gives them.
Ref identifier_list(const std::vector<ba::FreeIdentifier>& ids) {
  Ref list = new_list();
  for (const auto& id : ids) {
    Ref name = name_str(id.name), s = from_u64(id.start), e = from_u64(id.end);
    list_append(list.get(), tuple_of({&name, &s, &e}));
  }
  return list;
}

// Builds a list of (name, name_start, name_end, value_start, value_end) tuples. For member writes
// the name span is the property; for `Object.assign` copies it is the object literal key.
Ref scope_write_list(const std::vector<ba::ScopeWrite>& writes) {
  Ref list = new_list();
  for (const auto& w : writes) {
    Ref name = name_str(w.name), ns = from_u64(w.name_start), ne = from_u64(w.name_end);
    Ref vs = from_u64(w.value_start), ve = from_u64(w.value_end);
    list_append(list.get(), tuple_of({&name, &ns, &ne, &vs, &ve}));
  }
  return list;
}

// Passing "input" lets a failed str conversion name the offending parameter.
std::string_view input_argument(PyObject* obj) {
  return argument("input", [&] { return str_view(obj); });
}

const Param kSourceParams[] = {{"input"}, {"mode"}};
const Signature kSourceSig{"analyze_browser_source()", kSourceParams, 2, 2};

// Returns (ok, identifiers). A failed analysis result raises ValueError carrying its message, and
// guard turns exceptions into a Python error return.
PyObject* analyze_browser_source(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    auto bound = bind<2>(kSourceSig, args, nargs, kwnames);
    std::string_view input = input_argument(bound[0]);
    std::string_view mode = argument("mode", [&] { return str_view(bound[1]); });
    auto result = ba::analyze_browser_expression(input, mode);
    if (!result) raise_value_error(result.error());
    Ref ok = from_bool(result->ok);
    Ref ids = identifier_list(result->identifiers);
    return tuple_of({&ok, &ids});
  });
}

const Param kInputParams[] = {{"input"}};
const Signature kWritesSig{"analyze_component_scope_writes()", kInputParams, 1, 1};
const Signature kComponentSig{"analyze_component_source()", kInputParams, 1, 1};
const Signature kMembersSig{"analyze_component_members()", kInputParams, 1, 1};

// Runs the full component analysis but returns only its scope-write list.
PyObject* analyze_component_scope_writes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    auto bound = bind<1>(kWritesSig, args, nargs, kwnames);
    auto result = ba::analyze_component_script(input_argument(bound[0]));
    return scope_write_list(result.scope_writes);
  });
}

// Returns (ok, free identifiers, binding facts, scope writes); each fact is (key, local name,
// start, end, [(reference start, reference end), ...]).
PyObject* analyze_component_source(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    auto bound = bind<1>(kComponentSig, args, nargs, kwnames);
    auto result = ba::analyze_component_script(input_argument(bound[0]));
    Ref ok = from_bool(result.ok);
    Ref ids = identifier_list(result.free_identifiers);
    Ref facts = new_list();
    for (const auto& f : result.binding_facts) {
      Ref key = name_str(f.key), local = name_str(f.local_name), s = from_u64(f.start), e = from_u64(f.end);
      Ref refs = new_list();
      for (const auto& [rs, re] : f.references) {
        Ref a = from_u64(rs), b = from_u64(re);
        list_append(refs.get(), tuple_of({&a, &b}));
      }
      list_append(facts.get(), tuple_of({&key, &local, &s, &e, &refs}));
    }
    Ref writes = scope_write_list(result.scope_writes);
    return tuple_of({&ok, &ids, &facts, &writes});
  });
}

// Returns (ok, members), each member given as (context, member, object_start, object_end,
// member_start, member_end).
PyObject* analyze_component_members(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    auto bound = bind<1>(kMembersSig, args, nargs, kwnames);
    auto result = ba::collect_context_members(input_argument(bound[0]));
    Ref ok = from_bool(result.ok);
    Ref list = new_list();
    for (const auto& m : result.members) {
      Ref ctx = name_str(m.context), member = name_str(m.member);
      Ref os = from_u64(m.object_start), oe = from_u64(m.object_end);
      Ref ms = from_u64(m.member_start), me = from_u64(m.member_end);
      list_append(list.get(), tuple_of({&ctx, &member, &os, &oe, &ms, &me}));
    }
    return tuple_of({&ok, &list});
  });
}

// A docstring starting with the call form and `--` gives Python its text signature; the rest is
// the help text.
PyMethodDef kSourceDef = fastcall_method("analyze_browser_source", analyze_browser_source,
    "analyze_browser_source(input, mode)\n--\n\n"
    "Parse one Alpine expression/statement and return exact free identifier ranges.");
PyMethodDef kWritesDef = fastcall_method("analyze_component_scope_writes", analyze_component_scope_writes,
    "analyze_component_scope_writes(input)\n--\n\n"
    "Return direct synchronous `$component` scope writes and their source ranges.");
PyMethodDef kComponentDef = fastcall_method("analyze_component_source", analyze_component_source,
    "analyze_component_source(input)\n--\n\n"
    "Return detached source facts for runtime `$component` initializers.");
PyMethodDef kMembersDef = fastcall_method("analyze_component_members", analyze_component_members,
    "analyze_component_members(input)\n--\n\n"
    "Return proven context members and their exact authored UTF-8 byte ranges.");

// Each definition is registered so the module exposes it by the name given in its PyMethodDef.
VELMO_REGISTER_FUNCTION(kSourceDef);
VELMO_REGISTER_FUNCTION(kWritesDef);
VELMO_REGISTER_FUNCTION(kComponentDef);
VELMO_REGISTER_FUNCTION(kMembersDef);

}  // namespace
}  // namespace velmo::py
