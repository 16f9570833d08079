"""Module shape: submodules, exception types and template_parser constants."""
import importlib
import sys
import types

import pytest

import velmo_core._rust as rust

SUBMODULES = ["ownership", "html_transform", "client_graph", "i18n", "safe_eval", "template_formatter",
              "template_parser"]


def test_submodules_in_order():
    assert rust.__all__ == SUBMODULES
    for name in SUBMODULES:
        sub = getattr(rust, name)
        assert isinstance(sub, types.ModuleType)
        assert sub.__name__ == name
        assert name not in sys.modules


def test_second_import_returns_same_module():
    tp = rust.template_parser
    del sys.modules["velmo_core._rust"]
    again = importlib.import_module("velmo_core._rust")
    assert again is rust
    assert again.template_parser is tp


@pytest.mark.parametrize(
    "sub, name, full_module, base",
    [
        ("ownership", "UnsupportedRetirement", "velmo_core._ownership", Exception),
        ("i18n", "I18nCompileError", "velmo_core.i18n", ValueError),
        ("template_formatter", "TemplateFormatError", "velmo_core.template_formatter", ValueError),
    ],
)
def test_exception_types(sub, name, full_module, base):
    exc = getattr(getattr(rust, sub), name)
    assert exc.__module__ == full_module
    assert exc.__name__ == exc.__qualname__ == name
    assert exc.__doc__ is None
    assert exc.__bases__ == (base,)
    assert name in getattr(rust, sub).__all__


def test_unsupported_retirement_is_not_value_error():
    assert not issubclass(rust.ownership.UnsupportedRetirement, ValueError)


tp = rust.template_parser


def test_frozenset_constants():
    assert tp.HTML_VOID_ELEMENTS == frozenset(
        "area base br col embed hr img input link meta param source track wbr".split())
    assert tp.RESERVED_TAG_NAMES == frozenset(
        ["vl-if", "vl-elif", "vl-else", "vl-for", "vl-empty", "vl-raw", "vl-fill", "vl-slot"])
    assert tp.VELMO_DIRECTIVE_NAMES == frozenset(
        ["vl-if", "vl-elif", "vl-else", "vl-for", "vl-empty", "vl-bind", "#vl-key", "#vl-ignore", "$vl-props",
         "vl-$vl-props"])
    for c in (tp.HTML_VOID_ELEMENTS, tp.RESERVED_TAG_NAMES, tp.VELMO_DIRECTIVE_NAMES):
        assert type(c) is frozenset


def _mixed_case(name):
    return name[:4] + name[4].upper() + name[5:]


# The constants are the parser's own tables: exactly the reserved names are
# refused in another case, and exactly the void elements need no end tag.
@pytest.mark.parametrize("name", sorted(tp.RESERVED_TAG_NAMES | {"vl-card", "vl-raws", "vl-bind"}))
def test_reserved_tag_names_are_what_the_parser_reserves(name):
    src = f"<{_mixed_case(name)}></{_mixed_case(name)}>"
    if name in tp.RESERVED_TAG_NAMES:
        with pytest.raises(SyntaxError, match="Reserved Velmo structural tags are lowercase"):
            tp.parse_template(src)
    else:
        tp.parse_template(src)


@pytest.mark.parametrize("name", sorted(tp.HTML_VOID_ELEMENTS | {"div", "p", "template", "wbrx"}))
def test_void_elements_are_what_the_parser_treats_as_void(name):
    if name in tp.HTML_VOID_ELEMENTS:
        tp.parse_template(f"<{name}>")
    else:
        with pytest.raises(SyntaxError, match="Unclosed tag"):
            tp.parse_template(f"<{name}>")


def test_structural_tag_attribute_names():
    m = tp.STRUCTURAL_TAG_ATTRIBUTE_NAMES
    assert type(m) is types.MappingProxyType
    assert list(m) == ["vl-if", "vl-elif", "vl-else", "vl-for", "vl-empty", "vl-raw", "vl-fill", "vl-slot"]
    assert m["vl-else"] == frozenset() and type(m["vl-else"]) is frozenset
    assert m["vl-fill"] == {"name", "vl-name", "data", "fallback", "vl-bind"}
    assert m["vl-slot"] == {"name", "vl-name", "required", "vl-required", "vl-bind", "vl-if", "vl-elif", "vl-else",
                            "vl-for", "vl-empty"}
    with pytest.raises(TypeError, match="does not support item assignment"):
        m["vl-if"] = frozenset()


def test_constants_are_last_in_all():
    assert tp.__all__[-4:] == ["HTML_VOID_ELEMENTS", "RESERVED_TAG_NAMES", "VELMO_DIRECTIVE_NAMES",
                               "STRUCTURAL_TAG_ATTRIBUTE_NAMES"]


def test_second_interpreter_refused():
    interpreters = pytest.importorskip("_xxsubinterpreters")
    interp = interpreters.create()
    try:
        code = ("try:\n"
                "    import velmo_core._rust\n"
                "except ImportError as e:\n"
                "    assert 'sub-interpreters' in str(e)\n"
                "else:\n"
                "    raise AssertionError('imported')\n")
        interpreters.run_string(interp, code)
    finally:
        interpreters.destroy(interp)


FUNCTIONS = [
    ("html_transform", "transform_html(html, root_attributes, all_attributes, *, check_end_names=False, "
     "track_added_attributes_for_tags_with_this_attribute=None)", "Transform given HTML string."),
    ("html_transform", "mark_html(html, root_attributes, placeholder_attr)",
     "Splice attributes onto root-level tags and split the HTML around child\nplaceholder elements, in a single scan."),
    ("html_transform", "scan_alpine_html(html_fragments)",
     "Find actual Alpine attributes in a batch of HTML fragments."),
    ("client_graph", "canonical_json_and_revision(value)",
     "Canonicalize one strict client-graph JSON value and hash those exact bytes."),
    ("i18n", "canonicalize_locale(value)",
     "Parse a strict Unicode BCP 47 locale identifier and apply CLDR aliases."),
    ("i18n", "locale_direction(value)",
     "Return the writing direction derived from a canonical locale's likely script."),
    ("safe_eval", "safe_eval(source)", "Transform a Python expression string to make it safe for evaluation."),
    ("template_formatter", "format_template(source, *, options=None)",
     "Format authored Velmo template text without app discovery or global state."),
    ("template_formatter", "python_expression_provider()",
     "Return the pinned identity of the built-in Python expression formatter."),
    ("template_formatter", "prepare_embedded_format(source)",
     "Prepare structural Velmo output and discover safe embedded provider regions."),
    ("template_formatter", "finish_embedded_format(plan, results)",
     "Validate provider replies and atomically compose the prepared plan."),
    ("template_parser", "parse_template(input, lang=None, user_rules=None, *, options=None)",
     "Parse a Velmo template string into a Template AST."),
    ("template_parser", "compile_template(template, lang=None)",
     "Compile a parsed Template AST into host-language source code."),
    ("template_parser", "analyze_browser_source(input, mode)",
     "Parse one Alpine expression/statement and return exact free identifier ranges."),
    ("template_parser", "analyze_component_scope_writes(input)",
     "Return direct synchronous `$component` scope writes and their source ranges."),
    ("template_parser", "analyze_component_source(input)",
     "Return detached source facts for runtime `$component` initializers."),
    ("template_parser", "analyze_component_members(input)",
     "Return proven context members and their exact authored UTF-8 byte ranges."),
]


@pytest.mark.parametrize("sub, signature, first", FUNCTIONS, ids=[f[1].split("(")[0] for f in FUNCTIONS])
def test_function_objects(sub, signature, first):
    module = getattr(rust, sub)
    name = signature.split("(")[0]
    if not hasattr(module, name):
        assert name not in module.__all__
        pytest.skip(f"{name} has not landed")
    fn = getattr(module, name)
    assert type(fn).__name__ == "builtin_function_or_method"
    assert fn.__name__ == name and fn.__self__ is module and fn.__module__ == sub
    assert fn.__text_signature__ == signature[len(name):]
    assert fn.__doc__ == first or fn.__doc__.startswith(first + "\n\n")


def test_registration_order_within_submodules():
    expected = {
        "ownership": ["Journal", "RecordTable", "UnsupportedRetirement"],
        "html_transform": ["transform_html", "mark_html", "scan_alpine_html"],
        "client_graph": ["canonical_json_and_revision"],
        "i18n": ["canonicalize_locale", "locale_direction", "TextCatalog", "CatalogCompiler", "CompiledCatalog",
                 "I18nCompileError"],
        "safe_eval": ["safe_eval"],
        "template_formatter": ["format_template", "python_expression_provider", "prepare_embedded_format",
                               "finish_embedded_format", "_EmbeddedFormatPlan", "TemplateFormatError"],
        "template_parser": ["parse_template", "compile_template", "analyze_browser_source",
                            "analyze_component_scope_writes", "analyze_component_source",
                            "analyze_component_members", "ParseDiagnostic", "Token", "Comment", "HtmlAttrKind",
                            "FillDataField", "FillDataPattern", "HtmlAttr", "HtmlStartTag", "HtmlEndTag", "Expr",
                            "Text", "ForeignSourcePart", "Node", "TemplateElement", "StaticNamedSlot", "Template",
                            "TagRules", "ForeignSpan", "ParseOptions", "HTML_VOID_ELEMENTS", "RESERVED_TAG_NAMES",
                            "VELMO_DIRECTIVE_NAMES", "STRUCTURAL_TAG_ATTRIBUTE_NAMES"],
    }
    for sub, names in expected.items():
        module = getattr(rust, sub)
        # Entries of subsystems that have not landed are absent, never placeholders.
        present = [n for n in names if hasattr(module, n)]
        assert module.__all__ == present
        assert set(vars(module)) - {"__name__", "__doc__", "__package__", "__loader__", "__spec__", "__all__"} \
            == set(present)
