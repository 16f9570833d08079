"""The formatter against the reference over generated expressions.

gen_expressions.py draws expressions from the whole expression grammar (every
kind, literal spelling and operator, lambdas, slices, comprehensions,
displays, redundant parentheses, comments and line breaks at random gaps,
disturbed spacing); each goes into a template nested as deep as gives its
width, with LF, CRLF or CR. The template formatter's output must be the
reference's text, unwrapped and put in braces, wherever the reference keeps
every string token and its layout passes the template formatter's check, but
for the known differences (each with its reason).
"""
import ast
import io
import json
import pathlib
import tokenize

import pytest

import gen_expressions
import gen_third_party
import ruff_oracle
import velmo_core._rust as rust
from test_python_format import _in_template, _is_sanitized

HERE = pathlib.Path(__file__).resolve().parent


def _seeds():
    # The sanitizers run about ten times slower: a tenth of the seeds there.
    seeds = gen_expressions.seeds()
    return seeds[::10] if _is_sanitized() else seeds


def _generated_known():
    entries = json.loads((HERE / "known_differences.json").read_text(encoding="utf-8"))
    return {(k["text"], k["width"], k["newline"]): k for k in entries if k.get("sample") == "generated"}


def _references(exe, cases):
    """The reference's output for each case: one run per width and line break."""
    groups = {}
    for i, case in enumerate(cases):
        groups.setdefault((case["width"], case["newline"]), []).append(i)
    out = [None] * len(cases)
    for (width, newline), indices in groups.items():
        for i, output in zip(indices, ruff_oracle.format_many(exe, [cases[i]["text"] for i in indices], width,
                                                              newline)):
            out[i] = output
    return out


def _compared(case, reference):
    """Whether the derivation compares a case: the reference keeps every
    string token, the text has no multi-line string and nothing that would
    end the template expression or start a template comment, and the
    reference's text passes the template formatter's check. Where it fails
    that check, the template formatter refuses the reference's layout: ours
    keeps the expression as written or its comment after its own token, the
    two kinds of the third-party sample's known differences (reason_of), and
    the formatter's own properties hold for it (test_generated_properties)."""
    text = case["text"]
    if not reference or not ruff_oracle.keeps_strings(text, reference, case["newline"]):
        return False
    if "}}" in text or "{#" in text:
        return False
    if any(("\n" in s or "\r" in s) for s in ruff_oracle.string_tokens(text) or []):
        return False
    return ruff_oracle.passes_template_check(text, reference)


def _bare_tuple(text):
    """Whether the text is a tuple without parentheses around it all."""
    text = text.replace("\r\n", "\n").replace("\r", "\n")
    try:
        if not isinstance(ast.parse(text, mode="eval").body, ast.Tuple):
            return False
        toks = [t for t in tokenize.generate_tokens(io.StringIO(text).readline)
                if t.type not in (tokenize.NL, tokenize.NEWLINE, tokenize.COMMENT, tokenize.ENDMARKER)]
    except (SyntaxError, tokenize.TokenError):
        return False
    depth = 0
    for i, t in enumerate(toks):
        if t.type == tokenize.OP and t.string in "([{":
            depth += 1
        elif t.type == tokenize.OP and t.string in ")]}":
            depth -= 1
            if depth == 0:
                # the first bracket closes here: around it all only when it is the last token
                return not (toks[0].string == "(" and i == len(toks) - 1)
        elif depth == 0:
            return True
    return True


def _is_template(template):
    """Whether the template language takes the expression (it refuses await,
    yield, async comprehensions and some bindings, which Python allows)."""
    try:
        rust.template_parser.parse_template(template)
        return True
    except (SyntaxError, ValueError):
        return False


def _template_output(template):
    try:
        return rust.template_formatter.format_template(template)
    except rust.template_formatter.TemplateFormatError as error:  # a disagreement to show
        return f"<{type(error).__name__}: {error}>"


def disagreements(seed, exe, formatter, known=None):
    """(case, reference, reason) of each compared case of `seed` whose
    template comes out otherwise than the reference's text, with the kind of
    the difference; `formatter` is the test library's (conftest.Formatter)."""
    for case, reference, ours in _differences(seed, exe, formatter, known or {}):
        yield case, reference, gen_third_party.reason_of(dict(case, output=reference), ours, exe)


def _differences(seed, exe, formatter, known):
    """(case, reference, ours) of each compared case of `seed` that comes out
    otherwise than the reference. A tuple without parentheses that the
    reference splits is compared in the wrapper, by the test library when
    given: the template formatter keeps the parentheses such a layout needs,
    and lays it out again inside them."""
    cases = gen_expressions.cases(seed, gen_expressions.PER_CHUNK)
    for case, reference in zip(cases, _references(exe, cases)):
        text, width, newline = case["text"], case["width"], case["newline"]
        if not _compared(case, reference) or (text, width, newline) in known:
            continue
        template, expected = _in_template(text, width, newline, reference)
        if not _is_template(template):
            continue
        if _bare_tuple(text) and "\n" in ruff_oracle.unwrap(reference):
            if formatter is not None:
                ours = formatter.format(text, width, newline)
                if ours != reference:
                    yield case, reference, ours
            continue
        ours = _template_output(template)
        if ours != expected:
            yield case, reference, formatter.format(text, width, newline) if formatter is not None else ours


@pytest.fixture(scope="module")
def formatter_or_none(request):
    try:
        return request.getfixturevalue("formatter")
    except pytest.skip.Exception:
        return None


@pytest.mark.parametrize("seed", _seeds())
def test_generated_against_reference(ruff, formatter_or_none, seed):
    # Byte for byte the reference's text in braces (or in the wrapper, see
    # _differences), but for the known differences.
    stray = [(case["text"], case["width"], case["newline"], ruff_oracle.unwrap(reference))
             for case, reference, _ in _differences(seed, ruff, formatter_or_none, _generated_known())]
    assert not stray, (len(stray), stray[:3])


@pytest.mark.parametrize("seed", _seeds())
def test_generated_properties(formatter, seed):
    # Tree, comments, wrapper shape and idempotence for every generated
    # expression at its width and line break.
    groups = {}
    for case in gen_expressions.cases(seed, gen_expressions.PER_CHUNK):
        groups.setdefault((case["width"], case["newline"]), []).append(case["text"])
    for (width, newline), texts in groups.items():
        broken = formatter.check_many(texts, width, newline)
        assert not broken, [(texts[i], width, what) for i, what in list(broken.items())[:5]]


def test_generated_known_differences_have_a_reason():
    # A generated difference is recorded only with a reason of an allowed
    # kind, never "unexplained".
    for k in _generated_known().values():
        assert k["reason"] != "unexplained", k
        assert set(k) == {"sample", "text", "width", "newline", "reference", "reason"}, k


def test_generation_is_deterministic_and_parses():
    # The same seed gives the same cases; each is one expression.
    first = gen_expressions.cases(7, 60)
    assert first == gen_expressions.cases(7, 60)
    assert all(gen_expressions.parses(c["text"].replace("\r\n", "\n").replace("\r", "\n")) for c in first)
    assert {c["newline"] for c in gen_expressions.cases(8, 300)} == {"\n", "\r\n", "\r"}


def test_generated_known_differences_not_fixed_in_the_reference(ruff):
    # A difference recorded because the reference's output is not its own
    # fixed point: the reference, given its output again, changes it.
    recorded = [k for k in _generated_known().values()
                if k["reason"] in (gen_third_party.NOT_FIXED, gen_third_party.NOT_FIXED_AGAIN)]
    assert recorded
    for k in recorded:
        assert ruff_oracle.format_files(ruff, [k["reference"]], k["width"])[0] != k["reference"], k
