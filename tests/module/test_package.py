"""What the source distribution carries and says about itself: the version of
the module, the README as its description, its classifiers and typing files,
and none of the fuzz corpora."""
import email.parser
import importlib.metadata
import pathlib
import subprocess
import sys
import tarfile

import pytest

import velmo_core

ROOT = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="module")
def sdist(tmp_path_factory):
    out = tmp_path_factory.mktemp("sdist")
    # The build backend's own hook, as pip or `python -m build` would call it.
    name = subprocess.run(
        [sys.executable, "-c", "import sys; from scikit_build_core.build import build_sdist; "
                               "print(build_sdist(sys.argv[1]))", str(out)],
        cwd=ROOT, check=True, capture_output=True, text=True).stdout.split()[-1]
    with tarfile.open(out / name) as tar:
        members = [m.name.split("/", 1)[1] for m in tar.getmembers() if "/" in m.name]
        top = tar.getmembers()[0].name.split("/")[0]
        pkg_info = tar.extractfile(f"{top}/PKG-INFO").read().decode()
    return members, email.parser.Parser().parsestr(pkg_info)


def test_version_is_the_package_version(sdist):
    _, meta = sdist
    assert meta["Version"] == velmo_core.__version__


def test_installed_version_is_the_package_version():
    try:
        installed = importlib.metadata.version("velmo_core")
    except importlib.metadata.PackageNotFoundError:
        pytest.skip("the module runs from the build tree, not installed")
    assert installed == velmo_core.__version__


def test_description_is_the_readme(sdist):
    _, meta = sdist
    assert meta["Description-Content-Type"] == "text/markdown"
    assert meta.get_payload().strip() == (ROOT / "README.md").read_text().strip()
    classifiers = meta.get_all("Classifier")
    assert "Typing :: Typed" in classifiers and "Programming Language :: Python :: 3.11" in classifiers


def test_contents(sdist):
    members, _ = sdist
    assert not [m for m in members if m.startswith("fuzz/corpus/")]
    # The fuzz targets and what the build needs stay.
    for needed in ["fuzz/targets/template_parse.cpp", "CMakeLists.txt", "python/velmo_core/py.typed",
                   "python/velmo_core/_rust.pyi", "python/velmo_core/__init__.py"]:
        assert needed in members
