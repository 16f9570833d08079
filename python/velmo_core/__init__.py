"""Native core of the Velmo web framework; the compiled module is ``velmo_core._rust``.

Its submodules are ``velmo_core._rust.template_parser``, ``template_formatter``,
``safe_eval``, ``i18n``, ``html_transform``, ``client_graph`` and ``ownership``;
the modules ``velmo_core.template_parser``, ``velmo_core.i18n`` and the others
re-export them under importable names.
"""

from velmo_core._rust import _InternalFault as InternalFault
from velmo_core._rust import template_parser as _template_parser

__version__ = "0.1.0"

__all__ = ["InternalFault", "__version__"]


def _parse_diagnostic(
    code: str,
    message: str,
    start_index: "int | None",
    end_index: "int | None",
    start_line: "int | None",
    start_column: "int | None",
    end_line: "int | None",
    end_column: "int | None",
) -> "_template_parser.ParseDiagnostic":
    """Rebuild a pickled ``ParseDiagnostic`` from its fields."""
    return _template_parser.ParseDiagnostic._from_fields(
        code, message, start_index, end_index, start_line, start_column, end_line, end_column
    )
