"""finish_embedded_format: reply shapes, matching, provider-text checks, the
re-framing of provider output and the all-or-nothing composition."""
import pathlib
import sys

import pytest
from hypothesis import given, settings

from velmo_core._rust import template_formatter as tf

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "template_parser"))
import template_gen  # noqa: E402

prepare = tf.prepare_embedded_format
finish = tf.finish_embedded_format
TemplateFormatError = tf.TemplateFormatError

SRC = "<div>\n  <style>\n    a { color: red; }\n  </style>\n  <script>\n    go();\n  </script>\n</div>\n"


@pytest.fixture
def plan():
    p = prepare(SRC)
    assert [r[0] for r in p.requests] == ["style-body-0", "script-body-1"]
    return p


def unchanged(plan, region):
    return ("unchanged", plan.id, region, None, None, None)


def formatted(plan, region, text, provider=None):
    return ("formatted", plan.id, region, text, provider, None)


def refusal(call):
    with pytest.raises(TemplateFormatError) as info:
        call()
    e = info.value
    assert e.code == "velmo.format.provider-invalid" and e.diagnostic is None
    return e.message, e.range


def test_surface():
    assert finish.__text_signature__ == "(plan, results)"
    assert finish.__doc__ == "Validate provider replies and atomically compose the prepared plan."


@pytest.mark.parametrize(
    "make_args",
    [
        lambda p: ("not a plan", []),
        lambda p: (p, "abc"),
        lambda p: (p, 3),
        lambda p: (p, {"a": 1}),
        lambda p: (p, [("unchanged", p.id, "style-body-0", None, None)]),
        lambda p: (p, [["unchanged", p.id, "style-body-0", None, None, None]]),
        lambda p: (p, [("unchanged", p.id, 3, None, None, None)]),
        lambda p: (p, [("unchanged", p.id, "x", None, b"x", None)]),
        # a type error late in the sequence wins over a shape error early in it
        lambda p: (p, [("bogus", p.id, "x", None, None, None), ("unchanged", None, "x", None, None, None)]),
    ],
)
def test_type_errors(plan, make_args):
    with pytest.raises(TypeError):
        finish(*make_args(plan))


def test_plan_is_checked_before_results():
    with pytest.raises(TypeError, match="plan"):
        finish(None, "abc")


def test_iteration_errors_pass_through(plan):
    class Seq:
        def __len__(self):
            return 1

        def __getitem__(self, i):
            raise ValueError("boom")

    with pytest.raises(ValueError, match="boom"):
        finish(plan, Seq())


@pytest.mark.parametrize(
    "reply, message",
    [
        (("formatted", "p", "r", "t", None, "m"), "a formatted embedded result cannot carry an error message"),
        (("formatted", "p", "r", None, "prov", None), "a formatted embedded result requires text"),
        (("unchanged", "p", "r", None, "prov", None), "an unchanged embedded result cannot carry output fields"),
        (("unavailable", "p", "r", "t", None, "m"), "an unavailable embedded result cannot carry formatted output"),
        (("unavailable", "p", "r", None, None, None), "an unavailable embedded result requires a message"),
        (("error", "p", "r", None, "prov", "m"), "an error embedded result cannot carry formatted output"),
        (("error", "p", "r", None, None, None), "an error embedded result requires a message"),
        (("Unchanged", "p", "r", None, None, None), "unknown embedded result status Unchanged"),
    ],
)
def test_shape_refusals_come_before_the_count(plan, reply, message):
    assert refusal(lambda: finish(plan, [reply])) == (message, None)


def test_count_then_plan_then_region(plan):
    other = prepare("<script>a();</script><style>b {}</style>")
    assert refusal(lambda: finish(plan, [unchanged(plan, "nope")])) == (
        "embedded result count 1 does not match request count 2", None)
    assert refusal(lambda: finish(plan, [unchanged(other, "style-body-0"), unchanged(plan, "nope")])) == (
        "embedded result belongs to a different plan", None)
    assert refusal(lambda: finish(plan, [unchanged(plan, "nope"), unchanged(other, "x")])) == (
        "unknown embedded region ID nope", None)
    assert refusal(lambda: finish(plan, [unchanged(plan, "style-body-0")] * 2)) == (
        "duplicate embedded result for style-body-0", None)


def test_all_unchanged_gives_the_formatted_source(plan):
    text, notices, providers = finish(plan, (unchanged(plan, "script-body-1"), unchanged(plan, "style-body-0")))
    assert (text, notices, providers) == (plan.formatted_source, [], [])
    # finishing again gives the same answer: the plan is not consumed
    assert finish(plan, [unchanged(plan, "style-body-0"), unchanged(plan, "script-body-1")])[0] == text


def test_template_without_bodies():
    p = prepare("<p>a</p>")
    assert (p.requests, p.notices) == ([], [])
    assert finish(p, []) == (p.formatted_source, [], [])


def test_formatted_replies_are_reframed_and_providers_sorted(plan):
    text, notices, providers = finish(plan, [
        formatted(plan, "style-body-0", "a {\n  color: red;\n}\n", "z-css"),
        formatted(plan, "script-body-1", "go();\n\n  more();\n", "a-js"),
    ])
    assert text == ("<div>\n  <style>\n    a {\n      color: red;\n    }\n  </style>\n"
                    "  <script>\n    go();\n    \n      more();\n  </script>\n</div>\n")
    assert tf.format_template(text) == text
    assert (notices, providers) == ([], ["a-js", "z-css"])


def test_same_provider_listed_once(plan):
    replies = [formatted(plan, "style-body-0", "a { color: red; }", "p"), formatted(plan, "script-body-1", "go();", "p")]
    assert finish(plan, replies)[2] == ["p"]


def test_unavailable_becomes_a_notice_after_the_plans_own():
    p = prepare("<div>\n  <script>{{ x }}</script>\n  <style>\n    a {}\n  </style>\n</div>\n")
    assert len(p.notices) == 1
    text, notices, providers = finish(p, [("unavailable", p.id, "style-body-1", None, None, "no css here")])
    assert text == p.formatted_source
    assert notices == p.notices + [("velmo.format.provider-unavailable", "no css here", "style-body-1", "css")]
    assert providers == []


def test_error_reply_fails_the_whole_call(plan):
    [_, (start, end)] = [None, plan.requests[1][5]]
    replies = [formatted(plan, "style-body-0", "a {}"), ("error", plan.id, "script-body-1", None, None, "crashed")]
    assert refusal(lambda: finish(plan, replies)) == ("provider failed for script-body-1: crashed", (start, end))


@pytest.mark.parametrize(
    "region, text, message",
    [
        ("script-body-1", "x = '</SCRIPT>';", "provider output for script-body-1 contains forbidden delimiter </script"),
        ("style-body-0", "a { b: '</Style' }", "provider output for style-body-0 contains forbidden delimiter </style"),
        ("script-body-1", "x('{{');", "provider output for script-body-1 contains forbidden Velmo delimiter {{"),
        ("script-body-1", "x('{#'); y('{{')", "provider output for script-body-1 contains forbidden Velmo delimiter {{"),
        ("script-body-1", "x('{#');", "provider output for script-body-1 contains forbidden Velmo delimiter {#"),
        ("script-body-1", "x = `a\nb{#`;", "provider output for script-body-1 contains forbidden Velmo delimiter {#"),
        ("script-body-1", "x = `a\nb`;", "provider output for script-body-1 contains language bytes that cannot be reframed safely"),
        ("script-body-1", "\n  #!node\n", "provider output for script-body-1 contains language bytes that cannot be reframed safely"),
        ("style-body-0", "@charset 'x';", "provider output for style-body-0 contains language bytes that cannot be reframed safely"),
    ],
)
def test_provider_text_checks_in_order(plan, region, text, message):
    ranges = {r[0]: r[5] for r in plan.requests}
    replies = [formatted(plan, region, text)] + [unchanged(plan, r) for r in ranges if r != region]
    assert refusal(lambda: finish(plan, replies)) == (message, ranges[region])


def test_closing_tag_of_the_other_element_is_allowed(plan):
    replies = [formatted(plan, "style-body-0", "a { b: '</script>' }"), unchanged(plan, "script-body-1")]
    assert "</script>' }" in finish(plan, replies)[0]


def test_blank_reply_empties_the_body():
    p = prepare("<div>\n  <script>\n    go();\n  </script>\n</div>\n")
    text, _, _ = finish(p, [formatted(p, "script-body-0", " \n\t\n")])
    assert text == "<div>\n  <script></script>\n</div>\n"


def test_layout_change_is_refused():
    # emptied, the body no longer holds the end tag off a start tag that then exceeds the width
    p = prepare('<div>\n  <script data-a="' + "a" * 75 + '">\n    go();\n  </script>\n</div>\n')
    assert refusal(lambda: finish(p, [formatted(p, "script-body-0", "  ")])) == (
        "composed embedded output changed the stable outer Velmo layout", None)


def test_crlf_templates_reframe_with_crlf():
    p = prepare("<div>\r\n  <script>\r\n    a();\r\n  </script>\r\n</div>\r\n")
    [request] = p.requests
    assert request[7] == "\r\n" and request[4] == "a();"
    text, _, _ = finish(p, [formatted(p, "script-body-0", "a();\nb();\n")])
    assert text == "<div>\r\n  <script>\r\n    a();\r\n    b();\r\n  </script>\r\n</div>\r\n"


@settings(max_examples=40, deadline=None)
@given(template_gen.templates())
def test_own_text_replies_compose_or_are_refused(src):
    try:
        p = prepare(src)
    except TemplateFormatError:
        return
    replies = [formatted(p, r[0], r[4]) for r in p.requests]
    try:
        text, _, _ = finish(p, replies)
    except TemplateFormatError as e:
        assert e.code == "velmo.format.provider-invalid"
        return
    assert tf.format_template(text) == text
