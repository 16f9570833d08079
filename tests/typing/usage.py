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


def template_records() -> None:
    token = tp.Token("x", 0, 1, (1, 1))
    comment = tp.Comment(token, token)
    field = tp.FillDataField(token, token)
    pattern = tp.FillDataPattern(token, None, [field], token)
    part = tp.ForeignSourcePart(token, "jinja", 1, True)
    attr = tp.HtmlAttr(token, token, token, token, '"', tp.HtmlAttrKind.Static, [comment], [token], pattern, [part])
    assert_type(int(tp.HtmlAttrKind.Expression), int)
    kinds = [tp.HtmlAttrKind.Template, tp.HtmlAttrKind.Meta]
    start = tp.HtmlStartTag(token, token, [attr], True, [comment], [part])
    closed = tp.Node.SelfClosing(start, [token], [token], [comment], False)
    assert_type(closed.name, str)
    slot = tp.StaticNamedSlot(token, True)
    expr = tp.Expr(token, token, [token], [comment])
    elements: list[tp.TemplateElement] = [
        tp.TemplateElement.Node(closed), tp.TemplateElement.Expr(expr),
        tp.TemplateElement.Text(tp.Text(token)), tp.TemplateElement.Foreign(part),
    ]
    template = tp.Template(elements, [comment], [token], [slot])
    for element in template.elements:
        assert len(element) == 1 and type(element[0]) is type(element._0)
    assert len(kinds) == 2 and template.slots[0].required is True
    assert "br" in tp.HTML_VOID_ELEMENTS and "vl-if" in tp.VELMO_DIRECTIVE_NAMES
    ok, free, bindings, writes = tp.analyze_component_source("$component({ a: 1 })")
    assert_type(bindings, list[tuple[str, str, int, int, list[tuple[int, int]]]])
    diagnostic = tp.ParseDiagnostic._from_fields("c", "m", 0, 1, 1, 1, 1, 2)
    assert velmo_core._parse_diagnostic("c", "m", None, None, None, None, None, None).code == diagnostic.code
    assert_type(diagnostic.end_column, int | None)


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
    text, selected_locale, used_fallback = catalog._resolve("fr", "hello", json.dumps({"name": ["str", "Ada"]}))
    assert_type(text, str)
    assert_type(selected_locale, str)
    assert_type(used_fallback, bool)
    assert (selected_locale, used_fallback) == ("fr", False)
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


EN = """\
# @param {str} $name - who
hello = Hello, { $name }!
# @param {Slot} $link - a link
# @param {str} $name - who
notice = { $name }, open { $link }.
"""
FORMATS = {
    "number": {"plain": {}},
    "percent": {"pct": {"input": {"affix": "omit"}}},
    "currency": {"money": {}},
    "date": {"short": {"length": "short", "input": {"mode": "strict_text"}},
             "parts": {"length": "medium", "input": {"mode": "segments", "two_digit_year_start": 1950}}},
    "time": {"short": {"length": "short", "input": {"mode": "strict_text"}},
             "parts": {"length": "short", "input": {"mode": "segments"}}},
    "datetime": {"long": {"length": "long", "time_zone_name": "short", "input": {"mode": "strict_text"}},
                 "parts": {"length": "short", "time_zone_name": "none",
                           "input": {"mode": "segments", "two_digit_year_start": 1950}}},
    "relative_time": {"days": {"unit": "day"}},
    "list": {"and": {"kind": "and", "length": "wide"}},
    "unit": {"short": {"width": "short"}},
}


def catalog_methods() -> None:
    request = {"schema_version": 1, "active_locales": ["en"], "packages": [["app", "en", []]],
               "catalogs": [["app/en.ftl", "app", "base", 0, "en", EN]], "formats": FORMATS}
    compiler = i18n.CatalogCompiler()
    catalog = compiler.compile(json.dumps(request))
    assert_type(catalog.schema_version, int)
    assert_type(catalog.formats_revision, str)
    assert json.loads(catalog.artifact_json())["schema_version"] == 1
    rich = catalog.resolve_rich_json("en", "notice", json.dumps({"name": ["str", "Ann"]}), '["link"]')
    assert json.loads(rich)["segments"][1] == {"type": "slot", "name": "link"}
    assert "hello" in catalog.browser_artifact_json("en", '{"messages": ["hello"]}')
    assert catalog.format_number("en", "plain", "1234.5") == "1,234.5"
    assert catalog.format_percent("en", "pct", "0.25") == "25%"
    assert catalog.format_currency("en", "money", "2", "EUR").endswith("2.00")
    assert catalog.format_unit("en", "short", "3", "kilometer") == "3 km"
    assert catalog.format_list("en", "and", ["a", "b"]) == "a and b"
    assert catalog.format_relative_time("en", "days", "1", "day") == "in 1 day"
    assert catalog.format_date("en", "short", 2024, 2, 29) == "2/29/24"
    assert catalog.format_time("en", "short", 14, 5, 0, 0).startswith("2:05")
    assert catalog.format_datetime("en", "long", 2024, 2, 29, 14, 5, 0, 0, "UTC", 0, 1709215500).startswith("February")
    for parsed in [catalog.parse_number_json("en", "plain", "1,234.5"), catalog.parse_percent_json("en", "pct", "25"),
                   catalog.parse_date_json("en", "short", "2/29/2024"), catalog.parse_time_json("en", "short", "2:05 PM"),
                   catalog.parse_datetime_json("en", "long", "x"),
                   catalog.parse_date_segments_json("en", "parts", "24", "2", "29"),
                   catalog.parse_time_segments_json("en", "parts", "2", "05", None, "PM"),
                   catalog.parse_datetime_segments_json("en", "parts", "24", "2", "29", "14", "05", "00", None)]:
        assert json.loads(parsed)["state"] in ("valid", "incomplete", "invalid")
    assert json.loads(catalog.browser_parser_artifact_json("en"))["number"]["plain"]["decimal"] == "."
    assert json.loads(compiler.analyze_source("app/en.ftl", EN))
    unit = compiler.compile_link_unit(json.dumps(request))
    assert json.loads(unit)["schema_version"] == 1
    assert_type(compiler.clear(), None)
    texts = i18n.TextCatalog("en", "save = Save\n", "app/buttons.ftl")
    assert texts.format("save") == "Save" and texts.origin == "app/buttons.ftl"
    try:
        template_formatter.format_template("<div>")
    except TemplateFormatError as error:
        assert error.message and error.diagnostic is not None and error.diagnostic.code == "velmo.parse.syntax"


def row_of(*fields: object) -> tuple[object, ...]:
    return fields


def ownership_rows() -> None:
    journal = ownership.Journal(tuple, tuple, "active", "enqueued", "rendered")
    journal.set_tuple_constructor(lambda factory, fields: fields)
    row = journal.capture(("inv-1", 1, "rel-1") + (None,) * 9, 10)
    assert journal.bind(row, "Card", "r-1", 11, False) == "rel-1"
    journal.settle(row, 12, "done")
    assert len(journal) == 1 and journal.queue(row)[0] == "inv-1" and journal.invocation(row)[0] == "inv-1"
    journal.set_invocation(row, journal.invocations()[0])
    journal.set_queue(row, journal.queues()[0])
    assert journal.retire_many([row], 12, "retired", "queue-retired", "queue-failed") == 13
    table = ownership.RecordTable(row_of, 2)
    table.set_tuple_constructor(None)
    table.append_values(("c1", "root"))
    table.patch(0, [(1, "top")])
    assert table[0] == ("c1", "top") and list(iter(table)) == [("c1", "top")]
    fills = ownership.RecordTable(row_of, 13)
    fills.append(tuple(f"fill{k}" for k in range(12)) + ("on",))
    regions = ownership.RecordTable(row_of, 11)
    assert regions.begin_slot_region(fills, 0, None, ("a", "b", "c", "d"), None, "on", "cap") == 0
    tables = (ownership.RecordTable(row_of, 8), ownership.RecordTable(row_of, 5), ownership.RecordTable(row_of, 13),
              ownership.RecordTable(row_of, 11))
    done = ownership.Journal(row_of, row_of, "active", "e", "r")
    done.capture((1, 0, "x") + (None,) * 9, 0)
    retired, rows, more = done.retire_output(tables, ("x", 5, set(), set(), set()), 0, ("a", "r", "qr", "qf", "rr"))
    assert_type(rows, list[tuple[str, str, int]])
    assert_type(more, bool)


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
    template_records()
    formatting()
    catalogs()
    catalog_methods()
    ownership_rows()
    the_rest()


if __name__ == "__main__":
    main()
