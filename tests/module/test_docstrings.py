"""Every public function, class, method and attribute of the module says what
it does, except the few whose surface is fixed as bare: the exception types,
the variant classes with their fields, `Journal`, `RecordTable`, the
attributes of the parser's span records, and the catalog methods and getters
whose surface is their text signature alone."""
import inspect
import types

import pytest

import velmo_core._rust as rust

tp = rust.template_parser

BARE = {
    "ownership.Journal", "ownership.RecordTable", "ownership.UnsupportedRetirement",
    "i18n.I18nCompileError", "template_formatter.TemplateFormatError",
    *(f"template_parser.TemplateElement.{v}" for v in ("Node", "Expr", "Text", "Foreign")),
    *(f"template_parser.Node.{v}" for v in ("WithBody", "SelfClosing")),
    *(f"template_parser.Node.WithBody.{f}" for f in ("start_tag", "end_tag", "body", "used_variables",
                                                     "introduced_variables", "comments", "contains_fills")),
    *(f"template_parser.Node.SelfClosing.{f}" for f in ("start_tag", "used_variables", "introduced_variables",
                                                        "comments", "contains_fills")),
    *(f"template_parser.ForeignSourcePart.{f}" for f in ("token", "provider", "ordinal", "may_control_body")),
    *(f"template_parser.ForeignSpan.{f}" for f in ("start_byte", "end_byte", "provider", "ordinal",
                                                   "may_control_body")),
    "template_parser.ParseOptions.foreign_spans",
    # documented by their text signature alone
    *(f"i18n.CatalogCompiler.{m}" for m in ("compile", "compile_link_unit", "analyze_source", "clear")),
    *(f"i18n.CompiledCatalog.{m}" for m in ("format", "resolve_json", "resolve_rich_json", "browser_artifact_json",
                                            "schema_version", "revision", "formats_revision")),
    *(f"i18n.TextCatalog.{m}" for m in ("format", "entries", "origin")),
}


def members():
    """(dotted name, object) for every public member, classes entered once."""
    out = []

    def visit_class(name, cls):
        out.append((name, cls))
        for key, value in vars(cls).items():
            if key.startswith("_") or key == "__match_args__":
                continue
            if isinstance(value, type) and issubclass(value, cls):  # a variant class
                visit_class(f"{name}.{key}", value)
            elif not isinstance(value, cls):  # enumeration members are instances, documented by their class
                out.append((f"{name}.{key}", value))

    for sub in rust.__all__:
        module = getattr(rust, sub)
        for key in module.__all__:
            value = getattr(module, key)
            if key.startswith("_") or isinstance(value, (frozenset, types.MappingProxyType)):
                continue
            if isinstance(value, type):
                visit_class(f"{sub}.{key}", value)
            else:
                out.append((f"{sub}.{key}", value))
    return out


def docstring(obj):
    doc = obj.__doc__
    return doc.strip() if isinstance(doc, str) else ""


def test_every_public_member_has_a_docstring():
    missing = [name for name, obj in members() if name not in BARE and not docstring(obj)]
    assert missing == []


def test_the_bare_members_stay_bare():
    # A name in BARE that gains a docstring, or is gone, makes the table stale.
    found = dict(members())
    assert sorted(name for name in BARE if name not in found or docstring(found[name])) == []


def test_the_walk_reaches_every_kind_of_member():
    names = dict(members())
    for name in ["i18n.CompiledCatalog.format_date", "i18n.CompiledCatalog.revision", "ownership.Journal.capture",
                 "template_parser.Node.WithBody.body", "template_parser.parse_template", "i18n.TextCatalog.origin"]:
        assert name in names


@pytest.mark.parametrize("name", [n for n, o in members() if callable(o) and not isinstance(o, type)
                                  and n not in BARE])
def test_callables_keep_their_text_signature_and_open_with_a_summary(name):
    obj = dict(members())[name]
    assert obj.__text_signature__ is not None
    summary = docstring(obj).split("\n\n")[0]
    assert summary[:1].isupper() and summary.endswith(".")


def test_compiled_catalog_docstring():
    assert rust.i18n.CompiledCatalog.__doc__ == "Immutable checked project catalog and runtime."


def test_package_modules_say_what_they_are():
    import velmo_core.i18n, velmo_core.template_formatter, velmo_core._ownership  # noqa: E401
    for module in (velmo_core, velmo_core.i18n, velmo_core.template_formatter, velmo_core._ownership):
        assert docstring(module)
    assert inspect.getdoc(velmo_core.InternalFault)
