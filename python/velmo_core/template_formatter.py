"""Importable name of ``velmo_core._rust.template_formatter``: template formatting and the embedded-format protocol.

``TemplateFormatError`` carries this module's name, so a pickled error finds its class here.
"""

from velmo_core._rust import template_formatter as _native

globals().update({_name: getattr(_native, _name) for _name in _native.__all__})
__all__ = list(_native.__all__)
