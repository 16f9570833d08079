import inspect

import pytest

from velmo_core._rust import i18n


def test_class_is_registered_without_a_python_constructor():
    cls = i18n.CompiledCatalog
    assert cls.__module__ == "velmo_core.i18n"
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        cls.__new__(cls)


def test_accessors():
    cls = i18n.CompiledCatalog
    for name in ("schema_version", "revision", "formats_revision"):
        assert inspect.isgetsetdescriptor(getattr(cls, name))
        assert getattr(cls, name).__doc__ is None
    assert cls.artifact_json.__text_signature__ == "($self)"
