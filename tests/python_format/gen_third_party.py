"""Writes third_party.json beside this file: expressions drawn from
third-party packages that the test set-up installs, each as written or with
its spacing disturbed, at the widths of templates nested 0 to 48 levels deep
and with each line break style, formatted by the reference formatter
(`ruff format` of the 0.17 series) in the template wrapper.

    python tests/python_format/gen_third_party.py [path/to/ruff]
    python tests/python_format/gen_third_party.py --known

The second form rewrites the third-party part of known_differences.json:
the sample's cases in which the reference keeps every string token and we
still write something else, each with the reason of its kind (it needs the
built test library, build/testing).

The packages' versions change from one machine to the next; the sample is
stored whole, so the test does not depend on what is installed where it runs.
"""
import ast
import importlib.util
import io
import json
import pathlib
import random
import shutil
import subprocess
import sys
import tokenize
import warnings

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "python_expr"))
sys.path.insert(0, str(HERE))
import ruff_oracle  # noqa: E402
from corpus import _segments  # noqa: E402

PACKAGES = ("hypothesis", "pygments", "babel", "jinja2", "fluent.syntax", "fluent.runtime", "esprima", "tinycss2",
            "pip", "setuptools", "_pytest", "click", "attr", "packaging", "pluggy", "sortedcontainers", "mypy")
PER_PACKAGE = 150
SEED = 20261213
NEWLINES = ("\n", "\r\n", "\r")
PATH = HERE / "third_party.json"
KNOWN = HERE / "known_differences.json"


def package_expressions(name):
    spec = importlib.util.find_spec(name)
    if spec is None or not spec.submodule_search_locations:
        return []
    seen, out = set(), []
    for root in spec.submodule_search_locations:
        for path in sorted(pathlib.Path(root).rglob("*.py")):
            try:
                source = path.read_text(encoding="utf-8")
                tree = ast.parse(source)
            except (SyntaxError, UnicodeDecodeError, ValueError):
                continue
            if "\r" in source or "\0" in source:
                continue
            for segment in _segments(tree, source):
                if segment not in seen and 8 <= len(segment) <= 400:
                    seen.add(segment)
                    out.append(segment)
    return out


def tree_of(text):
    """The tree of a text that is one expression on its own, else None."""
    try:
        return ast.dump(ast.parse(text, mode="eval"))
    except SyntaxError:
        return None


def tokens_and_line_starts(text):
    """The tokens of a text and the offset at which each of its lines starts, or None."""
    try:
        toks = list(tokenize.generate_tokens(io.StringIO(text).readline))
    except (tokenize.TokenError, SyntaxError, IndentationError):
        return None
    starts = [0]
    for line in text.split("\n"):
        starts.append(starts[-1] + len(line) + 1)
    return toks, starts


def disturbed(text, rng):
    """The text with other spacing between its tokens (same tree), or None."""
    read = tokens_and_line_starts(text)
    if read is None:
        return None
    toks, starts = read
    offset = lambda pos: starts[pos[0] - 1] + pos[1]  # noqa: E731
    out, depth, prev = [], 0, None
    for t in toks:
        if t.type in (tokenize.ENDMARKER, tokenize.NEWLINE, tokenize.NL, tokenize.INDENT, tokenize.DEDENT):
            continue
        if prev is not None:
            gap = text[offset(prev.end):offset(t.start)]
            wordy = prev.type in (tokenize.NAME, tokenize.NUMBER) and t.type in (tokenize.NAME, tokenize.NUMBER)
            if "\n" in gap or prev.type == tokenize.COMMENT:
                out.append(gap if rng.random() < 0.5 else "\n" + " " * rng.randrange(0, 9))
            elif depth > 0 and prev.string == "," and rng.random() < 0.3:
                out.append("\n" + " " * rng.randrange(0, 9))
            else:
                out.append(" " * (rng.randrange(1, 4) if wordy or gap else rng.choice((0, 0, 1, 2))))
        if t.string in "([{" and t.type == tokenize.OP:
            depth += 1
        elif t.string in ")]}" and t.type == tokenize.OP:
            depth -= 1
        out.append(t.string)
        prev = t
    result = "".join(out)
    return result if result != text and tree_of(result) == tree_of(text) else None


COMMENTS = ("# note", "#note", "##double", "#: colon", "# type: ignore", "# a longer remark about this item")


def with_comment(text, rng):
    """The text with one comment at the end of a line or on a line of its own
    after a bracket, a comma or an operator (same tree), or None."""
    read = tokens_and_line_starts(text)
    if read is None:
        return None
    toks, starts = read
    depth, spots = 0, []
    for t in toks:
        if t.type != tokenize.OP:
            continue
        depth += t.string in "([{"
        depth -= t.string in ")]}"
        if depth > 0 and t.string not in ")]}":
            spots.append(starts[t.end[0] - 1] + t.end[1])
    if not spots:
        return None
    at = rng.choice(spots)
    comment = rng.choice(COMMENTS)
    rest = text[at:].lstrip(" ")
    result = text[:at] + ("  " + comment + "\n" if rng.random() < 0.6 else "\n" + comment + "\n") + rest
    return result if tree_of(result) == tree_of(text) else None


def draw():
    rng = random.Random(SEED)
    texts = []
    for name in PACKAGES:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            pool = [e for e in package_expressions(name) if tree_of(e) is not None]
        rng.shuffle(pool)
        for text in pool[:PER_PACKAGE]:
            if rng.random() < 0.4:
                text = disturbed(text, rng) or text
            if rng.random() < 0.25:
                text = with_comment(text, rng) or text
            texts.append(text)
    cases = []
    for i, text in enumerate(texts):
        depth = rng.randrange(0, 49)
        newline = NEWLINES[i % len(NEWLINES)]
        cases.append({"text": text.replace("\n", newline), "width": max(0, 94 - 2 * depth), "newline": newline})
    return cases


def main():
    exe = sys.argv[1] if len(sys.argv) > 1 else (
        shutil.which("ruff") or str(pathlib.Path(sys.executable).parent / "ruff"))
    version = subprocess.run([exe, "--version"], capture_output=True, text=True, check=True).stdout.split()[-1]
    if not version.startswith("0.17."):
        sys.exit(f"ruff {version} is not of the 0.17 series")
    cases = draw()
    groups = {}
    for case in cases:
        groups.setdefault((case["width"], case["newline"]), []).append(case)
    for (width, newline), group in groups.items():
        outputs = ruff_oracle.format_many(exe, [c["text"] for c in group], width, newline)
        for case, out in zip(group, outputs):
            case["output"] = out
            case["strings_kept"] = ruff_oracle.keeps_strings(case["text"], out, newline)
    PATH.write_text(json.dumps({"ruff": version, "packages": list(PACKAGES), "cases": cases}, ensure_ascii=False,
                               indent=0) + "\n", encoding="utf-8")
    print(f"{len(cases)} cases from ruff {version} -> {PATH}")


KEPT = "kept as written: the reference's layout moves a comment to other tokens"
MOVED = ("the comment stays after its token: the reference's layout moves it to other tokens, "
         "which the template formatter refuses")


NOT_FIXED = ("the reference's own output is not a fixed point: it does not count the parentheses it adds around "
             "a number before '.attr' as a link of the call chain, and formatting its output again lays the chain "
             "out fluently, as we do at once")


NOT_FIXED_AGAIN = ("the reference's own output is not a fixed point: formatting it again gives another layout, "
                   "the one we write (the template formatter formats its own output again)")


def number_before_dot(text):
    """Whether a decimal integer or float written without parentheses stands
    before '.attr' (the reference adds parentheses there)."""
    try:
        toks = [t for t in tokenize.generate_tokens(io.StringIO(text, newline="").readline)
                if t.type not in (tokenize.NL, tokenize.NEWLINE, tokenize.COMMENT)]
    except (tokenize.TokenError, SyntaxError, IndentationError):
        return False
    return any(t.type == tokenize.NUMBER and t.string[:2].lower() not in ("0x", "0o", "0b") and
               t.string[-1] not in "jJ" and u.type == tokenize.OP and u.string == "."
               for t, u in zip(toks, toks[1:]))


def reason_of(case, ours, exe=None):
    """The reason of a difference, by its kind; "unexplained" when none fits.
    With the reference's executable, a reference whose own output is not a
    fixed point is recognised too."""
    text, reference, newline = case["text"], case["output"], case["newline"]
    if not ruff_oracle.passes_template_check(text, reference):
        if ruff_oracle.unwrap(ours) == ruff_oracle.unwrap("x((" + newline + text + newline + "))" + newline):
            return KEPT
        return MOVED
    if exe is not None and ours != reference and number_before_dot(text) and \
            ruff_oracle.format_files(exe, [reference], case["width"])[0] == ours:
        return NOT_FIXED
    if exe is not None:
        again = ruff_oracle.format_files(exe, [reference], case["width"])[0]
        # Ours is the reference's next round; or, in the wrapper, its first,
        # when the template formatter's own second run gives the next.
        if again != reference and ours in (again, reference):
            return NOT_FIXED_AGAIN
    if reference.count(",  #") > ours.count(",  #"):
        return ("no comma is added between the last item and the comment that ends its line: "
                "the comment would follow another token")
    return "unexplained"


def known():
    import conftest
    formatter, exe = conftest.Formatter(conftest._library_path()), conftest.ruff_executable()
    sample = json.loads(PATH.read_text(encoding="utf-8"))
    entries = [k for k in json.loads(KNOWN.read_text(encoding="utf-8")) if k.get("sample") != "third_party"]
    for case in sample["cases"]:
        if not case["strings_kept"]:
            continue
        ours = formatter.format(case["text"], case["width"], case["newline"])
        if ours == case["output"]:
            continue
        entries.append({"sample": "third_party", "text": case["text"], "width": case["width"],
                        "newline": case["newline"], "reference": case["output"],
                        "reason": reason_of(case, ours, exe)})
    KNOWN.write_text(json.dumps(entries, ensure_ascii=False, indent=0) + "\n", encoding="utf-8")
    unexplained = sum(e["reason"] == "unexplained" for e in entries)
    print(f"{len(entries)} known differences ({unexplained} unexplained) -> {KNOWN}")


if __name__ == "__main__":
    if sys.argv[1:] == ["--known"]:
        known()
    else:
        main()
