"""The strict JSON reader against the interpreter's json.loads: the same
verdict on generated documents (NaN, Infinity, lone surrogates, numbers beyond
a double and depth over 127 aside, which the reader refuses on purpose)."""
import json

import pytest
from hypothesis import given, settings, strategies as st

scalars = st.one_of(
    st.none(), st.booleans(), st.integers(-2**70, 2**70),
    st.floats(allow_nan=False, allow_infinity=False),
    st.text(st.characters(blacklist_categories=("Cs",)), max_size=8),
)
values = st.recursive(scalars, lambda inner: st.one_of(
    st.lists(inner, max_size=4), st.dictionaries(st.text(max_size=4), inner, max_size=4)), max_leaves=12)

# Bytes that break or bend JSON text.
NOISE = [",", ":", "[", "]", "{", "}", '"', "\\", "u", "0", "1", "-", "+", ".", "e", "E", " ", "\n", "\t", "x",
         "n", "t", "f", "\\u00", "\\ud800", "\x01", "\u00e9", "1e999"]


@st.composite
def documents(draw):
    text = json.dumps(draw(values), ensure_ascii=draw(st.booleans()), indent=draw(st.sampled_from([None, 1])))
    for _ in range(draw(st.integers(0, 3))):
        i = draw(st.integers(0, len(text)))
        if draw(st.booleans()) and i < len(text):
            text = text[:i] + text[i + 1:]
        else:
            text = text[:i] + draw(st.sampled_from(NOISE)) + text[i:]
    return text


def python_accepts(text):
    try:
        value = json.loads(text, parse_constant=lambda name: (_ for _ in ()).throw(ValueError(name)))
    except ValueError:
        return False
    except RecursionError:
        return None
    # Refused by the reader on purpose: lone surrogates, and numbers that no double holds.
    bad = []

    def walk(v):
        if isinstance(v, str) and any(0xD800 <= ord(c) <= 0xDFFF for c in v):
            bad.append(v)
        elif isinstance(v, float) and v in (float("inf"), float("-inf")):
            bad.append(v)
        elif isinstance(v, list):
            for x in v:
                walk(x)
        elif isinstance(v, dict):
            for k, x in v.items():
                walk(k)
                walk(x)
    walk(value)
    return None if bad else True


@settings(max_examples=300, deadline=None)
@given(documents())
def test_verdict_agrees_with_json_loads(native, text):
    expected = python_accepts(text)
    if expected is None:
        return
    error = native.json_error(text)
    assert (error == "") == expected, error
    if error:
        assert " at line " in error and " column " in error


@pytest.mark.parametrize("text", ["NaN", "[Infinity]", "-Infinity", '"\\udc00"', "1e400", "[" * 128 + "]" * 128])
def test_deliberate_refusals(native, text):
    assert native.json_error(text) != ""


def test_error_texts_carry_the_position(native):
    assert native.json_error('{"a": [1, 2,\n  }') == "expected value at line 2 column 3"
    assert native.json_error("") == "EOF while parsing a value at line 1 column 0"
