"""Importable name of ``velmo_core._rust.client_graph``: canonical client-graph JSON and its revision."""

from velmo_core._rust import client_graph as _native

globals().update({_name: getattr(_native, _name) for _name in _native.__all__})
__all__ = list(_native.__all__)
