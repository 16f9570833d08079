// html_transform: transform_html, mark_html and scan_alpine_html over the
// cores in velmo_html_transform.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmo_core_py/pyapi/args.h"
#include "velmo_core_py/pyapi/convert.h"
#include "velmo_core_py/pyapi/methods.h"
#include "velmo_core_py/pyapi/registry.h"
#include "velmo_html_transform/marker.h"
#include "velmo_html_transform/transform.h"

namespace velmo::py {
namespace {

// Converts every item of the Python iterable `obj` with to_string into a std::string, in iteration
// order. The conversion runs inside argument(name, ...) with the parameter's name, as every
// argument conversion in these files does.
std::vector<std::string> string_list(const char* name, PyObject* obj) {
  return argument(name, [&] { return to_vector(obj, [](PyObject* item) { return to_string(item); }); });
}

// Builds a new Python list of str with the same order and length as `names`; an empty vector gives
// an empty list. The list is sized up front and every slot is filled. PyList_SetItem steals a
// reference, so each new str is released into its slot rather than kept by a Ref.
Ref string_list_object(const std::vector<std::string>& names) {
  Ref list = new_list(static_cast<Py_ssize_t>(names.size()));
  for (std::size_t i = 0; i < names.size(); ++i)
    check_status(PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), from_str(names[i]).release()));
  return list;
}

// ---- transform_html ----

const Param kTransformParams[] = {{"html"},
                                  {"root_attributes"},
                                  {"all_attributes"},
                                  {"check_end_names", false},
                                  {"track_added_attributes_for_tags_with_this_attribute", false}};
// The last two Params carry `false`, and transform_html reads those two slots only when
// a.present() reports them.
const Signature kTransformSig{"transform_html()", kTransformParams, 5, 5};

// Binds the five arguments and fills an html::TransformRequest. It runs the transform core and
// returns a 2-tuple of the transformed text and a dict from each tracked value to the attribute
// names added to that element.
PyObject* transform_html(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    auto a = bind<5>(kTransformSig, args, nargs, kwnames);
    html::TransformRequest req;
    req.html = argument("html", [&] { return str_view(a[0]); });
    req.root_attributes = string_list("root_attributes", a[1]);
    req.all_attributes = string_list("all_attributes", a[2]);
    // Only a passed optional argument overwrites the request's field; an absent one leaves the
    // TransformRequest default in place.
    if (a.present(3)) req.check_end_names = argument("check_end_names", [&] { return to_bool(a[3]); });
    if (a.present(4))
      req.tracked_attribute = argument("track_added_attributes_for_tags_with_this_attribute", [&] { return to_string(a[4]); });

    auto result = html::transform_html(req);
    // A failed transform is reported as ValueError carrying the core's own message text.
    if (!result) raise_value_error(result.error().message);

    Ref text = from_str(result->html);
    Ref dict = new_dict();
    // The dict stays empty when nothing was captured, for example when no tracked attribute was
    // given.
    if (!result->captured.empty()) {
      // Root elements received both lists, so their entry is root_attributes followed by
      // all_attributes; nested elements get only all_attributes. With roots ['data-root-id'] and
      // all ['data-v-123'], a tracked root maps to ['data-root-id', 'data-v-123'] and a tracked
      // child to ['data-v-123'].
      std::vector<std::string> root_names = req.root_attributes;
      root_names.insert(root_names.end(), req.all_attributes.begin(), req.all_attributes.end());
      for (const html::Captured& c : result->captured) {
        Ref key = from_str(c.value);
        Ref names = string_list_object(c.is_root ? root_names : req.all_attributes);
        // PyDict_SetItem does not steal, so key and names are dropped by their Refs after each
        // pass. If two captured elements share a value, the later one's list replaces the earlier
        // one's.
        check_status(PyDict_SetItem(dict.get(), key.get(), names.get()));
      }
    }
    return make_tuple({text.get(), dict.get()});
  });
}

// The docstring opens with the call signature followed by "--\n\n", the form CPython reads as the
// function's text signature.
PyMethodDef kTransformDef = fastcall_method("transform_html", transform_html,
    "transform_html(html, root_attributes, all_attributes, *, check_end_names=False, "
    "track_added_attributes_for_tags_with_this_attribute=None)\n--\n\n"
    "Transform given HTML string.\n\n"
    "Adds two kinds of attributes, each with an empty value (`name=\"\"`):\n"
    "- `root_attributes` to every element at the root level (depth 0),\n"
    "- `all_attributes` to every element, whatever its depth.\n\n"
    "With `track_added_attributes_for_tags_with_this_attribute`, every element that carries\n"
    "that attribute (with a quoted value) is recorded: the returned dictionary maps its value\n"
    "to the list of attribute names added to that element.\n\n"
    "With `check_end_names`, every end tag must name the innermost open element.\n\n"
    "`script` and `style` bodies are copied verbatim. Void elements are written in the\n"
    "empty-element form and their end tags dropped.\n\n"
    "Args:\n"
    "    html: The HTML to transform.\n"
    "    root_attributes: Attribute names added to root-level elements.\n"
    "    all_attributes: Attribute names added to all elements.\n"
    "    check_end_names: Whether end-tag names must match their start tags.\n"
    "    track_added_attributes_for_tags_with_this_attribute: Attribute name whose elements are tracked.\n\n"
    "Returns:\n"
    "    A tuple of the transformed HTML and the dictionary of tracked values.\n\n"
    "Raises:\n"
    "    ValueError: The HTML is malformed.\n\n"
    "Example:\n"
    "    >>> transform_html('<div data-id=\"123\"><p>Hello</p></div>',\n"
    "    ...     ['data-root-id'], ['data-v-123'],\n"
    "    ...     track_added_attributes_for_tags_with_this_attribute='data-id')[1]\n"
    "    {'123': ['data-root-id', 'data-v-123']}");
VELMO_REGISTER_FUNCTION(kTransformDef);

// ---- mark_html ----

const Param kMarkParams[] = {{"html"}, {"root_attributes"}, {"placeholder_attr"}};
// All three parameters are required; mark_html reads each slot unconditionally.
const Signature kMarkSig{"mark_html()", kMarkParams, 3, 3};

// Splits the HTML with the mark core and returns (segments, placeholders). Segments become a list
// of str. Each placeholder becomes an (id, markup, added) tuple, where added lists root_attributes
// only for a placeholder at the root level.
PyObject* mark_html(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    auto a = bind<3>(kMarkSig, args, nargs, kwnames);
    std::string_view text = argument("html", [&] { return str_view(a[0]); });
    std::vector<std::string> roots = string_list("root_attributes", a[1]);
    std::string_view placeholder = argument("placeholder_attr", [&] { return str_view(a[2]); });

    // The mark core returns a MarkResult directly, with no error branch here; malformed markup
    // comes back as copied text.
    html::MarkResult r = html::mark_html(text, roots, placeholder);

    Ref segments = new_list(static_cast<Py_ssize_t>(r.segments.size()));
    for (std::size_t i = 0; i < r.segments.size(); ++i)
      check_status(PyList_SetItem(segments.get(), static_cast<Py_ssize_t>(i), from_str(r.segments[i]).release()));
    Ref placeholders = new_list(static_cast<Py_ssize_t>(r.placeholders.size()));
    // The shared empty vector gives the conditional below one type with `roots`, and yields [] for
    // a placeholder that is not at the root.
    static const std::vector<std::string> kNone;
    for (std::size_t i = 0; i < r.placeholders.size(); ++i) {
      const html::Placeholder& p = r.placeholders[i];
      Ref id = from_str(p.id);
      Ref markup = from_str(p.html);
      // In the docstring example the template sits inside <div>, so at_root is false and added is
      // [].
      Ref added = string_list_object(p.at_root ? roots : kNone);
      // The finished tuple is released into the list because PyList_SetItem steals the reference.
      check_status(PyList_SetItem(placeholders.get(), static_cast<Py_ssize_t>(i),
                                  make_tuple({id.get(), markup.get(), added.get()}).release()));
    }
    return make_tuple({segments.get(), placeholders.get()});
  });
}

PyMethodDef kMarkDef = fastcall_method("mark_html", mark_html,
    "mark_html(html, root_attributes, placeholder_attr)\n--\n\n"
    "Splice attributes onto root-level tags and split the HTML around child\n"
    "placeholder elements, in a single scan.\n\n"
    "Every start tag at the root level (depth 0) gets each of `root_attributes` as\n"
    "`attr=\"\"`, after its last attribute. A child placeholder is a `<template>` element\n"
    "that carries `placeholder_attr` and whose body is only whitespace; the HTML is cut\n"
    "around each one. Every other byte is copied verbatim; malformed markup is copied as\n"
    "text and never raises.\n\n"
    "Returns:\n"
    "    `(segments, placeholders)`: a list of str, and a list of\n"
    "    `(id, placeholder_html, added_attributes)` tuples, with one more segment than\n"
    "    placeholders. The marked HTML is\n"
    "    `segments[0] + placeholders[0][1] + segments[1] + ...`.\n\n"
    "Example:\n"
    "    >>> mark_html('<div><template vl-render-id=\"c2\"></template></div>',\n"
    "    ...           ['data-cid-c1'], 'vl-render-id')\n"
    "    (['<div data-cid-c1=\"\">', '</div>'], [('c2', '<template vl-render-id=\"c2\"></template>', [])])");
VELMO_REGISTER_FUNCTION(kMarkDef);

// ---- scan_alpine_html ----

const Param kScanParams[] = {{"html_fragments"}};
const Signature kScanSig{"scan_alpine_html()", kScanParams, 1, 1};

// Returns a list of bools, one per fragment in input order. Each is has_alpine_attribute of that
// fragment's text; an empty input gives an empty list.
PyObject* scan_alpine_html(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    auto a = bind<1>(kScanSig, args, nargs, kwnames);
    // The items are kept alive while their text is scanned.
    std::vector<Ref> items;
    // fragments[i] views the text of items[i]; the two vectors stay index-aligned.
    std::vector<std::string_view> fragments;
    // The whole sequence and each item's str view are taken inside one argument("html_fragments")
    // call, so a non-str item is reported against that parameter. The returned 0 is not used.
    argument("html_fragments", [&] {
      items = to_vector(a[0], [](PyObject* item) { return Ref::borrow(item); });
      fragments.reserve(items.size());
      for (const Ref& item : items) fragments.push_back(str_view(item.get()));
      return 0;
    });
    Ref out = new_list(static_cast<Py_ssize_t>(fragments.size()));
    for (std::size_t i = 0; i < fragments.size(); ++i)
      check_status(PyList_SetItem(out.get(), static_cast<Py_ssize_t>(i),
                                  from_bool(html::has_alpine_attribute(fragments[i])).release()));
    return out;
  });
}

PyMethodDef kScanDef = fastcall_method("scan_alpine_html", scan_alpine_html,
                        "scan_alpine_html(html_fragments)\n--\n\n"
                        "Find actual Alpine attributes in a batch of HTML fragments.\n\n"
                        "Returns one bool per fragment: whether any real start tag carries an attribute\n"
                        "whose name starts with `:`, `@` or `x-`. Text, comments, CDATA sections,\n"
                        "declarations, end tags and raw-text element bodies are skipped.");
VELMO_REGISTER_FUNCTION(kScanDef);

}  // namespace
}  // namespace velmo::py
