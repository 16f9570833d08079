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


def test_reserved_vs_directive_names():
    only_reserved = tp.RESERVED_TAG_NAMES - tp.VELMO_DIRECTIVE_NAMES
    only_directive = tp.VELMO_DIRECTIVE_NAMES - tp.RESERVED_TAG_NAMES
    assert only_reserved == {"vl-raw", "vl-fill", "vl-slot"}
    assert only_directive == {"vl-bind", "#vl-key", "#vl-ignore", "$vl-props", "vl-$vl-props"}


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
