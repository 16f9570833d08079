#!/usr/bin/env python3
"""Generate src/platform/python/name_aliases.inc from the Unicode Character
Database's NameAliases.txt (Debian's unicode-data package installs it).

Every alias kind is kept: a \\N{...} escape accepts them all. Sorted by name.

Usage: tools/gen_name_aliases.py [NameAliases.txt] [OUTPUT]
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SRC = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path("/usr/share/unicode/NameAliases.txt")
OUT = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else ROOT / "src" / "platform" / "python" / "name_aliases.inc"

text = SRC.read_text(encoding="utf-8")
version = re.search(r"NameAliases-(\d+\.\d+)", text)
aliases = []
for line in text.splitlines():
    line = line.split("#", 1)[0].strip()
    if not line:
        continue
    code, name, _kind = (field.strip() for field in line.split(";"))
    aliases.append((name, int(code, 16)))
aliases.sort()

lines = [
    "// Formal name aliases of the Unicode Character Database (NameAliases.txt,",
    f"// Unicode {version.group(1) if version else '?'}): corrections, control names, alternates, figments and",
    "// abbreviations, all of which a \\N{...} escape accepts. Sorted by name.",
    "// clang-format off",
]
lines += [f'{{"{name}", 0x{code:04X}}},' for name, code in aliases]
lines.append("// clang-format on")
OUT.write_text("\n".join(lines) + "\n", encoding="utf-8")
