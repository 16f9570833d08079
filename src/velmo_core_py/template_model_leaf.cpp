// The leaf records of the template model: Token, Comment, Expr, Text,
// ForeignSourcePart, StaticNamedSlot, FillDataField and FillDataPattern.
#include "velmo_core_py/pyapi/registry.h"
#include "velmo_core_py/template_model_support.h"

namespace velmo::py::model {

// Turns a pair of unsigned 64-bit numbers into a two-item Python tuple in the same order, so a
// line_col holding 3 and 7 reads back as the tuple (3, 7). Each number goes through from_u64.
Ref field_to_py(const std::pair<uint64_t, uint64_t>& p) {
  Ref t = new_tuple(2);
  tuple_set(t.get(), 0, from_u64(p.first));
  tuple_set(t.get(), 1, from_u64(p.second));
  return t;
}

// Builds a one-character str from a code point. PyUnicode_FromOrdinal raises ValueError for values
// above 0x10FFFF, so such a character yields an error rather than a string.
Ref field_to_py(char32_t c) { return Ref::check(PyUnicode_FromOrdinal(static_cast<int>(c))); }

// Builds a dict whose values are lists made by the vector overload. std::map iterates in sorted
// key order, so the dict's insertion order is sorted too: a map holding "header" and "body" yields
// a dict whose first key is "body".
Ref field_to_py(const std::map<std::string, std::vector<std::string>>& m) {
  Ref d = new_dict();
  for (const auto& [k, v] : m) dict_set(d.get(), k, field_to_py(v));
  return d;
}

namespace {

// ---- Token ----

const Param kTokenParams[] = {{"content"}, {"start_index"}, {"end_index"}, {"line_col"}};
// None of the four parameters is marked false. Below, ordinal and may_control_body are marked
// false, and the docstrings show defaults for exactly those, so here all four must be passed.
const Signature kTokenSig{"Token.__new__()", kTokenParams, 4, 4};

PyObject* token_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return construct<4, tp::Token>(type, kTokenSig, args, kwargs, [](const Bound<4>& b) {
    // Each field is converted in its own statement in parameter order. With several bad arguments,
    // the error therefore names content first, then start_index, then end_index, and line_col
    // last. line_col must convert to the same pair type that field_to_py turns back into a tuple.
    std::string content = convert_arg<std::string>("content", b[0]);
    uint64_t start = convert_arg<uint64_t>("start_index", b[1]);
    uint64_t end = convert_arg<uint64_t>("end_index", b[2]);
    return tp::Token{content, start, end, convert_arg<std::pair<uint64_t, uint64_t>>("line_col", b[3])};
  });
}

// ---- Comment ----

const Param kCommentParams[] = {{"token"}, {"value"}};
const Signature kCommentSig{"Comment.__new__()", kCommentParams, 2, 2};

PyObject* comment_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return construct<2, tp::Comment>(type, kCommentSig, args, kwargs, [](const Bound<2>& b) {
    // The record starts default-constructed and both Tokens are assigned after conversion. A
    // non-Token argument fails inside convert_arg under its own parameter name.
    tp::Comment c;
    c.token = convert_arg<tp::Token>("token", b[0]);
    c.value = convert_arg<tp::Token>("value", b[1]);
    return c;
  });
}

// ---- Expr ----

const Param kExprParams[] = {{"token"}, {"value"}, {"used_variables"}, {"comments"}};
const Signature kExprSig{"Expr.__new__()", kExprParams, 4, 4};

PyObject* expr_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return construct<4, tp::Expr>(type, kExprSig, args, kwargs, [](const Bound<4>& b) {
    tp::Expr e;
    e.token = convert_arg<tp::Token>("token", b[0]);
    e.value = convert_arg<tp::Token>("value", b[1]);
    // Each list is converted in full before being appended to the freshly constructed record. A
    // bad element in used_variables therefore raises before comments is looked at, and no partly
    // built Expr is returned.
    tp::move_append(e.used_variables, convert_arg<std::vector<tp::Token>>("used_variables", b[2]));
    tp::move_append(e.comments, convert_arg<std::vector<tp::Comment>>("comments", b[3]));
    return e;
  });
}

// ---- Text ----

const Param kTextParams[] = {{"token"}};
const Signature kTextSig{"Text.__new__()", kTextParams, 1, 1};

PyObject* text_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return construct<1, tp::Text>(type, kTextSig, args, kwargs, [](const Bound<1>& b) {
    // Text holds a single Token, so a braced initializer from the converted argument is enough.
    return tp::Text{convert_arg<tp::Token>("token", b[0])};
  });
}

// ---- ForeignSourcePart ----

const Param kForeignPartParams[] = {{"token"}, {"provider"}, {"ordinal", false}, {"may_control_body", false}};
// ordinal and may_control_body carry false in the table, matching the class docstring's ordinal=0
// and may_control_body=False.
const Signature kForeignPartSig{"ForeignSourcePart.__new__()", kForeignPartParams, 4, 4};

PyObject* foreign_part_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return construct<4, tp::ForeignSourcePart>(type, kForeignPartSig, args, kwargs, [](const Bound<4>& b) {
    tp::ForeignSourcePart p;
    p.token = convert_arg<tp::Token>("token", b[0]);
    p.provider = convert_arg<std::string>("provider", b[1]);
    // The optional fields are converted only when b.given reports them. Otherwise they keep the
    // values set by the record's default construction.
    if (b.given(2)) p.ordinal = convert_arg<uint64_t>("ordinal", b[2]);
    if (b.given(3)) p.may_control_body = convert_arg<bool>("may_control_body", b[3]);
    return p;
  });
}

// ---- StaticNamedSlot ----

const Param kSlotParams[] = {{"token"}, {"required"}};
// Both parameters are required, but required itself may be None, which the next conversion
// accepts.
const Signature kSlotSig{"StaticNamedSlot.__new__()", kSlotParams, 2, 2};

PyObject* slot_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return construct<2, tp::StaticNamedSlot>(type, kSlotSig, args, kwargs, [](const Bound<2>& b) {
    tp::StaticNamedSlot s;
    s.token = convert_arg<tp::Token>("token", b[0]);
    // Converting to std::optional<bool> keeps None as a third state beside True and False. The
    // required getter documents that state as unknown.
    s.required = convert_arg<std::optional<bool>>("required", b[1]);
    return s;
  });
}

// ---- FillDataField, FillDataPattern ----

const Param kFieldParams[] = {{"source"}, {"target"}};
const Signature kFieldSig{"FillDataField.__new__()", kFieldParams, 2, 2};

PyObject* field_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return construct<2, tp::FillDataField>(type, kFieldSig, args, kwargs, [](const Bound<2>& b) {
    tp::FillDataField f;
    // Both ends are Tokens: the slot-data key that is read and the template variable it is bound
    // to.
    f.source = convert_arg<tp::Token>("source", b[0]);
    f.target = convert_arg<tp::Token>("target", b[1]);
    return f;
  });
}

const Param kPatternParams[] = {{"token"}, {"whole"}, {"fields"}, {"rest"}};
const Signature kPatternSig{"FillDataPattern.__new__()", kPatternParams, 4, 4};

PyObject* pattern_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return construct<4, tp::FillDataPattern>(type, kPatternSig, args, kwargs, [](const Bound<4>& b) {
    tp::FillDataPattern p;
    p.token = convert_arg<tp::Token>("token", b[0]);
    // whole and rest are optional Tokens and fields is a list of FillDataField records. The three
    // are converted one after another and stored as given.
    p.whole = convert_arg<std::optional<tp::Token>>("whole", b[1]);
    p.fields = convert_arg<std::vector<tp::FillDataField>>("fields", b[2]);
    p.rest = convert_arg<std::optional<tp::Token>>("rest", b[3]);
    return p;
  });
}

}  // namespace

// The docstring opens with a call line followed by a line holding only "--". This is CPython's
// text-signature form, which lets inspect.signature report the constructor parameters, and every
// ClassDef here repeats it. Token's getters go through get_computed, while the other records use
// get_field.
ClassDef token_class{
    .name = "Token",
    .doc = "Token(content, start_index, end_index, line_col)\n--\n\n"
           "Represents a section in the template string.\n\n"
           "The section may represent anything from variable references, Python expressions,\n"
           "entire components or tags, plain text, or even comments.",
    .basicsize = sizeof(Box<Held<tp::Token>>),
    .slots = record_slots<tp::Token>(token_new, true),
    .getset = {getset("content", get_computed<tp::Token, &tp::Token::content>, "String content of the token"),
               getset("start_index", get_computed<tp::Token, &tp::Token::start_index>,
                      "Start index in the original input string"),
               getset("end_index", get_computed<tp::Token, &tp::Token::end_index>, "End index in the original input string"),
               getset("line_col", get_computed<tp::Token, &tp::Token::line_col>, "Line and column number")},
};
VELMO_REGISTER_CLASS(token_class);

// Like every class in this file, basicsize covers the record wrapped in Held inside Box, and
// record_slots receives this file's constructor together with true.
ClassDef comment_class{
    .name = "Comment",
    .doc = "Comment(token, value)\n--\n\n"
           "Represents a template comment like `{# ... #}` or `<!-- ... -->`\n\n"
           "- `{# ... #}` comments are NOT included in the output.\n"
           "- `<!-- ... -->` comments ARE included in the output, and treated as text.",
    .basicsize = sizeof(Box<Held<tp::Comment>>),
    .slots = record_slots<tp::Comment>(comment_new, true),
    .getset = {getset("token", get_field<tp::Comment, &tp::Comment::token>,
                      "Token containing the entire comment span including `{# #}` or `<!-- ... -->` delimiters"),
               getset("value", get_field<tp::Comment, &tp::Comment::value>,
                      "Token for the comment text (without the delimiters)")},
};
VELMO_REGISTER_CLASS(comment_class);

ClassDef expr_class{
    .name = "Expr",
    .doc = "Expr(token, value, used_variables, comments)\n--\n\nRepresents a template expression `{{ ... }}`",
    .basicsize = sizeof(Box<Held<tp::Expr>>),
    .slots = record_slots<tp::Expr>(expr_new, true),
    .getset = {getset("token", get_field<tp::Expr, &tp::Expr::token>,
                      "Token containing the entire expression span including `{{ }}` delimiters"),
               getset("value", get_field<tp::Expr, &tp::Expr::value>,
                      "A single value inside the expression with optional filters"),
               getset("used_variables", get_field<tp::Expr, &tp::Expr::used_variables>,
                      "Variables that are used from the outside context"),
               getset("comments", get_field<tp::Expr, &tp::Expr::comments>, "Comments found in the original source")},
};
VELMO_REGISTER_CLASS(expr_class);

ClassDef text_class{
    .name = "Text",
    .doc = "Text(token)\n--\n\nRepresents plain text in a template",
    .basicsize = sizeof(Box<Held<tp::Text>>),
    .slots = record_slots<tp::Text>(text_new, true),
    .getset = {getset("token", get_field<tp::Text, &tp::Text::token>,
                      "Token containing the text content and position information")},
};
VELMO_REGISTER_CLASS(text_class);

// The four getters here carry no per-field doc strings, unlike the classes above.
ClassDef foreign_source_part_class{
    .name = "ForeignSourcePart",
    .doc = "ForeignSourcePart(token, provider, ordinal=0, may_control_body=False)\n--\n\n"
           "Original source owned by an installed external template provider.",
    .basicsize = sizeof(Box<Held<tp::ForeignSourcePart>>),
    .slots = record_slots<tp::ForeignSourcePart>(foreign_part_new, true),
    .getset = {getset("token", get_field<tp::ForeignSourcePart, &tp::ForeignSourcePart::token>),
               getset("provider", get_field<tp::ForeignSourcePart, &tp::ForeignSourcePart::provider>),
               getset("ordinal", get_field<tp::ForeignSourcePart, &tp::ForeignSourcePart::ordinal>),
               getset("may_control_body", get_field<tp::ForeignSourcePart, &tp::ForeignSourcePart::may_control_body>)},
};
VELMO_REGISTER_CLASS(foreign_source_part_class);

// The docstring's component example describes later use. This constructor compares no slot names;
// it only stores the name token and the required flag.
ClassDef static_named_slot_class{
    .name = "StaticNamedSlot",
    .doc = "StaticNamedSlot(token, required)\n--\n\n"
           "Represents a slot WITH KNOWN NAME, defined by a `<vl-slot>` tag\n\n"
           "At runtime, this will be used to validate whether the slots defined in the template\n"
           "match the slots defined on the component.\n\n"
           "For example, given a component class that declares the slots `foo` and `bar`:\n\n"
           "```py\n"
           "class Table:\n"
           "    slots = (\"foo\", \"bar\")\n"
           "```\n\n"
           "and a template that uses it:\n\n"
           "```html\n"
           "<vl-table>\n"
           "  <vl-slot name=\"foo\" />\n"
           "  <vl-slot name=\"fee\" />\n"
           "</vl-table>\n"
           "```\n\n"
           "then the component declared `bar`, but `bar` is missing and `fee` stands in its place.\n"
           "This can be raised as an error.",
    .basicsize = sizeof(Box<Held<tp::StaticNamedSlot>>),
    .slots = record_slots<tp::StaticNamedSlot>(slot_new, true),
    .getset = {getset("token", get_field<tp::StaticNamedSlot, &tp::StaticNamedSlot::token>,
                      "Token containing the slot name (from the `name` attribute's inner value)"),
               getset("required", get_field<tp::StaticNamedSlot, &tp::StaticNamedSlot::required>,
                      "Whether this slot is required\n"
                      "- None: unknown (no explicit `required` attribute, but has `vl-bind` or `vl-required`)\n"
                      "- True: required (has `required` attribute)\n"
                      "- False: not required (no `required` attribute, nor `vl-bind`, nor `vl-required`)")},
};
VELMO_REGISTER_CLASS(static_named_slot_class);

// These records are the elements of FillDataPattern.fields, which pattern_new converts through
// std::vector<tp::FillDataField>.
ClassDef fill_data_field_class{
    .name = "FillDataField",
    .doc = "FillDataField(source, target)\n--\n\nOne source-to-target field in a `<vl-fill data=\"{ ... }\">` binding.",
    .basicsize = sizeof(Box<Held<tp::FillDataField>>),
    .slots = record_slots<tp::FillDataField>(field_new, true),
    .getset = {getset("source", get_field<tp::FillDataField, &tp::FillDataField::source>,
                      "Slot-data key read by this field."),
               getset("target", get_field<tp::FillDataField, &tp::FillDataField::target>,
                      "Template variable introduced for the field value.")},
};
VELMO_REGISTER_CLASS(fill_data_field_class);

// whole, fields and rest are read back exactly as pattern_new stored them, with optional values
// for whole and rest.
ClassDef fill_data_pattern_class{
    .name = "FillDataPattern",
    .doc = "FillDataPattern(token, whole, fields, rest)\n--\n\nParsed binding form for a `<vl-fill>` `data` attribute.",
    .basicsize = sizeof(Box<Held<tp::FillDataPattern>>),
    .slots = record_slots<tp::FillDataPattern>(pattern_new, true),
    .getset = {getset("token", get_field<tp::FillDataPattern, &tp::FillDataPattern::token>,
                      "Token containing the complete binding expression."),
               getset("whole", get_field<tp::FillDataPattern, &tp::FillDataPattern::whole>,
                      "Variable receiving the whole slot-data record, for `data=\"data\"`."),
               getset("fields", get_field<tp::FillDataPattern, &tp::FillDataPattern::fields>,
                      "Selected fields, empty for a whole-record binding."),
               getset("rest", get_field<tp::FillDataPattern, &tp::FillDataPattern::rest>,
                      "Variable receiving unselected fields after `**`, when present.")},
};
VELMO_REGISTER_CLASS(fill_data_pattern_class);

}  // namespace velmo::py::model
