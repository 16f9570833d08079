"""prepare_embedded_format: the plan object, its requests and notices as
Python values, and its agreement with format_template."""
import hashlib
import pathlib
import sys

import pytest
from hypothesis import given, settings

from velmo_core._rust import template_formatter as tf

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "template_parser"))
import template_gen  # noqa: E402

prepare = tf.prepare_embedded_format
Plan = tf._EmbeddedFormatPlan
TemplateFormatError = tf.TemplateFormatError


def _plan_id(text):
    return "sha256:" + hashlib.sha256(b"velmo-embedded-format-plan-v1\x00" + text.encode()).hexdigest()


def _byte_range(text, piece, start_at=0):
    data = text.encode()
    start = data.index(piece.encode(), start_at)
    return (start, start + len(piece.encode()))


def test_binding_and_class_surface():
    assert prepare.__text_signature__ == "(source)"
    assert prepare.__doc__ == "Prepare structural Velmo output and discover safe embedded provider regions."
    assert Plan.__doc__ == "Opaque source-bound handle used to finish an embedded-formatting pass."
    with pytest.raises(TypeError):
        Plan()
    plan = prepare(source="")
    for name in ("id", "formatted_source", "requests", "notices"):
        with pytest.raises(AttributeError):
            setattr(plan, name, None)


@pytest.mark.parametrize("args, kwargs", [((), {}), ((1,), {}), ((b"x",), {}), (("a", "b"), {}), ((), {"text": "a"})])
def test_bad_arguments(args, kwargs):
    with pytest.raises(TypeError):
        prepare(*args, **kwargs)


def test_plan_of_script_and_style_bodies():
    src = "<div><style>a{color:red}</style><script>\n      go();\n        more();\n</script></div>\n"
    plan = prepare(src)
    out = plan.formatted_source
    assert out == tf.format_template(src)
    assert plan.id == _plan_id(out) and len(plan.id) == 71
    style_range = _byte_range(out, "a{color:red}")
    script_body = "\n      go();\n        more();\n"
    assert plan.requests == [
        ("style-body-0", "css", "style-body", "a{color:red}", "a{color:red}", style_range, 4, "\n"),
        ("script-body-1", "javascript", "script-body", script_body, "go();\n  more();", _byte_range(out, script_body), 4,
         "\n"),
    ]
    assert plan.notices == []


def test_ranges_are_utf8_offsets_into_the_formatted_text():
    src = "<p>\u00e9\U0001f600</p><script>x('\u20ac');</script>"
    plan = prepare(src)
    [request] = plan.requests
    start, end = request[5]
    assert plan.formatted_source.encode()[start:end].decode() == request[3] == "x('\u20ac');"


@pytest.mark.parametrize("newline", ["\n", "\r\n", "\r"])
def test_newline_style_of_the_formatted_text(newline):
    src = f"<div>{newline}<script>{newline}  a();{newline}  b();{newline}</script>{newline}</div>{newline}"
    [request] = prepare(src).requests
    assert request[7] == newline
    assert request[4] == "a();\nb();"


def test_identifiers_count_blank_and_refused_bodies():
    src = (
        "<div><script>  \n </script><script>{{ x }}</script><style>\n  b {}\n</style>"
        "<script type='text/x-other'>a</script><script>ok();</script></div>"
    )
    plan = prepare(src)
    assert [r[0] for r in plan.requests] == ["style-body-2", "script-body-4"]
    assert plan.notices == [
        (
            "velmo.format.embedded-interpolation-unsupported",
            "embedded body contains Velmo interpolation or comment syntax without a context-safe placeholder adapter",
            "script-body-1",
            "javascript",
        ),
        (
            "velmo.format.embedded-language-unsupported",
            "embedded body has an alternate or dynamic language",
            "script-body-3",
            None,
        ),
    ]


@pytest.mark.parametrize(
    "body, kind, message",
    [
        ("x = `a\nb`;", "script", "embedded body contains a multiline whitespace-sensitive token that cannot be reindented safely"),
        ("x = a / b + 'px';", "script", "embedded body contains a multiline whitespace-sensitive token that cannot be reindented safely"),
        ("a { content: 'x'; }\\\nb {}", "style", "embedded body contains a multiline whitespace-sensitive token that cannot be reindented safely"),
        ("\n    #!/usr/bin/env node\n    go();\n", "script", "embedded body starts with a position-sensitive language sentinel that cannot be reframed safely"),
        ("@CHARSET \"utf-8\";", "style", "embedded body starts with a position-sensitive language sentinel that cannot be reframed safely"),
        ("\ufeffa {}", "style", "embedded body starts with a position-sensitive language sentinel that cannot be reframed safely"),
    ],
)
def test_body_analysis_notices(body, kind, message):
    plan = prepare(f"<{kind}>{body}</{kind}>")
    assert plan.requests == []
    [(code, text, region, _)] = plan.notices
    assert (code, text, region) == ("velmo.format.embedded-language-unsupported", message, f"{kind}-body-0")


def test_suppressed_body_wins_over_every_other_reason():
    src = "{# fmt: off #}\n<script type='text/x-other'>{{ x }}</script>\n{# fmt: on #}\n<script>a();</script>\n"
    plan = prepare(src)
    assert plan.notices == [
        ("velmo.format.embedded-suppressed", "embedded body is protected by a formatter directive", "script-body-0", None)
    ]
    assert [r[0] for r in plan.requests] == ["script-body-1"]


def test_getters_build_fresh_values():
    plan = prepare("<script>a();</script>")
    first = plan.requests
    assert first == plan.requests and first is not plan.requests
    first.clear()
    assert len(plan.requests) == 1


def test_refusals_are_those_of_the_formatter():
    with pytest.raises(TemplateFormatError) as info:
        prepare("<div>")
    assert info.value.code == "velmo.format.syntax"


def test_equal_outputs_give_equal_identifiers():
    assert prepare("<div><p>a</p></div>").id == prepare("<div>\n<p>a</p></div>").id


@settings(max_examples=60, deadline=None)
@given(template_gen.templates())
def test_formatted_source_is_format_template(src):
    try:
        expected = tf.format_template(src)
    except TemplateFormatError as e:
        with pytest.raises(TemplateFormatError) as info:
            prepare(src)
        assert info.value.code == e.code
        return
    plan = prepare(src)
    assert plan.formatted_source == expected
    data = expected.encode()
    for request in plan.requests:
        start, end = request[5]
        assert data[start:end].decode() == request[3]
