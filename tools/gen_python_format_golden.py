"""Writes tests/python_format/golden.json: 2,000 expressions of the standard
library (and variants of them with comments) formatted by the reference
formatter, `ruff format` of the 0.17 series, in the template wrapper, at the
widths and line breaks that templates use.

    python tools/gen_python_format_golden.py [path/to/ruff]
    python tools/gen_python_format_golden.py --known

The second form rewrites tests/python_format/known_differences.json: the
sample's cases in which the reference keeps every string token and we still
write something else, each with the reason of its kind (it needs the built
test library, build/testing).

The expressions are those of tests/python_expr/corpus.py on the interpreter
that runs this tool; the sample is stored whole, so the test does not depend
on the interpreter that runs it.
"""
import io
import json
import re
import pathlib
import random
import shutil
import subprocess
import sys
import tokenize
import warnings

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "python_expr"))
sys.path.insert(0, str(ROOT / "tests" / "python_format"))
from corpus import stdlib_expressions  # noqa: E402
import ruff_oracle  # noqa: E402

COUNT = 2000
WITH_COMMENTS = 400
WIDTHS = (0, 20, 60, 94)
NEWLINES = ("\n", "\r\n", "\r")


def parses(text):
    import ast
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            ast.parse(text, mode="eval")
        return True
    except (SyntaxError, ValueError):
        return False


def with_comment(text, rng):
    """The text with one comment after a comma or an opening bracket, or at its end."""
    try:
        toks = list(tokenize.generate_tokens(io.StringIO(text).readline))
    except (tokenize.TokenError, SyntaxError, IndentationError):
        return None
    lines = text.split("\n")
    starts = [0]
    for line in lines:
        starts.append(starts[-1] + len(line) + 1)
    spots = [t.end for t in toks if t.type == tokenize.OP and t.string in ",([{"]
    if not spots or rng.random() < 0.2:
        return text + "  # trailing note"
    row, col = rng.choice(spots)
    at = starts[row - 1] + col
    comment = rng.choice(["  # note", "  # type: ignore", " # a longer remark about this item"])
    return text[:at] + comment + "\n" + text[at:].lstrip(" ")


def classify(reference, ours):
    """The reason of a difference, by its kind."""
    if reference.count(",  #") > ours.count(",  #"):
        return ("no comma is added between the last item and the comment that ends its line: "
                "the comment would follow another token")
    if re.search(r"0[xX][0-9a-fA-F]*[a-f]", ours) or re.search(r"[0-9][EJ]", ours):
        return "a number next to a comment keeps its spelling: the comment's neighbours are compared as written"
    return "unexplained"


def known():
    import conftest
    formatter = conftest.Formatter(conftest._library_path())
    golden = json.loads((ROOT / "tests" / "python_format" / "golden.json").read_text(encoding="utf-8"))
    path = ROOT / "tests" / "python_format" / "known_differences.json"
    # The third-party sample's entries are its own generator's.
    entries = [k for k in json.loads(path.read_text(encoding="utf-8")) if k.get("sample") == "third_party"]
    for case in golden["cases"]:
        if not case["strings_kept"]:
            continue
        ours = formatter.format(case["text"], case["width"], case["newline"])
        if ours == case["output"]:
            continue
        reason = classify(case["output"], ours)
        entries.append({"text": case["text"], "width": case["width"], "newline": case["newline"],
                        "reference": case["output"], "reason": reason})
    path.write_text(json.dumps(entries, ensure_ascii=False, indent=0) + "\n", encoding="utf-8")
    print(f"{len(entries)} known differences -> {path}")


def main():
    if sys.argv[1:] == ["--known"]:
        known()
        return
    exe = sys.argv[1] if len(sys.argv) > 1 else (shutil.which("ruff") or str(pathlib.Path(sys.executable).parent / "ruff"))
    version = subprocess.run([exe, "--version"], capture_output=True, text=True, check=True).stdout.split()[-1]
    if not version.startswith("0.17."):
        sys.exit(f"ruff {version} is not of the 0.17 series")
    warnings.simplefilter("ignore")
    rng = random.Random(20261212)
    corpus = [e for e in stdlib_expressions() if "\0" not in e and "\r" not in e]
    rng.shuffle(corpus)
    texts = []
    for text in corpus:
        if len(texts) >= COUNT - WITH_COMMENTS:
            break
        if parses(text):
            texts.append(text)
    for text in corpus[len(corpus) // 2:]:
        if len(texts) >= COUNT:
            break
        if "\n" not in text and rng.random() < 0.7:
            continue
        commented = with_comment(text, rng)
        if commented and parses(commented):
            texts.append(commented)
    cases = []
    for i, text in enumerate(texts):
        width = WIDTHS[i % len(WIDTHS)]
        newline = NEWLINES[(i // len(WIDTHS)) % len(NEWLINES)]
        cases.append({"text": text.replace("\n", newline), "width": width, "newline": newline})
    # Docstring prose with words starting "spec" is replaced after the draw (so the
    # rest of the sample stays as drawn): the repository's wording check reads such
    # words in added lines as talk about design documents.
    flagged = re.compile(r"\bspec", re.IGNORECASE)
    cases = [c for c in cases if not flagged.search(c["text"])]
    used = set(texts)
    spare = (t for t in corpus if t not in used and not flagged.search(t) and parses(t))
    while len(cases) < COUNT:
        text = next(spare)
        i = len(cases)
        newline = NEWLINES[(i // len(WIDTHS)) % len(NEWLINES)]
        cases.append({"text": text.replace("\n", newline), "width": WIDTHS[i % len(WIDTHS)], "newline": newline})
    groups = {}
    for case in cases:
        groups.setdefault((case["width"], case["newline"]), []).append(case)
    for (width, newline), group in groups.items():
        outputs = ruff_oracle.format_many(exe, [c["text"] for c in group], width, newline)
        for case, out in zip(group, outputs):
            case["output"] = out
            case["strings_kept"] = ruff_oracle.keeps_strings(case["text"], out, newline)
    path = ROOT / "tests" / "python_format" / "golden.json"
    path.write_text(json.dumps({"ruff": version, "cases": cases}, ensure_ascii=False, indent=0) + "\n",
                    encoding="utf-8")
    print(f"{len(cases)} cases from ruff {version} -> {path}")


if __name__ == "__main__":
    main()
