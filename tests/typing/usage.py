"""Typed use of every submodule, as a framework would write it.

`mypy --strict` checks this file against the shipped stubs (assert_type pins
that results are precise types, not Any); the test suite also runs it, so
each call here is one the module accepts.
"""
import json
import pickle
from typing import assert_type

import velmo_core
from velmo_core import InternalFault
from velmo_core._rust import client_graph, html_transform, i18n, ownership, safe_eval, template_formatter
from velmo_core._rust import template_parser as tp
from velmo_core.i18n import I18nCompileError
from velmo_core.template_formatter import TemplateFormatError


def templates() -> None:
    template = tp.parse_template('<ul><li vl-for="item in items">{{ item.name }}</li></ul>')
    assert_type(template, tp.Template)
    assert_type(tp.compile_template(template), str)
    names = [t.content for t in template.used_variables]
    assert names == ["items"]
    for element in template.elements:
        match element:
            case tp.TemplateElement.Node(node):
                assert_type(node, tp.Node)
                assert_type(node.name, str)
                if isinstance(node, tp.Node.WithBody):
                    assert_type(node.body, tp.Template)
                    assert_type(node.end_tag.name.content, str)
            case tp.TemplateElement.Expr(expr):
                assert_type(expr.value.line_col, tuple[int, int])
            case tp.TemplateElement.Text(text):
                assert_type(text.token.start_index, int)
            case tp.TemplateElement.Foreign(part):
                assert_type(part.provider, str)
    token = tp.Token("p", 1, 2, (1, 2))
    tag = tp.HtmlStartTag(tp.Token("<p>", 0, 3, (1, 1)), token, [], False, [])
    node = tp.Node.WithBody(tag, tp.HtmlEndTag(tp.Token("</p>", 3, 7, (1, 4)), token, []),
                            tp.Template([], None, [], None), [], [], [], False)
    element = tp.TemplateElement.Node(node)
    assert_type(element._0, tp.Node)
    rules = {"my-tag": tp.TagRules(allowed_attrs=[["id"]], required_slots=["default"])}
    tp.parse_template('<my-tag id="a">x</my-tag>', user_rules=rules)
    options = tp.ParseOptions(foreign_spans=[tp.ForeignSpan(5, 12, "jinja")])
    tp.parse_template("<div>{% x %}</div>", options=options)
    try:
        tp.parse_template("<div>{{ 1 + }}</div>")
    except SyntaxError as error:
        diagnostic: tp.ParseDiagnostic = getattr(error, "diagnostic")
        assert_type(diagnostic.start_index, int | None)
        back = pickle.loads(pickle.dumps(diagnostic))
        assert isinstance(back, tp.ParseDiagnostic) and back.code == diagnostic.code
    ok, identifiers = tp.analyze_browser_source("count + item.price", "expression")
    assert_type(ok, bool)
    assert [name for name, _, _ in identifiers] == ["count", "item"]
    assert_type(tp.analyze_component_members("$component({})")[1], list[tuple[str, str, int, int, int, int]])
    assert_type(tp.analyze_component_scope_writes("$component({})"), list[tuple[str, int, int, int, int]])
    assert "vl-if" in tp.RESERVED_TAG_NAMES and "cond" in tp.STRUCTURAL_TAG_ATTRIBUTE_NAMES["vl-if"]


def formatting() -> None:
    assert_type(template_formatter.format_template("<div><p>x</p></div>"), str)
    assert_type(template_formatter.python_expression_provider(), str)
    plan = template_formatter.prepare_embedded_format("<div>{{ a+b }}</div><script>let x=1</script>")
    replies = [("unchanged", plan.id, request[0], None, None, None) for request in plan.requests]
    text, notices, providers = template_formatter.finish_embedded_format(plan, replies)
    assert_type(text, str)
    assert_type(providers, list[str])
    try:
        template_formatter.format_template("<div>")
    except TemplateFormatError as error:
        assert_type(error.range, tuple[int, int] | None)
        assert error.code == "velmo.format.syntax"


def catalogs() -> None:
    request = {
        "schema_version": 1,
        "active_locales": ["en", "fr"],
        "packages": [["app", "en", []]],
        "catalogs": [["app/en.ftl", "app", "base", 0, "en", "hello = Hello, { $name }!\n"],
                     ["app/fr.ftl", "app", "base", 0, "fr", "hello = Bonjour, { $name } !\n"]],
    }
    catalog = i18n.CatalogCompiler().compile(json.dumps(request))
    assert_type(catalog, i18n.CompiledCatalog)
    assert_type(catalog.revision, str)
    assert catalog.format("fr", "hello", json.dumps({"name": {"type": "str", "value": "Ada"}})).startswith("Bonjour")
    assert_type(catalog.resolve_json("en", "hello", json.dumps({"name": {"type": "str", "value": "Ada"}})), str)
    try:
        i18n.CatalogCompiler().compile("{")
    except I18nCompileError as error:
        assert_type(error.code, str)
        assert json.loads(error.diagnostic_json)["code"] == error.code
    assert_type(i18n.canonicalize_locale("en-us"), str)
    direction = i18n.locale_direction("ar")
    assert direction == "rtl"
    text_catalog = i18n.TextCatalog("en", "a = A\n", "inline")
    assert_type(text_catalog.entries(), list[tuple[str, bool, list[str]]])


def the_rest() -> None:
    assert_type(safe_eval.safe_eval("user.name"), str)
    html, captured = html_transform.transform_html("<div><p>x</p></div>", ["data-root"], ["data-all"])
    assert_type(captured, dict[str, list[str]])
    segments, placeholders = html_transform.mark_html("<div></div>", ["data-c"], "vl-render-id")
    assert_type(segments, list[str])
    assert_type(html_transform.scan_alpine_html(["<p x-data></p>"]), list[bool])
    canonical, revision = client_graph.canonical_json_and_revision({"b": [1, None], "a": "x"})
    assert canonical == '{"a":"x","b":[1,null]}' and len(revision) == 64
    table = ownership.RecordTable(lambda *fields: fields, 2)
    table.append(("c1", "root"))
    assert_type(len(table), int)
    journal = ownership.Journal(tuple, tuple, "active", "enqueued", "rendered")
    assert_type(journal.capture(tuple(range(12)), 0), int)
    assert_type(velmo_core.__version__, str)
    assert issubclass(InternalFault, BaseException) and not issubclass(InternalFault, Exception)
    assert issubclass(ownership.UnsupportedRetirement, Exception)


def main() -> None:
    templates()
    formatting()
    catalogs()
    the_rest()


if __name__ == "__main__":
    main()
