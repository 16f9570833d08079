"""Conventions every template model class follows: class objects, docstrings,
construction rules, no instance attributes, hashing by class kind."""
import copy
import inspect
import pickle
import weakref

import pytest

import velmo_core._rust as rust
from model_factories import TE, attr, comment, end_tag, expr, self_closing, start_tag, template, text_element, tok, with_body

tp = rust.template_parser

VALUE_CLASSES = ["Token", "Comment", "HtmlAttrKind", "FillDataField", "FillDataPattern", "HtmlAttr", "HtmlStartTag",
                 "HtmlEndTag", "Expr", "Text", "ForeignSourcePart", "StaticNamedSlot", "Template"]
# ParseDiagnostic objects come only from parse failures; its class checks run
# where a parse can fail.
IDENTITY_CLASSES = ["Node", "TemplateElement", "TagRules", "ForeignSpan", "ParseOptions"]
VARIANTS = [(TE, "Node"), (TE, "Expr"), (TE, "Text"), (TE, "Foreign"), (tp.Node, "WithBody"),
            (tp.Node, "SelfClosing")]


def sample_objects():
    t = tok()
    return {
        "Token": t,
        "Comment": comment(),
        "HtmlAttrKind": tp.HtmlAttrKind.Meta,
        "FillDataField": tp.FillDataField(t, t),
        "FillDataPattern": tp.FillDataPattern(t, None, [], None),
        "HtmlAttr": attr(),
        "HtmlStartTag": start_tag(),
        "HtmlEndTag": end_tag(),
        "Expr": expr(),
        "Text": tp.Text(t),
        "ForeignSourcePart": tp.ForeignSourcePart(t, "p"),
        "StaticNamedSlot": tp.StaticNamedSlot(t, None),
        "Template": template(),
        "Node": with_body(),
        "TemplateElement": text_element(),
        "TagRules": tp.TagRules(),
        "ForeignSpan": tp.ForeignSpan(0, 1, "p"),
        "ParseOptions": tp.ParseOptions(),
    }


@pytest.mark.parametrize("name", VALUE_CLASSES + IDENTITY_CLASSES + ["ParseDiagnostic"])
def test_class_identity_and_module(name):
    cls = getattr(tp, name)
    assert cls.__module__ == "builtins"
    assert cls.__name__ == cls.__qualname__ == name
    assert name in tp.__all__


@pytest.mark.parametrize("base, member", VARIANTS)
def test_variant_classes(base, member):
    cls = getattr(base, member)
    assert cls.__name__ == cls.__qualname__ == f"{base.__name__}_{member}"
    assert cls.__bases__ == (base,)
    assert cls.__module__ == "builtins"
    assert cls.__doc__ == ""
    assert not hasattr(tp, cls.__name__)
    assert cls is getattr(base, member)
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def test_text_signatures():
    assert list(inspect.signature(tp.Token).parameters) == ["content", "start_index", "end_index", "line_col"]
    assert tp.ForeignSourcePart.__text_signature__ == "(token, provider, ordinal=0, may_control_body=False)"
    assert str(inspect.signature(tp.HtmlAttr)).endswith("fill_data_pattern=None, foreign_parts=Ellipsis)")
    assert TE.Expr.__text_signature__ == "(_0)"
    assert tp.Node.WithBody.__text_signature__ == (
        "(start_tag, end_tag, body, used_variables, introduced_variables, comments, contains_fills)")
    assert tp.ParseDiagnostic.__text_signature__ is None
    assert tp.Token.__doc__.startswith("Represents a section in the template string.\n\n")
    assert tp.Template.__doc__ == "Represents a complete parsed template"
    assert tp.ForeignSpan.__doc__ == "One half-open UTF-8 byte range whose syntax belongs to an external\ntemplate provider."
    assert tp.ParseDiagnostic.__doc__.startswith(
        "Machine-readable details for one template parse failure.\n\n"
        "Indices are half-open UTF-8 byte offsets in the complete template source.\n")


@pytest.mark.parametrize("name", ["ParseDiagnostic", "TemplateElement", "Node", "HtmlAttrKind"])
def test_classes_without_constructor(name):
    with pytest.raises(TypeError):
        getattr(tp, name)()
    with pytest.raises(TypeError):
        getattr(tp, name)("velmo.parse.value", "x")


@pytest.mark.parametrize("name", VALUE_CLASSES + IDENTITY_CLASSES + ["ParseDiagnostic"])
def test_no_instance_without_a_record(name):
    # object.__new__ would make an instance without its record.
    with pytest.raises(TypeError):
        object.__new__(getattr(tp, name))


def test_only_the_unions_are_subclassable():
    for name in VALUE_CLASSES + ["ParseDiagnostic", "TagRules", "ForeignSpan", "ParseOptions"]:
        with pytest.raises(TypeError):
            type("Sub", (getattr(tp, name),), {})

    class Mine(tp.TemplateElement):
        pass

    class MyNode(tp.Node):
        __slots__ = ()

    for cls in (Mine, MyNode):
        with pytest.raises(TypeError):
            cls()
    assert issubclass(TE.Expr, tp.TemplateElement)
    assert isinstance(text_element(), tp.TemplateElement)


@pytest.mark.parametrize("name", VALUE_CLASSES + IDENTITY_CLASSES)
def test_instances_have_no_dict_and_no_weakrefs(name):
    obj = sample_objects()[name]
    with pytest.raises(AttributeError):
        obj.anything = 1
    with pytest.raises(TypeError):
        weakref.ref(obj)


@pytest.mark.parametrize("name", VALUE_CLASSES)
def test_value_classes_are_unhashable_and_unordered(name):
    obj = sample_objects()[name]
    assert getattr(tp, name).__hash__ is None
    with pytest.raises(TypeError):
        hash(obj)
    with pytest.raises(TypeError):
        {obj}
    with pytest.raises(TypeError):
        obj < obj
    assert obj == obj
    assert not (obj != obj)
    assert obj != 5 and not (obj == 5)
    assert obj != "x"


@pytest.mark.parametrize("name", IDENTITY_CLASSES)
def test_identity_classes_hash_by_identity(name):
    obj = sample_objects()[name]
    assert hash(obj) == hash(obj)
    assert {obj: 1}[obj] == 1
    assert obj == obj
    with pytest.raises(TypeError):
        obj < obj


@pytest.mark.parametrize("name", VALUE_CLASSES + IDENTITY_CLASSES)
def test_no_copying_or_pickling(name):
    obj = sample_objects()[name]
    for op in (copy.copy, copy.deepcopy, pickle.dumps):
        with pytest.raises(TypeError):
            op(obj)


@pytest.mark.parametrize("name", VALUE_CLASSES + IDENTITY_CLASSES)
def test_str_is_repr(name):
    obj = sample_objects()[name]
    assert str(obj) == repr(obj)


def test_identity_equality_ignores_equal_content():
    assert tp.TagRules() != tp.TagRules()
    assert tp.ParseOptions() != tp.ParseOptions()
    assert tp.ForeignSpan(0, 1, "p") != tp.ForeignSpan(0, 1, "p")
    e = expr()
    assert TE.Expr(e) != TE.Expr(e)
    assert self_closing() != self_closing()


def test_getters_are_read_only():
    t = tok()
    for name in ("content", "start_index", "end_index", "line_col"):
        with pytest.raises(AttributeError):
            setattr(t, name, getattr(t, name))


def test_class_attribute_and_getter_paths_share_the_class():
    # A class reached first through a getter is the one the module registers.
    st = start_tag(attrs=[attr()])
    assert type(st.attrs[0]) is tp.HtmlAttr
    assert type(st.token) is tp.Token
    assert type(template([text_element()]).elements[0]) is TE.Text


def test_argument_prefix_only_for_exact_type_error():
    class Custom(TypeError):
        pass

    class BadIndex:
        def __index__(self):
            raise Custom("custom")

    with pytest.raises(Custom, match="^custom$"):
        tp.Token("a", BadIndex(), 1, (1, 1))

    class Chained:
        def __index__(self):
            raise TypeError("inner") from KeyError("cause")

    with pytest.raises(TypeError, match="^argument 'start_index': inner$") as info:
        tp.Token("a", Chained(), 1, (1, 1))
    assert isinstance(info.value.__cause__, KeyError)


@pytest.mark.parametrize("owner, name, doc", [
    (tp.Token, "content", "String content of the token"),
    (tp.Token, "line_col", "Line and column number"),
    (tp.Comment, "token", "Token containing the entire comment span including `{# #}` or `<!-- ... -->` delimiters"),
    (tp.Expr, "value", "A single value inside the expression with optional filters"),
    (tp.HtmlAttr, "quote_char", "Whether the value is quoted, e.g. `key=\"value\"` or `key='value'`"),
    (tp.HtmlAttr, "foreign_parts", "Foreign source ranges wholly contained in this attribute's value.\n"
                                   "Empty attributes retain the legacy representation."),
    (tp.HtmlStartTag, "foreign_parts", "Foreign source ranges between attributes. Foreign ranges inside\n"
                                       "attribute values live on the corresponding `HtmlAttr`."),
    (tp.HtmlEndTag, "token", "Token containing the entire tag span including `<`, `>`, and `/` delimiters"),
    (tp.Node, "name", "Get the name of the node"),
    (tp.Template, "comments", "All comments found in the template at any nesting level."),
    (tp.FillDataPattern, "whole", "Variable receiving the whole slot-data record, for `data=\"data\"`."),
    (tp.ParseOptions, "source_offset", "Absolute byte origin of `input` inside `root_source`."),
    (tp.ParseDiagnostic, "start_column", "1-based start column, when the parser has a source position."),
    (tp.TagRules, "slot_data_fields", "Statically known slot-data fields, keyed by slot name.\n"
                                      "- A missing slot key means its data shape is unknown and is not checked.\n"
                                      "- A present key with an empty list means the slot has a known empty shape.\n"
                                      "- Explicit fields in a direct `<vl-fill data=\"{ ... }\">` binding must\n"
                                      "  belong to the effective statically named slot's list."),
    (tp.TagRules, "required_attrs", "Required attributes. List of lists where inner lists mean \"one of\"\n"
                                    "(at least one from each inner list must be present).\n"
                                    "- If `[]`, no attributes required.\n"
                                    "- If `[[\"id\", \"vl-id\"]]`, at least one of \"id\" or \"vl-id\" must be present."),
    (tp.ForeignSourcePart, "provider", None),
    (TE.Expr, "_0", None),
    (tp.Node.WithBody, "body", None),
])
def test_getter_docstrings(owner, name, doc):
    assert owner.__dict__[name].__doc__ == doc
