"""The reference formatter, run as a black box on the template wrapper."""
import io
import pathlib
import subprocess
import tempfile
import tokenize


def command(exe, width, target=None):
    args = [exe, "format", "--isolated", "--line-length", str(width + 2), "--config", "indent-width=2",
            "--config", "format.quote-style='preserve'", "--target-version", "py310"]
    return args + [target or "-"]


def wrap(text, newline="\n"):
    return "x((" + newline + text + newline + "))" + newline


def format_one(exe, text, width, newline="\n"):
    """ruff's output for one wrapper on standard input, or None when it refuses."""
    proc = subprocess.run(command(exe, width), input=wrap(text, newline).encode("utf-8", "surrogatepass"),
                          capture_output=True)
    return proc.stdout.decode("utf-8", "surrogatepass") if proc.returncode == 0 else None


def format_many(exe, texts, width, newline="\n"):
    """ruff's outputs for many wrappers at one width: one file each, one run."""
    return format_files(exe, [wrap(text, newline) for text in texts], width)


def format_files(exe, contents, width):
    """ruff's outputs for whole files at one width (its own outputs, to
    format them again): one file each, one run."""
    with tempfile.TemporaryDirectory() as d:
        paths = []
        for i, content in enumerate(contents):
            p = pathlib.Path(d, f"c{i}.py")
            p.write_bytes(content.encode("utf-8", "surrogatepass"))
            paths.append(p)
        subprocess.run(command(exe, width, d), capture_output=True)
        return [p.read_bytes().decode("utf-8", "surrogatepass") for p in paths]


def string_tokens(text):
    """The string tokens of a text in order (f-strings whole), or None."""
    try:
        return [t.string for t in tokenize.generate_tokens(io.StringIO(text, newline="").readline)
                if t.type == tokenize.STRING]
    except (tokenize.TokenError, SyntaxError, IndentationError):
        return None


def keeps_strings(text, output, newline="\n"):
    """Whether the reference wrote every string token as it stands in the input."""
    before = string_tokens(wrap(text, newline))
    # Text this interpreter cannot tokenize (newer f-strings) is compared in full.
    return before is None or before == string_tokens(output)


_NOT_SIGNIFICANT = {tokenize.COMMENT, tokenize.NL, tokenize.NEWLINE, tokenize.INDENT, tokenize.DEDENT,
                    tokenize.ENDMARKER}


def comment_records(text):
    """Each comment's text and the significant tokens around it, read by CPython's tokenizer."""
    try:
        toks = list(tokenize.generate_tokens(io.StringIO(text, newline="").readline))
    except (tokenize.TokenError, SyntaxError, IndentationError):
        return None
    out = []
    for i, t in enumerate(toks):
        if t.type != tokenize.COMMENT:
            continue
        before = [u for u in toks[:i] if u.type not in _NOT_SIGNIFICANT]
        after = [u for u in toks[i + 1:] if u.type not in _NOT_SIGNIFICANT]
        prev = before[-1] if before else None
        out.append((t.string[1:].strip(), prev and prev.string, after[0].string if after else None,
                    prev is not None and prev.end[0] == t.start[0]))
    return out


def _dedent(text):
    lines = text.replace("\r\n", "\n").replace("\r", "\n").strip("\n").split("\n")
    indents = [len(line) - len(line.lstrip(" \t")) for line in lines if line.strip()]
    cut = min(indents, default=0)
    return "\n".join(line[cut:] if len(line) >= cut else line for line in lines)


def _parses(text):
    import ast
    try:
        return ast.parse("(\n" + text + "\n)", mode="eval")
    except SyntaxError:
        return None


def unwrap(output):
    """The expression the template formatter takes out of a formatted wrapper."""
    body = output.replace("\r\n", "\n").replace("\r", "\n")
    inner = _dedent(body[2:-2]).strip()
    if len(inner) >= 2 and inner[0] == "(" and inner[-1] == ")":
        shorter = _dedent(inner[1:-1]).strip()
        try:
            import ast
            ast.parse(shorter, mode="eval")
            return shorter
        except SyntaxError:
            pass
    return inner


def passes_template_check(text, output):
    """Whether the template formatter would take `output` for `text`: same tree
    (CPython's), comments between the same tokens (also with the template
    parser's parentheses around the text, and around both)."""
    import ast
    result = unwrap(output)
    before, after = _parses(text), _parses(result)
    if before is None or after is None or ast.dump(before) != ast.dump(after):
        return False
    if comment_records(result) == comment_records(text):
        return True
    around = comment_records("(\n" + text + "\n)")
    return around in (comment_records(result), comment_records("(\n" + result + "\n)"))
