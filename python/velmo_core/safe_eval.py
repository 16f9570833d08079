"""Importable name of ``velmo_core._rust.safe_eval``: the sandbox rewrite of Python expressions."""

from velmo_core._rust import safe_eval as _native

globals().update({_name: getattr(_native, _name) for _name in _native.__all__})
__all__ = list(_native.__all__)
