"""scan_alpine_html: directive attributes in real start tags only."""
import pytest

import velmo_core._rust as rust

scan = rust.html_transform.scan_alpine_html


@pytest.mark.parametrize(
    "fragment, found",
    [
        ("", False),
        ('<div x-data="{}">', True),
        ('<button :class="c">', True),
        ('<div X-SHOW="a">', True),
        ('<a @click="go()">', True),
        ('<a href="/" x-on:click.prevent="f">', True),
        ("<input x-model=v>", True),
        ('<p a="1" b=2 :c>', True),
        ('<div data-x-y="1">', False),
        ("<div x>", False),
        ("<div xdata>", False),
        ("<div x_data>", False),
        ("plain text mentioning x-data and :class", False),
        ("<!-- <div x-data> -->", False),
        ('<script>el.setAttribute("x-data", 1)</script>', False),
        ('<textarea><b :a="1"></textarea>', False),
        ("<style>a[x-cloak] { }</style>", False),
        ("<title><b @x></title>", False),
        ("<script></script><div x-data>", True),
        ("<SCRIPT>a</Script ><div x-data>", True),
        ("<script>never closed <div x-data>", False),
        ("<div x-data", True),
        ("<!-- <div x-data>", False),
        ("<![CDATA[<div x-data>]]>", False),
        ("<![CDATA[<div x-data>", False),
        ("<!DOCTYPE x-data><p>", False),
        ("<?x-data?><p @a>", True),
        ("</div x-data>", False),
        ("</div", False),
        ("<script/><div x-data>", True),
        ("<br><div x-data>", True),
        ("< div x-data>", False),
        ('<div title="x-data :a" data-a="@b">', False),
        ('<div title="unterminated x-data>', False),
        ("a < b <div x-init>", True),
    ],
)
def test_single_fragments(fragment, found):
    assert scan([fragment]) == [found]


def test_batch_keeps_order_and_types():
    result = scan(["<p>", "<p x-data>", "", "<a @b>"])
    assert result == [False, True, False, True]
    assert all(v is True or v is False for v in result)
    assert scan([]) == []
    assert scan(("<p :a>",)) == [True]
    assert scan(html_fragments=["<p>"]) == [False]


@pytest.mark.parametrize(
    "arg, message",
    [
        ("<div x-data>", "argument 'html_fragments': 'str' object cannot be used as a list"),
        (["<p>", 3], "argument 'html_fragments': 'int' object cannot be cast as 'str'"),
        (5, "argument 'html_fragments': 'int' object cannot be cast as 'Sequence'"),
    ],
)
def test_argument_errors(arg, message):
    with pytest.raises(TypeError) as info:
        scan(arg)
    assert str(info.value) == message


def test_fragments_from_a_generated_sequence_stay_alive():
    class Fresh:
        """A sequence whose items are new strings on every access."""

        def __len__(self):
            return 3

        def __getitem__(self, i):
            if i >= 3:
                raise IndexError(i)
            return "".join(["<div ", "x-data" if i == 1 else "id", ">"])

    import collections.abc
    collections.abc.Sequence.register(Fresh)
    assert scan(Fresh()) == [False, True, False]


def test_metadata():
    assert scan.__text_signature__ == "(html_fragments)"
    assert scan.__doc__.startswith("Find actual Alpine attributes in a batch of HTML fragments.")
    with pytest.raises(UnicodeEncodeError):
        scan(["\ud800"])


# ---- differential: the scanner rules as a plain-Python model ----

from hypothesis import given, settings, strategies as st  # noqa: E402

import marker_model  # noqa: E402

SCAN_TOKENS = ["<", ">", "</", "/>", "/", "<!--", "-->", "<![CDATA[", "]]>", "<!x", "<?p", "<div", "<p>", "</p>",
               "<br", "<script", "<script>", "</script>", "</SCRIPT >", "<style>", "</style", "<textarea>",
               "<title>", "</title>", " :x", " x-y", " X-", " @c", " x", " xdata", " data-x-y", "=", "\"", "'",
               " ", "\t", "a < b", "text", "\u00e9"]


@settings(max_examples=1500, deadline=None)
@given(st.lists(st.lists(st.sampled_from(SCAN_TOKENS), max_size=14).map("".join), max_size=4))
def test_matches_the_rule_model(fragments):
    assert scan(fragments) == [marker_model.has_alpine(f) for f in fragments]
