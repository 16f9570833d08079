"""The message methods of CompiledCatalog as Python sees them: text
signatures, argument binding and conversion in parameter order, and their
refusals raised as I18nCompileError."""
import json

import pytest

from velmo_core._rust import i18n

METHODS = ["format", "_resolve", "resolve_json"]


@pytest.fixture(scope="module")
def catalog():
    request = {"schema_version": 1, "active_locales": ["en"], "packages": [["app", "en"]],
               "catalogs": [["app/en.ftl", "app", "base", 0, "en", "hello = Hi\n"]]}
    return i18n.CatalogCompiler().compile(json.dumps(request))


@pytest.mark.parametrize("name", METHODS)
def test_signatures(name):
    method = getattr(i18n.CompiledCatalog, name)
    assert method.__text_signature__ == '($self, locale, message_id, args_json="{}", attribute=None)'
    assert method.__doc__ is None


def test_rich_signature():
    method = i18n.CompiledCatalog.resolve_rich_json
    assert method.__text_signature__ == "($self, locale, message_id, args_json, slot_names_json, attribute=None)"


@pytest.mark.parametrize("name", METHODS)
@pytest.mark.parametrize("call,message", [
    (lambda m: m(1, "x"), "argument 'locale': 'int' object cannot be cast as 'str'"),
    (lambda m: m("en", None), "argument 'message_id': 'NoneType' object cannot be cast as 'str'"),
    (lambda m: m("en", "x", None), "argument 'args_json': 'NoneType' object cannot be cast as 'str'"),
    (lambda m: m("en", "x", "{}", 5), "argument 'attribute': 'int' object cannot be cast as 'str'"),
    (lambda m: m(b"en", 5), "argument 'locale': 'bytes' object cannot be cast as 'str'"),
    (lambda m: m("en"), None),
    (lambda m: m("en", "x", "{}", None, 1), None),
    (lambda m: m(locale="en", message_id="x", other=1), None),
])
def test_argument_errors(catalog, name, call, message):
    with pytest.raises(TypeError) as info:
        call(getattr(catalog, name))
    if message:
        assert str(info.value) == message


@pytest.mark.parametrize("name", METHODS)
def test_missing_output_is_an_i18n_error(catalog, name):
    method = getattr(catalog, name)
    for call in (lambda: method("en", "nope"), lambda: method(locale="en", message_id="hello", args_json="[",
                                                               attribute="title")):
        with pytest.raises(i18n.I18nCompileError) as info:
            call()
        e = info.value
        assert e.code == "I18N_OUTPUT_MISSING"
        assert str(e) in ("no compiled output nope for en", "no compiled output hello.title for en")
        record = json.loads(e.diagnostic_json)
        assert record == {"code": "I18N_OUTPUT_MISSING", "message": str(e), "path": None, "start": None,
                          "end": None, "line": None, "column": None, "message_id": None, "related": []}


def test_rich_argument_errors(catalog):
    with pytest.raises(TypeError, match="argument 'slot_names_json'"):
        catalog.resolve_rich_json("en", "x", "{}", None)
    with pytest.raises(TypeError):
        catalog.resolve_rich_json("en", "x", "{}")
    with pytest.raises(i18n.I18nCompileError, match="no compiled output x.a for en"):
        catalog.resolve_rich_json("en", "x", "{}", "[]", attribute="a")


@pytest.fixture(scope="module")
def echo_catalog():
    source = "# @param {str} $v - any text\necho = { $v }\nplain = caf\u00e9 \u20ac \U0001F600\n"
    request = {"schema_version": 1, "active_locales": ["en"], "packages": [["app", "en"]],
               "catalogs": [["app/en.ftl", "app", "base", 0, "en", source]]}
    return i18n.CatalogCompiler().compile(json.dumps(request))


# Results of every character width, around the length where the str is no
# longer built from wide characters, and with NUL: the text is exact.
@pytest.mark.parametrize("value", [
    "", "ascii", "caf\u00e9", "\u00ff\u0100", "\u20ac" * 3, "\U0001F600", "a\x00b\u00e9",
    "\u00e9" * 1017, "\u00e9" * 1018, "\U0001F600" * 2000, "x" * 5000 + "\u0416",
])
def test_format_text_of_every_width(echo_catalog, value):
    args = json.dumps({"v": {"type": "str", "value": value}})
    expected = "\u2068" + value + "\u2069"
    assert echo_catalog.format("en", "echo", args) == expected
    assert echo_catalog._resolve("en", "echo", args)[0] == expected
    assert echo_catalog.format("en", "plain") == "caf\u00e9 \u20ac \U0001F600"
