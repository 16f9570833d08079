import inspect
import json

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


def test_getters_of_a_compiled_catalog():
    request = {"schema_version": 1, "active_locales": ["en"], "packages": [["app", "en"]],
               "catalogs": [["app/en.ftl", "app", "base", 0, "en", "hello = Hi\n"]]}
    catalog = i18n.CatalogCompiler().compile(json.dumps(request))
    text = catalog.artifact_json()
    artifact = json.loads(text)
    assert catalog.schema_version == 1
    assert catalog.revision == artifact["revision"]
    assert catalog.formats_revision == artifact["formats_revision"]
    assert catalog.artifact_json() == text
    with pytest.raises(AttributeError):
        catalog.revision = "x"
