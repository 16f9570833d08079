"""Importable name of ``velmo_core._rust.ownership``: the ownership journal and record tables.

``Journal``, ``RecordTable`` and ``UnsupportedRetirement`` carry this module's name, so a
pickled ``UnsupportedRetirement`` finds its class here.
"""

from velmo_core._rust import ownership as _native

globals().update({_name: getattr(_native, _name) for _name in _native.__all__})
__all__ = list(_native.__all__)
