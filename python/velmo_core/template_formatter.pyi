from collections.abc import Sequence
from typing import final

from velmo_core.template_parser import ParseDiagnostic, ParseOptions

__all__ = [
    "format_template",
    "python_expression_provider",
    "prepare_embedded_format",
    "finish_embedded_format",
    "_EmbeddedFormatPlan",
    "TemplateFormatError",
]

# (region_id, language, kind, source, text, (start, end), indent, newline)
_Request = tuple[str, str | None, str, str, str, tuple[int, int], int, str]
# (code, message, region_id, language)
_Notice = tuple[str, str, str | None, str | None]
# (status, plan_id, region_id, text, provider, message)
_Reply = tuple[str, str, str, str | None, str | None, str | None]

def format_template(source: str, *, options: ParseOptions | None = None) -> str: ...
def python_expression_provider() -> str: ...
def prepare_embedded_format(source: str) -> _EmbeddedFormatPlan: ...
def finish_embedded_format(plan: _EmbeddedFormatPlan, results: Sequence[_Reply]) -> tuple[str, list[_Notice], list[str]]: ...

@final
class _EmbeddedFormatPlan:
    @property
    def id(self) -> str: ...
    @property
    def formatted_source(self) -> str: ...
    @property
    def requests(self) -> list[_Request]: ...
    @property
    def notices(self) -> list[_Notice]: ...

class TemplateFormatError(ValueError):
    code: str
    message: str
    range: tuple[int, int] | None
    diagnostic: ParseDiagnostic | None
