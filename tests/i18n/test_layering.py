"""The i18n folders depend downwards only: compiler -> catalog -> format ->
common. A header that reaches back up ties the lower layer to the upper one."""

import pathlib
import re

import pytest

SRC = pathlib.Path(__file__).resolve().parents[2] / "src" / "velmo_i18n"
ORDER = ["common", "format", "catalog", "compiler"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"velmo_i18n/([a-z_]+)/', re.M)


@pytest.mark.parametrize("layer", ORDER)
def test_includes_point_down(layer):
    rank = ORDER.index(layer)
    upward = []
    for path in sorted((SRC / layer).rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if target not in ORDER or ORDER.index(target) > rank:
                upward.append(f"{path.relative_to(SRC)} -> {target}")
    assert upward == []


def test_every_folder_has_a_layer():
    assert sorted(p.name for p in SRC.iterdir() if p.is_dir()) == sorted(ORDER)
