"""Importable name of ``velmo_core._rust.html_transform``: attributes added to rendered HTML and its marking."""

from velmo_core._rust import html_transform as _native

globals().update({_name: getattr(_native, _name) for _name in _native.__all__})
__all__ = list(_native.__all__)
