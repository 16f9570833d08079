"""Importable name of ``velmo_core._rust.template_parser``: template parsing, compiling and browser source analysis."""

from velmo_core._rust import template_parser as _native

globals().update({_name: getattr(_native, _name) for _name in _native.__all__})
__all__ = list(_native.__all__)
