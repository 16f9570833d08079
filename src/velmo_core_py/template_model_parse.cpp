// The parser's inputs and outputs as classes: TagRules, ForeignSpan,
// ParseOptions and ParseDiagnostic. All compare and hash by identity.
#include "velmo_core_py/pyapi/methods.h"
#include "velmo_core_py/pyapi/registry.h"
#include "velmo_core_py/template_model_support.h"

namespace velmo::py::model {
namespace {

// ---- TagRules ----

using StringGroups = std::vector<std::vector<std::string>>;
using Strings = std::vector<std::string>;

// Reads a dict of slot name -> list of str. A value whose iteration runs
// Python code may change the dict under us: that stops the read.
std::map<std::string, Strings> slot_data_fields_arg(PyObject* obj) {
  // argument() runs the body under the name slot_data_fields. A non-dict raises a cannot-cast
  // error naming dict, and an empty dict yields an empty map.
  return argument("slot_data_fields", [&] {
    if (!PyDict_Check(obj)) raise_cannot_cast(obj, "dict");
    std::map<std::string, Strings> out;
    Py_ssize_t size = PyDict_Size(obj);
    Py_ssize_t remaining = size;
    Py_ssize_t pos = 0;
    PyObject *k = nullptr, *v = nullptr;
    while (true) {
      // The size is rechecked before every step because converting the previous value may have run
      // Python code that added or removed keys. PyDict_Next must not keep walking a dict that
      // changed under it.
      if (PyDict_Size(obj) != size) throw InternalFault("dictionary changed size during iteration");
      if (!PyDict_Next(obj, &pos, &k, &v)) break;
      // remaining counts down from the original size, which catches a mutation that leaves the
      // size unchanged. With two keys, deleting one and adding another keeps the size at 2. If
      // PyDict_Next then yields a third entry, remaining is already 0 and the read stops with a
      // fault.
      if (remaining-- == 0) throw InternalFault("dictionary keys changed during iteration");
      // PyDict_Next hands out borrowed pointers; they are wrapped in Ref before to_string or the
      // list conversion can run any Python code.
      Ref key = Ref::borrow(k), value = Ref::borrow(v);
      std::string name = to_string(key.get());
      // If two keys convert to the same string, insert_or_assign keeps the later one. The result
      // is held in sorted order whatever the dict's order was.
      out.insert_or_assign(std::move(name), Convert<Strings>::from(value.get()));
    }
    return out;
  });
}

// Every parameter is marked false, so TagRules() with no arguments is accepted and every field
// keeps its default.
const Param kTagRulesParams[] = {{"allowed_attrs", false},
                                 {"required_attrs", false},
                                 {"allowed_slots", false},
                                 {"required_slots", false},
                                 {"slot_data_fields", false}};
const Signature kTagRulesSig{"TagRules.__new__()", kTagRulesParams, 5, 5};

PyObject* tag_rules_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return construct<5, tp::TagRules>(type, kTagRulesSig, args, kwargs, [](const Bound<5>& b) {
    tp::TagRules r;
    // allowed_attrs and allowed_slots are tested with b.present, while the other three use
    // b.given. This matches the docstring, whose default is None for those two and ... for the
    // others.
    if (b.present(0)) r.allowed_attrs = convert_arg<StringGroups>("allowed_attrs", b[0]);
    if (b.given(1)) r.required_attrs = convert_arg<StringGroups>("required_attrs", b[1]);
    if (b.present(2)) r.allowed_slots = convert_arg<Strings>("allowed_slots", b[2]);
    if (b.given(3)) r.required_slots = convert_arg<Strings>("required_slots", b[3]);
    // slot_data_fields goes through slot_data_fields_arg rather than convert_arg, so the dict read
    // can detect changes made during conversion.
    if (b.given(4)) r.slot_data_fields = slot_data_fields_arg(b[4]);
    return r;
  });
}

// ---- ForeignSpan ----

// A byte offset: bool is refused by name, every other failure becomes one
// TypeError without the argument prefix.
uint64_t byte_offset_arg(const char* name, PyObject* obj) {
  // bool is a subclass of int in Python, so this check runs before to_u64 and refuses True and
  // False with a message naming the argument.
  if (PyBool_Check(obj)) raise_type_error(format("{} must be an integer, not bool", name));
  try {
    return to_u64(obj);
  } catch (const ErrorAlreadySet&) {
    PyErr_Clear();
    raise_type_error(format("{} must be a non-negative integer", name));
  }
}

// Only ordinal and may_control_body are optional; start_byte, end_byte and provider must always be
// passed.
const Param kSpanParams[] = {{"start_byte"}, {"end_byte"}, {"provider"}, {"ordinal", false}, {"may_control_body", false}};
const Signature kSpanSig{"ForeignSpan.__new__()", kSpanParams, 5, 5};

PyObject* foreign_span_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return construct<5, tp::ForeignSpan>(type, kSpanSig, args, kwargs, [](const Bound<5>& b) {
    tp::ForeignSpan s;
    // provider, ordinal and may_control_body are converted before the two offsets. When both
    // provider and start_byte are bad, the provider error is the one raised.
    s.provider = convert_arg<std::string>("provider", b[2]);
    if (b.given(3)) s.ordinal = convert_arg<uint64_t>("ordinal", b[3]);
    if (b.given(4)) s.may_control_body = convert_arg<bool>("may_control_body", b[4]);
    s.start_byte = byte_offset_arg("start_byte", b[0]);
    s.end_byte = byte_offset_arg("end_byte", b[1]);
    return s;
  });
}

// ---- ParseOptions ----

const Param kOptionsParams[] = {{"foreign_spans", false}, {"source_offset", false}, {"root_source", false}};
const Signature kOptionsSig{"ParseOptions.__new__()", kOptionsParams, 3, 3};

PyObject* parse_options_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return construct<3, tp::ParseOptions>(type, kOptionsSig, args, kwargs, [](const Bound<3>& b) {
    tp::ParseOptions o;
    // root_source is tested with b.present, matching its None default, while foreign_spans and
    // source_offset use b.given. ParseOptions() with no arguments keeps every default.
    if (b.given(0)) o.foreign_spans = convert_arg<std::vector<tp::ForeignSpan>>("foreign_spans", b[0]);
    if (b.given(1)) o.source_offset = convert_arg<uint64_t>("source_offset", b[1]);
    if (b.present(2)) o.root_source = convert_arg<std::string>("root_source", b[2]);
    return o;
  });
}

}  // namespace

// Maps a language name to an index by exact, case-sensitive match. No name gives 0, the same as
// "python", and both "js" and "javascript" give 2. "Python" or "ts" raises ValueError listing the
// supported names, because the loop returns only on a match.
uint8_t parse_language_name(std::optional<std::string_view> name) {
  if (!name) return 0;
  static constexpr std::pair<std::string_view, uint8_t> kNames[] = {
      {"python", 0}, {"php", 1}, {"js", 2}, {"javascript", 2}, {"go", 3}, {"rust", 4}};
  for (const auto& [n, index] : kNames)
    if (*name == n) return index;
  raise_value_error(format("Unknown language: '{}'. Supported: python, js, php, go, rust", *name));
}

// The exception is built by calling exc_type with the message alone; the converted diagnostic is
// then attached as its diagnostic attribute, and the exception is raised. The message is copied
// into a str first because the diagnostic is moved into parse_diagnostic_to_py afterwards.
void raise_with_diagnostic(PyObject* exc_type, tp::ParseDiagnostic&& diagnostic) {
  Ref message = from_str(diagnostic.message);
  Ref exc = Ref::check(PyObject_CallFunctionObjArgs(exc_type, message.get(), nullptr));
  Ref diag = parse_diagnostic_to_py(std::move(diagnostic));
  // If setting the attribute fails, check_status stops here and the partly built exception is
  // never raised.
  check_status(PyObject_SetAttrString(exc.get(), "diagnostic", diag.get()));
  raise_object(exc.get());
}

// TagRules, ForeignSpan, ParseOptions and ParseDiagnostic box their record directly and pass false
// to record_slots. The leaf records instead wrap theirs in Held and pass true.
ClassDef tag_rules_class{
    .name = "TagRules",
    .doc = "TagRules(allowed_attrs=None, required_attrs=..., allowed_slots=None, required_slots=..., "
           "slot_data_fields=...)\n--\n\n"
           "Attribute validation rules for special tags\n\n"
           "Used to define custom attribute validation rules for user-defined tags.\n\n"
           "Examples:\n\n"
           "```py\n"
           "rules = {\n"
           "    \"my-tag\": TagRules(\n"
           "        allowed_attrs=[[\"id\", \"vl-id\"]],\n"
           "        required_attrs=[[\"id\", \"vl-id\"]],\n"
           "        allowed_slots=[\"default\"],\n"
           "        required_slots=[\"default\"],\n"
           "        slot_data_fields={},\n"
           "    ),\n"
           "}\n"
           "template = parse_template('<my-tag id=\"test\">Hello</my-tag>', user_rules=rules)\n"
           "```",
    .basicsize = sizeof(Box<tp::TagRules>),
    .slots = record_slots<tp::TagRules>(tag_rules_new, false),
    .getset = {getset("allowed_attrs", get_field<tp::TagRules, &tp::TagRules::allowed_attrs>,
                      "Allowed attributes. List of lists where inner lists mean \"one of\" (mutually exclusive).\n"
                      "- If `None`, any attributes allowed.\n"
                      "- If `[]`, no attributes allowed.\n"
                      "- If `[[\"vl-name\", \"name\"]]`, the tag can have either \"vl-name\" OR \"name\", but not "
                      "both.\n"
                      "- If `[[\"vl-name\", \"name\"], [\"data\"]]`, the tag can have either \"vl-name\" OR "
                      "\"name\" (but not both), and can have \"data\" as well."),
               getset("required_attrs", get_field<tp::TagRules, &tp::TagRules::required_attrs>,
                      "Required attributes. List of lists where inner lists mean \"one of\"\n"
                      "(at least one from each inner list must be present).\n"
                      "- If `[]`, no attributes required.\n"
                      "- If `[[\"id\", \"vl-id\"]]`, at least one of \"id\" or \"vl-id\" must be present."),
               getset("allowed_slots", get_field<tp::TagRules, &tp::TagRules::allowed_slots>,
                      "Allowed slot names (for `<vl-fill>` tags).\n"
                      "- If `None`, any slot names allowed.\n"
                      "- If `[]`, no slots allowed (component cannot have fills).\n"
                      "- If `[\"default\", \"footer\"]`, only \"default\" and \"footer\" slots are allowed."),
               getset("required_slots", get_field<tp::TagRules, &tp::TagRules::required_slots>,
                      "Required slot names.\n"
                      "- If `[]`, no slots required.\n"
                      "- If `[\"default\"]`, the \"default\" slot must be present (either as explicit "
                      "`<vl-fill name=\"default\">` or as body content).\n"
                      "- If `[\"default\", \"footer\"]`, both slots must be present."),
               getset("slot_data_fields", get_field<tp::TagRules, &tp::TagRules::slot_data_fields>,
                      "Statically known slot-data fields, keyed by slot name.\n"
                      "- A missing slot key means its data shape is unknown and is not checked.\n"
                      "- A present key with an empty list means the slot has a known empty shape.\n"
                      "- Explicit fields in a direct `<vl-fill data=\"{ ... }\">` binding must\n"
                      "  belong to the effective statically named slot's list.")},
};
VELMO_REGISTER_CLASS(tag_rules_class);

// start_byte and end_byte count UTF-8 bytes, not characters. In "éa", the "a" is at str index 1
// but starts at byte 2, because "é" takes two bytes.
ClassDef foreign_span_class{
    .name = "ForeignSpan",
    .doc = "ForeignSpan(start_byte, end_byte, provider, ordinal=0, may_control_body=False)\n--\n\n"
           "One half-open UTF-8 byte range whose syntax belongs to an external\n"
           "template provider.",
    .basicsize = sizeof(Box<tp::ForeignSpan>),
    .slots = record_slots<tp::ForeignSpan>(foreign_span_new, false),
    .getset = {getset("start_byte", get_field<tp::ForeignSpan, &tp::ForeignSpan::start_byte>),
               getset("end_byte", get_field<tp::ForeignSpan, &tp::ForeignSpan::end_byte>),
               getset("provider", get_field<tp::ForeignSpan, &tp::ForeignSpan::provider>),
               getset("ordinal", get_field<tp::ForeignSpan, &tp::ForeignSpan::ordinal>),
               getset("may_control_body", get_field<tp::ForeignSpan, &tp::ForeignSpan::may_control_body>)},
};
VELMO_REGISTER_CLASS(foreign_span_class);

// foreign_spans holds ForeignSpan records, converted through std::vector<tp::ForeignSpan> in
// parse_options_new.
ClassDef parse_options_class{
    .name = "ParseOptions",
    .doc = "ParseOptions(foreign_spans=..., source_offset=0, root_source=None)\n--\n\n"
           "Optional parser inputs. The default is exactly the pre-interop parser.",
    .basicsize = sizeof(Box<tp::ParseOptions>),
    .slots = record_slots<tp::ParseOptions>(parse_options_new, false),
    .getset = {getset("foreign_spans", get_field<tp::ParseOptions, &tp::ParseOptions::foreign_spans>),
               getset("source_offset", get_field<tp::ParseOptions, &tp::ParseOptions::source_offset>,
                      "Absolute byte origin of `input` inside `root_source`."),
               getset("root_source", get_field<tp::ParseOptions, &tp::ParseOptions::root_source>,
                      "Original outer source for a projected nested parse.")},
};
VELMO_REGISTER_CLASS(parse_options_class);

using PD = tp::ParseDiagnostic;

// ---- pickling ----
//
// The class carries the module "builtins", where pickle cannot find it, so a
// diagnostic travels as its eight fields and is rebuilt by the package's
// velmo_core._parse_diagnostic, which calls _from_fields.

PyObject* parse_diagnostic_reduce(PyObject* self, PyObject*) {
  // Returns (rebuild, fields), so unpickling calls velmo_core._parse_diagnostic with the eight
  // fields as positional arguments. The package is imported at pickling time, so pickling raises
  // if velmo_core cannot be imported.
  return guard([&] {
    const PD& d = model_record<PD>(self);
    Ref package = Ref::check(PyImport_ImportModule("velmo_core"));
    Ref rebuild = Ref::check(PyObject_GetAttrString(package.get(), "_parse_diagnostic"));
    // The tuple order must stay in step with the positions _from_fields reads and with the field
    // order of ParseDiagnostic; otherwise values land in the wrong fields.
    Ref fields = make_tuple({field_to_py(d.code).get(), field_to_py(d.message).get(),
                             field_to_py(d.start_index).get(), field_to_py(d.end_index).get(),
                             field_to_py(d.start_line).get(), field_to_py(d.start_column).get(),
                             field_to_py(d.end_line).get(), field_to_py(d.end_column).get()});
    return make_tuple({rebuild.get(), fields.get()});
  });
}

// Python calls this with a C array of arguments and their count, and no self. Any count other than
// 8 raises TypeError.
PyObject* parse_diagnostic_from_fields(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  return guard([&] {
    if (nargs != 8) raise_type_error("_from_fields() takes exactly 8 positional arguments");
    // Each of arguments 2 to 7 maps None to an empty optional and anything else through to_u64.
    // Arguments 0 and 1 must convert as strings.
    auto position = [&](Py_ssize_t i) -> std::optional<uint64_t> {
      if (args[i] == Py_None) return std::nullopt;
      return to_u64(args[i]);
    };
    // Brace initialization fills the record in field order, so argument 2 becomes start_index and
    // argument 7 becomes end_column.
    PD d{to_string(args[0]), to_string(args[1]), position(2), position(3),
         position(4),        position(5),        position(6), position(7)};
    return parse_diagnostic_to_py(std::move(d));
  });
}

// record_slots receives nullptr instead of a constructor; in this file, new instances come from
// parse_diagnostic_to_py, reached through raise_with_diagnostic and _from_fields. _from_fields is
// cast through void (*)() to PyCFunction because its fastcall signature differs, and METH_FASTCALL
// | METH_STATIC tells Python to pass the argument array without self.
ClassDef parse_diagnostic_class{
    .name = "ParseDiagnostic",
    .doc = "Machine-readable details for one template parse failure.\n\n"
           "Indices are half-open UTF-8 byte offsets in the complete template source.\n"
           "A failure that the grammar reports at a single position has an empty range.\n"
           "Line and column values are 1-based, matching the grammar's rendered diagnostics.",
    .basicsize = sizeof(Box<PD>),
    .slots = record_slots<PD>(nullptr, false),
    .methods = {noargs_method("__reduce__", parse_diagnostic_reduce, nullptr),
                {"_from_fields", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(parse_diagnostic_from_fields)),
                 METH_FASTCALL | METH_STATIC, nullptr}},
    .getset = {getset("code", get_field<PD, &PD::code>, "Stable identifier for the broad failure category."),
               getset("message", get_field<PD, &PD::message>, "The same rendered text carried by the Python exception."),
               getset("start_index", get_field<PD, &PD::start_index>,
                      "Inclusive UTF-8 byte offset, when the parser has a source position."),
               getset("end_index", get_field<PD, &PD::end_index>,
                      "Exclusive UTF-8 byte offset, when the parser has a source position."),
               getset("start_line", get_field<PD, &PD::start_line>,
                      "1-based start line, when the parser has a source position."),
               getset("start_column", get_field<PD, &PD::start_column>,
                      "1-based start column, when the parser has a source position."),
               getset("end_line", get_field<PD, &PD::end_line>, "1-based end line, when the parser has a source position."),
               getset("end_column", get_field<PD, &PD::end_column>,
                      "1-based end column, when the parser has a source position.")},
};
VELMO_REGISTER_CLASS(parse_diagnostic_class);

}  // namespace velmo::py::model
