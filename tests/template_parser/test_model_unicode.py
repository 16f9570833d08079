"""The escaping of the nested record format against the Unicode 17 data files
themselves, and the committed property table against its generator."""
import pathlib
import subprocess
import sys

import pytest

import velmo_core._rust as rust

tp = rust.template_parser
ROOT = pathlib.Path(__file__).resolve().parents[2]
CANDIDATES = [ROOT.parent / "shared" / "data" / "unicode-17", ROOT.parent.parent / "shared" / "data" / "unicode-17"]
DATA = next((p for p in CANDIDATES if (p / "Grapheme_Extend.txt").exists()), None)
pytestmark = pytest.mark.skipif(DATA is None, reason="the Unicode 17 data files are not at hand")

NOT_PRINTABLE = ["Control", "Format", "Surrogate", "Private_Use", "Unassigned", "Line_Separator",
                 "Paragraph_Separator", "Space_Separator"]
SIMPLE = {0: "\\0", 9: "\\t", 10: "\\n", 13: "\\r", ord("\\"): "\\\\", ord('"'): '\\"'}


def ranges(name):
    for line in (DATA / name).read_text().splitlines():
        line = line.split("#", 1)[0].strip()
        if line:
            lo, _, hi = line.partition("..")
            yield int(lo, 16), int(hi or lo, 16)


def escaped_flags():
    flags = bytearray(0x110000)
    for name in ["Grapheme_Extend.txt"] + [f"gc-{c}.txt" for c in NOT_PRINTABLE]:
        for lo, hi in ranges(name):
            flags[lo:hi + 1] = b"\1" * (hi + 1 - lo)
    flags[0x20] = 0
    return flags


def expected_quoted(chars, flags):
    out = ['"']
    for ch in chars:
        cp = ord(ch)
        if cp in SIMPLE:
            out.append(SIMPLE[cp])
        elif flags[cp]:
            out.append("\\u{%x}" % cp)
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def nested_content(content):
    text = repr(tp.Comment(tp.Token(content, 0, 0, (1, 1)), tp.Token("", 0, 0, (1, 1))))
    head = "Comment(token=Token { content: "
    assert text.startswith(head)
    return text[len(head):text.index(", start_index: 0, end_index: 0, line_col: (1, 1) }, value=")]


@pytest.mark.parametrize("lo, hi", [(0, 0x10000), (0x10000, 0x40000), (0x40000, 0x110000)])
def test_every_code_point_escapes_as_the_data_says(lo, hi):
    flags = escaped_flags()
    chars = "".join(chr(cp) for cp in range(lo, hi) if not 0xD800 <= cp <= 0xDFFF)
    assert nested_content(chars) == expected_quoted(chars, flags)


def test_committed_table_matches_its_generator(tmp_path):
    out = tmp_path / "tables.inc"
    subprocess.run([sys.executable, str(ROOT / "tools" / "gen_unicode_tables.py"), str(DATA), str(out)], check=True,
                   timeout=300)
    assert out.read_bytes() == (ROOT / "src" / "platform" / "unicode" / "tables.inc").read_bytes()
