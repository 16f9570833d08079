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
    with tempfile.TemporaryDirectory() as d:
        paths = []
        for i, text in enumerate(texts):
            p = pathlib.Path(d, f"c{i}.py")
            p.write_bytes(wrap(text, newline).encode("utf-8", "surrogatepass"))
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
