// Attributes and tags of the template model: HtmlAttrKind, HtmlAttr,
// HtmlStartTag and HtmlEndTag.
#include "platform/unicode/utf8.h"
#include "velmo_core_py/pyapi/registry.h"
#include "velmo_core_py/template_model_support.h"

namespace velmo::py::model {
namespace {

// ---- HtmlAttrKind ----

PyObject* attr_kind_int(PyObject* self) {
  // Backs int(kind) through the Py_nb_int slot added in the class definition below: the
  // enumerator's underlying value, widened to uint64_t and converted with from_u64.
  return guard([&] { return from_u64(static_cast<uint64_t>(record<tp::HtmlAttrKind>(self))); });
}

// Builds the Python value of enumerator K with wrap over html_attr_kind_class; the class's attrs
// table pairs each of its four names with one instantiation, and because record_slots gets a null
// constructor for this class, no Py_tp_new slot is added for it.
template <tp::HtmlAttrKind K>
Ref attr_kind_member() {
  return wrap(html_attr_kind_class, K);
}

// ---- HtmlAttr ----

// A quote character: one code point of a str; the length error carries no
// argument name.
std::optional<char32_t> quote_char_arg(PyObject* obj) {
  // None stands for an attribute without a quote character and becomes an empty optional rather
  // than an error.
  if (obj == Py_None) return std::nullopt;
  // Only the str conversion runs inside argument("quote_char", ...); the length check below sits
  // outside it, which is why its message names no argument.
  std::string_view s = argument("quote_char", [&] { return str_view(obj); });
  std::size_t i = 0;
  // Decodes the first code point and leaves i just past it, so i equals the byte length exactly
  // when one code point was given: "'" gives i=1 of 1 and passes, "ab" gives i=1 of 2 and fails, a
  // two-byte UTF-8 character gives i=2 of 2 and passes. An empty string is never handed to decode.
  char32_t c = s.empty() ? 0 : utf8::decode(s, i);
  if (s.empty() || i != s.size()) raise_value_error("expected a string of length 1");
  return c;
}

// Entries are bound in this order to slots 0 to 9 of the Bound used below; the two marked false
// are exactly the ones the constructor tests with b.given, so a caller may leave them out and keep
// the record's defaults.
const Param kAttrParams[] = {{"token"},          {"key"},      {"value"},          {"inner_value"},
                             {"quote_char"},     {"kind"},     {"comments"},       {"used_variables"},
                             {"fill_data_pattern", false},     {"foreign_parts", false}};
// Both counts equal the ten entries of kAttrParams and the N of construct<10> in attr_new; the
// three must change together.
const Signature kAttrSig{"HtmlAttr.__new__()", kAttrParams, 10, 10};

// The Py_tp_new slot of HtmlAttr. Fields convert in parameter order, so the first argument that
// fails to convert is the one reported; quote_char goes through quote_char_arg instead of
// convert_arg so it can demand a single code point.
PyObject* attr_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return construct<10, tp::HtmlAttr>(type, kAttrSig, args, kwargs, [](const Bound<10>& b) {
    tp::HtmlAttr a;
    a.token = convert_arg<tp::Token>("token", b[0]);
    a.key = convert_arg<tp::Token>("key", b[1]);
    a.value = convert_arg<std::optional<tp::Token>>("value", b[2]);
    a.inner_value = convert_arg<std::optional<tp::Token>>("inner_value", b[3]);
    a.quote_char = quote_char_arg(b[4]);
    a.kind = convert_arg<tp::HtmlAttrKind>("kind", b[5]);
    a.comments = convert_arg<std::vector<tp::Comment>>("comments", b[6]);
    a.used_variables = convert_arg<std::vector<tp::Token>>("used_variables", b[7]);
    // Omitted optional arguments leave the default-constructed member of tp::HtmlAttr untouched
    // instead of converting a value.
    if (b.given(8)) a.fill_data_pattern = convert_arg<std::optional<tp::FillDataPattern>>("fill_data_pattern", b[8]);
    if (b.given(9)) a.foreign_parts = convert_arg<std::vector<tp::ForeignSourcePart>>("foreign_parts", b[9]);
    return a;
  });
}

// ---- HtmlStartTag, HtmlEndTag ----

const Param kStartParams[] = {{"token"}, {"name"}, {"attrs"}, {"is_self_closing"}, {"comments"}, {"foreign_parts", false}};
// Six entries, both counts and construct<6> below must agree; only foreign_parts may be left out.
const Signature kStartSig{"HtmlStartTag.__new__()", kStartParams, 6, 6};

// Same pattern as attr_new: required arguments convert in order, and only foreign_parts, slot 5,
// is skipped when not given.
PyObject* start_tag_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return construct<6, tp::HtmlStartTag>(type, kStartSig, args, kwargs, [](const Bound<6>& b) {
    tp::HtmlStartTag t;
    t.token = convert_arg<tp::Token>("token", b[0]);
    t.name = convert_arg<tp::Token>("name", b[1]);
    t.attrs = convert_arg<tp::RecordList<tp::HtmlAttr>>("attrs", b[2]);
    t.is_self_closing = convert_arg<bool>("is_self_closing", b[3]);
    t.comments = convert_arg<std::vector<tp::Comment>>("comments", b[4]);
    if (b.given(5)) t.foreign_parts = convert_arg<std::vector<tp::ForeignSourcePart>>("foreign_parts", b[5]);
    return t;
  });
}

const Param kEndParams[] = {{"token"}, {"name"}, {"comments"}};
// All three parameters are required; with no optional slot, the constructor never calls b.given.
const Signature kEndSig{"HtmlEndTag.__new__()", kEndParams, 3, 3};

PyObject* end_tag_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return construct<3, tp::HtmlEndTag>(type, kEndSig, args, kwargs, [](const Bound<3>& b) {
    tp::HtmlEndTag t;
    t.token = convert_arg<tp::Token>("token", b[0]);
    t.name = convert_arg<tp::Token>("name", b[1]);
    t.comments = convert_arg<std::vector<tp::Comment>>("comments", b[2]);
    return t;
  });
}

// Shared by the token getters of HtmlStartTag and HtmlEndTag.
constexpr const char* kTagTokenDoc = "Token containing the entire tag span including `<`, `>`, and `/` delimiters";

}  // namespace

// Stored as a plain Box of the enum rather than Box<Held<...>> like the record classes; ==
// compares the two enumerator values, and Py_nb_int is appended after the standard slots through
// the more list.
ClassDef html_attr_kind_class{
    .name = "HtmlAttrKind",
    .doc = "The kind of HTML attribute, determining how it should be processed",
    .basicsize = sizeof(Box<tp::HtmlAttrKind>),
    .slots = record_slots<tp::HtmlAttrKind>(nullptr, true, {{Py_nb_int, reinterpret_cast<void*>(&attr_kind_int)}}),
    .attrs = {{"Static", &attr_kind_member<tp::HtmlAttrKind::Static>},
              {"Expression", &attr_kind_member<tp::HtmlAttrKind::Expression>},
              {"Template", &attr_kind_member<tp::HtmlAttrKind::Template>},
              {"Meta", &attr_kind_member<tp::HtmlAttrKind::Meta>}},
};
VELMO_REGISTER_CLASS(html_attr_kind_class);

// The doc's first line followed by "--" and a blank line is the form CPython reads as
// __text_signature__, so it must list the same parameters, in the same order, as kAttrParams.
ClassDef html_attr_class{
    .name = "HtmlAttr",
    .doc = "HtmlAttr(token, key, value, inner_value, quote_char, kind, comments, used_variables, "
           "fill_data_pattern=None, foreign_parts=...)\n--\n\n"
           "Represents an HTML attribute\n\n"
           "Attributes can be:\n"
           "- Key-value pairs: `key=\"value\"`, `key='value'`, `key=value`\n"
           "- Boolean attributes: `disabled` (no value)",
    .basicsize = sizeof(Box<Held<tp::HtmlAttr>>),
    .slots = record_slots<tp::HtmlAttr>(attr_new, true),
    .getset = {getset("token", get_field<tp::HtmlAttr, &tp::HtmlAttr::token>, "Token containing the entire attribute span"),
               getset("key", get_field<tp::HtmlAttr, &tp::HtmlAttr::key>, "The attribute key/name"),
               getset("value", get_field<tp::HtmlAttr, &tp::HtmlAttr::value>,
                      "The attribute value with quotes (None for boolean attributes)"),
               getset("inner_value", get_field<tp::HtmlAttr, &tp::HtmlAttr::inner_value>,
                      "The attribute value without quotes (None for boolean attributes)"),
               getset("quote_char", get_field<tp::HtmlAttr, &tp::HtmlAttr::quote_char>,
                      "Whether the value is quoted, e.g. `key=\"value\"` or `key='value'`"),
               getset("kind", get_field<tp::HtmlAttr, &tp::HtmlAttr::kind>,
                      "The kind of attribute, determining how it should be processed"),
               getset("comments", get_field<tp::HtmlAttr, &tp::HtmlAttr::comments>, "All comments found in the attribute"),
               getset("used_variables", get_field<tp::HtmlAttr, &tp::HtmlAttr::used_variables>,
                      "All variables used in the attribute"),
               getset("fill_data_pattern", get_field<tp::HtmlAttr, &tp::HtmlAttr::fill_data_pattern>,
                      "Parsed binding for a direct `<vl-fill data=\"...\">` attribute."),
               getset("foreign_parts", get_field<tp::HtmlAttr, &tp::HtmlAttr::foreign_parts>,
                      "Foreign source ranges wholly contained in this attribute's value.\n"
                      "Empty attributes retain the legacy representation.")},
};
VELMO_REGISTER_CLASS(html_attr_class);

// Value equality is enabled as for HtmlAttr, so two start tags compare equal when their records
// do.
ClassDef html_start_tag_class{
    .name = "HtmlStartTag",
    .doc = "HtmlStartTag(token, name, attrs, is_self_closing, comments, foreign_parts=...)\n--\n\n"
           "Represents an HTML tag (start tag, or self-closing tag)",
    .basicsize = sizeof(Box<Held<tp::HtmlStartTag>>),
    .slots = record_slots<tp::HtmlStartTag>(start_tag_new, true),
    .getset = {getset("token", get_field<tp::HtmlStartTag, &tp::HtmlStartTag::token>, kTagTokenDoc),
               getset("name", get_field<tp::HtmlStartTag, &tp::HtmlStartTag::name>, "The name of the tag"),
               getset("attrs", get_field<tp::HtmlStartTag, &tp::HtmlStartTag::attrs>, "The attributes of the tag"),
               getset("is_self_closing", get_field<tp::HtmlStartTag, &tp::HtmlStartTag::is_self_closing>,
                      "Whether the tag is self-closing"),
               getset("comments", get_field<tp::HtmlStartTag, &tp::HtmlStartTag::comments>,
                      "All comments found in the tag"),
               getset("foreign_parts", get_field<tp::HtmlStartTag, &tp::HtmlStartTag::foreign_parts>,
                      "Foreign source ranges between attributes. Foreign ranges inside\n"
                      "attribute values live on the corresponding `HtmlAttr`.")},
};
VELMO_REGISTER_CLASS(html_start_tag_class);

ClassDef html_end_tag_class{
    .name = "HtmlEndTag",
    .doc = "HtmlEndTag(token, name, comments)\n--\n\nRepresents an HTML end tag",
    .basicsize = sizeof(Box<Held<tp::HtmlEndTag>>),
    .slots = record_slots<tp::HtmlEndTag>(end_tag_new, true),
    .getset = {getset("token", get_field<tp::HtmlEndTag, &tp::HtmlEndTag::token>, kTagTokenDoc),
               getset("name", get_field<tp::HtmlEndTag, &tp::HtmlEndTag::name>, "The name of the tag"),
               getset("comments", get_field<tp::HtmlEndTag, &tp::HtmlEndTag::comments>, "All comments found in the tag")},
};
VELMO_REGISTER_CLASS(html_end_tag_class);

}  // namespace velmo::py::model
