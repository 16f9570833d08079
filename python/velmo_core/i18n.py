"""Importable name of ``velmo_core._rust.i18n``: catalog compilation, message resolution and locale formatting.

``I18nCompileError`` carries this module's name, so a pickled error finds its class here.
"""

from velmo_core._rust import i18n as _native

globals().update({_name: getattr(_native, _name) for _name in _native.__all__})
__all__ = list(_native.__all__)
