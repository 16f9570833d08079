from velmo_core.template_parser import ParseDiagnostic

__all__ = ["InternalFault", "__version__"]

__version__: str

class InternalFault(BaseException):
    """An internal invariant of velmo_core was broken. This is a bug, not an input error."""

def _parse_diagnostic(
    code: str,
    message: str,
    start_index: int | None,
    end_index: int | None,
    start_line: int | None,
    start_column: int | None,
    end_line: int | None,
    end_column: int | None,
) -> ParseDiagnostic: ...
