from collections.abc import Mapping, Sequence
from typing import ClassVar, Literal, TypeAlias, final

from typing_extensions import disjoint_base

__all__ = [
    "parse_template",
    "compile_template",
    "analyze_browser_source",
    "analyze_component_scope_writes",
    "analyze_component_source",
    "analyze_component_members",
    "ParseDiagnostic",
    "Token",
    "Comment",
    "HtmlAttrKind",
    "FillDataField",
    "FillDataPattern",
    "HtmlAttr",
    "HtmlStartTag",
    "HtmlEndTag",
    "Expr",
    "Text",
    "ForeignSourcePart",
    "Node",
    "TemplateElement",
    "StaticNamedSlot",
    "Template",
    "TagRules",
    "ForeignSpan",
    "ParseOptions",
    "HTML_VOID_ELEMENTS",
    "RESERVED_TAG_NAMES",
    "VELMO_DIRECTIVE_NAMES",
    "STRUCTURAL_TAG_ATTRIBUTE_NAMES",
]

# (name, start, end): a free identifier and its UTF-8 byte range.
_Identifier = tuple[str, int, int]
# (name, name start, name end, value start, value end).
_ScopeWrite = tuple[str, int, int, int, int]
# (key, local name, start, end, references as (start, end)).
_BindingFact = tuple[str, str, int, int, list[tuple[int, int]]]

def parse_template(
    input: str,
    lang: str | None = None,
    user_rules: Mapping[str, TagRules] | None = None,
    *,
    options: ParseOptions | None = None,
) -> Template: ...
def compile_template(template: Template, lang: str | None = None) -> str: ...
def analyze_browser_source(input: str, mode: str) -> tuple[bool, list[_Identifier]]: ...
def analyze_component_scope_writes(input: str) -> list[_ScopeWrite]: ...
def analyze_component_source(
    input: str,
) -> tuple[bool, list[_Identifier], list[_BindingFact], list[_ScopeWrite]]: ...
def analyze_component_members(input: str) -> tuple[bool, list[tuple[str, str, int, int, int, int]]]: ...

@final
class ParseDiagnostic:
    @property
    def code(self) -> str: ...
    @property
    def message(self) -> str: ...
    @property
    def start_index(self) -> int | None: ...
    @property
    def end_index(self) -> int | None: ...
    @property
    def start_line(self) -> int | None: ...
    @property
    def start_column(self) -> int | None: ...
    @property
    def end_line(self) -> int | None: ...
    @property
    def end_column(self) -> int | None: ...
    @staticmethod
    def _from_fields(
        code: str,
        message: str,
        start_index: int | None,
        end_index: int | None,
        start_line: int | None,
        start_column: int | None,
        end_line: int | None,
        end_column: int | None,
        /,
    ) -> ParseDiagnostic: ...

@final
class Token:
    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __new__(cls, content: str, start_index: int, end_index: int, line_col: tuple[int, int]) -> Token: ...
    @property
    def content(self) -> str: ...
    @property
    def start_index(self) -> int: ...
    @property
    def end_index(self) -> int: ...
    @property
    def line_col(self) -> tuple[int, int]: ...

@final
class Comment:
    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __new__(cls, token: Token, value: Token) -> Comment: ...
    @property
    def token(self) -> Token: ...
    @property
    def value(self) -> Token: ...

@final
class HtmlAttrKind:
    __hash__: ClassVar[None]  # type: ignore[assignment]
    Static: ClassVar[HtmlAttrKind]
    Expression: ClassVar[HtmlAttrKind]
    Template: ClassVar[HtmlAttrKind]
    Meta: ClassVar[HtmlAttrKind]
    def __int__(self) -> int: ...

@final
class FillDataField:
    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __new__(cls, source: Token, target: Token) -> FillDataField: ...
    @property
    def source(self) -> Token: ...
    @property
    def target(self) -> Token: ...

@final
class FillDataPattern:
    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __new__(
        cls, token: Token, whole: Token | None, fields: Sequence[FillDataField], rest: Token | None
    ) -> FillDataPattern: ...
    @property
    def token(self) -> Token: ...
    @property
    def whole(self) -> Token | None: ...
    @property
    def fields(self) -> list[FillDataField]: ...
    @property
    def rest(self) -> Token | None: ...

@final
class HtmlAttr:
    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __new__(
        cls,
        token: Token,
        key: Token,
        value: Token | None,
        inner_value: Token | None,
        quote_char: str | None,
        kind: HtmlAttrKind,
        comments: Sequence[Comment],
        used_variables: Sequence[Token],
        fill_data_pattern: FillDataPattern | None = None,
        foreign_parts: Sequence[ForeignSourcePart] = ...,
    ) -> HtmlAttr: ...
    @property
    def token(self) -> Token: ...
    @property
    def key(self) -> Token: ...
    @property
    def value(self) -> Token | None: ...
    @property
    def inner_value(self) -> Token | None: ...
    @property
    def quote_char(self) -> str | None: ...
    @property
    def kind(self) -> HtmlAttrKind: ...
    @property
    def comments(self) -> list[Comment]: ...
    @property
    def used_variables(self) -> list[Token]: ...
    @property
    def fill_data_pattern(self) -> FillDataPattern | None: ...
    @property
    def foreign_parts(self) -> list[ForeignSourcePart]: ...

@final
class HtmlStartTag:
    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __new__(
        cls,
        token: Token,
        name: Token,
        attrs: Sequence[HtmlAttr],
        is_self_closing: bool,
        comments: Sequence[Comment],
        foreign_parts: Sequence[ForeignSourcePart] = ...,
    ) -> HtmlStartTag: ...
    @property
    def token(self) -> Token: ...
    @property
    def name(self) -> Token: ...
    @property
    def attrs(self) -> list[HtmlAttr]: ...
    @property
    def is_self_closing(self) -> bool: ...
    @property
    def comments(self) -> list[Comment]: ...
    @property
    def foreign_parts(self) -> list[ForeignSourcePart]: ...

@final
class HtmlEndTag:
    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __new__(cls, token: Token, name: Token, comments: Sequence[Comment]) -> HtmlEndTag: ...
    @property
    def token(self) -> Token: ...
    @property
    def name(self) -> Token: ...
    @property
    def comments(self) -> list[Comment]: ...

@final
class Expr:
    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __new__(cls, token: Token, value: Token, used_variables: Sequence[Token], comments: Sequence[Comment]) -> Expr: ...
    @property
    def token(self) -> Token: ...
    @property
    def value(self) -> Token: ...
    @property
    def used_variables(self) -> list[Token]: ...
    @property
    def comments(self) -> list[Comment]: ...

@final
class Text:
    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __new__(cls, token: Token) -> Text: ...
    @property
    def token(self) -> Token: ...

@final
class ForeignSourcePart:
    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __new__(cls, token: Token, provider: str, ordinal: int = 0, may_control_body: bool = False) -> ForeignSourcePart: ...
    @property
    def token(self) -> Token: ...
    @property
    def provider(self) -> str: ...
    @property
    def ordinal(self) -> int: ...
    @property
    def may_control_body(self) -> bool: ...

@disjoint_base
class Node:
    """Either variant: `Node.WithBody` or `Node.SelfClosing`."""

    WithBody: TypeAlias = Node_WithBody
    SelfClosing: TypeAlias = Node_SelfClosing
    @property
    def name(self) -> str: ...

# The variant classes are reached as attributes of their enumeration
# (`Node.WithBody`), not as names of this module.
@final
class Node_WithBody(Node):
    __match_args__ = ("start_tag", "end_tag", "body", "used_variables", "introduced_variables", "comments", "contains_fills")
    def __new__(
        cls,
        start_tag: HtmlStartTag,
        end_tag: HtmlEndTag,
        body: Template,
        used_variables: Sequence[Token],
        introduced_variables: Sequence[Token],
        comments: Sequence[Comment],
        contains_fills: bool,
    ) -> Node_WithBody: ...
    @property
    def start_tag(self) -> HtmlStartTag: ...
    @property
    def end_tag(self) -> HtmlEndTag: ...
    @property
    def body(self) -> Template: ...
    @property
    def used_variables(self) -> list[Token]: ...
    @property
    def introduced_variables(self) -> list[Token]: ...
    @property
    def comments(self) -> list[Comment]: ...
    @property
    def contains_fills(self) -> bool: ...

@final
class Node_SelfClosing(Node):
    __match_args__ = ("start_tag", "used_variables", "introduced_variables", "comments", "contains_fills")
    def __new__(
        cls,
        start_tag: HtmlStartTag,
        used_variables: Sequence[Token],
        introduced_variables: Sequence[Token],
        comments: Sequence[Comment],
        contains_fills: bool,
    ) -> Node_SelfClosing: ...
    @property
    def start_tag(self) -> HtmlStartTag: ...
    @property
    def used_variables(self) -> list[Token]: ...
    @property
    def introduced_variables(self) -> list[Token]: ...
    @property
    def comments(self) -> list[Comment]: ...
    @property
    def contains_fills(self) -> bool: ...

@disjoint_base
class TemplateElement:
    """One of `TemplateElement.Node`, `.Expr`, `.Text` or `.Foreign`; the payload is `_0`."""

    Node: TypeAlias = TemplateElement_Node
    Expr: TypeAlias = TemplateElement_Expr
    Text: TypeAlias = TemplateElement_Text
    Foreign: TypeAlias = TemplateElement_Foreign

@final
class TemplateElement_Node(TemplateElement):
    __match_args__ = ("_0",)
    def __new__(cls, _0: Node) -> TemplateElement_Node: ...
    @property
    def _0(self) -> Node: ...
    def __len__(self) -> Literal[1]: ...
    def __getitem__(self, key: int, /) -> Node: ...

@final
class TemplateElement_Expr(TemplateElement):
    __match_args__ = ("_0",)
    def __new__(cls, _0: Expr) -> TemplateElement_Expr: ...
    @property
    def _0(self) -> Expr: ...
    def __len__(self) -> Literal[1]: ...
    def __getitem__(self, key: int, /) -> Expr: ...

@final
class TemplateElement_Text(TemplateElement):
    __match_args__ = ("_0",)
    def __new__(cls, _0: Text) -> TemplateElement_Text: ...
    @property
    def _0(self) -> Text: ...
    def __len__(self) -> Literal[1]: ...
    def __getitem__(self, key: int, /) -> Text: ...

@final
class TemplateElement_Foreign(TemplateElement):
    __match_args__ = ("_0",)
    def __new__(cls, _0: ForeignSourcePart) -> TemplateElement_Foreign: ...
    @property
    def _0(self) -> ForeignSourcePart: ...
    def __len__(self) -> Literal[1]: ...
    def __getitem__(self, key: int, /) -> ForeignSourcePart: ...

_Element = TemplateElement_Node | TemplateElement_Expr | TemplateElement_Text | TemplateElement_Foreign

@final
class StaticNamedSlot:
    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __new__(cls, token: Token, required: bool | None) -> StaticNamedSlot: ...
    @property
    def token(self) -> Token: ...
    @property
    def required(self) -> bool | None: ...

@final
class Template:
    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __new__(
        cls,
        elements: Sequence[TemplateElement],
        comments: Sequence[Comment] | None,
        used_variables: Sequence[Token],
        slots: Sequence[StaticNamedSlot] | None,
    ) -> Template: ...
    @property
    def elements(self) -> list[_Element]: ...
    @property
    def comments(self) -> list[Comment]: ...
    @property
    def used_variables(self) -> list[Token]: ...
    @property
    def slots(self) -> list[StaticNamedSlot]: ...

@final
class TagRules:
    def __new__(
        cls,
        allowed_attrs: Sequence[Sequence[str]] | None = None,
        required_attrs: Sequence[Sequence[str]] = ...,
        allowed_slots: Sequence[str] | None = None,
        required_slots: Sequence[str] = ...,
        slot_data_fields: Mapping[str, Sequence[str]] = ...,
    ) -> TagRules: ...
    @property
    def allowed_attrs(self) -> list[list[str]] | None: ...
    @property
    def required_attrs(self) -> list[list[str]]: ...
    @property
    def allowed_slots(self) -> list[str] | None: ...
    @property
    def required_slots(self) -> list[str]: ...
    @property
    def slot_data_fields(self) -> dict[str, list[str]]: ...

@final
class ForeignSpan:
    def __new__(
        cls, start_byte: int, end_byte: int, provider: str, ordinal: int = 0, may_control_body: bool = False
    ) -> ForeignSpan: ...
    @property
    def start_byte(self) -> int: ...
    @property
    def end_byte(self) -> int: ...
    @property
    def provider(self) -> str: ...
    @property
    def ordinal(self) -> int: ...
    @property
    def may_control_body(self) -> bool: ...

@final
class ParseOptions:
    def __new__(
        cls, foreign_spans: Sequence[ForeignSpan] = ..., source_offset: int = 0, root_source: str | None = None
    ) -> ParseOptions: ...
    @property
    def foreign_spans(self) -> list[ForeignSpan]: ...
    @property
    def source_offset(self) -> int: ...
    @property
    def root_source(self) -> str | None: ...

HTML_VOID_ELEMENTS: frozenset[str]
RESERVED_TAG_NAMES: frozenset[str]
VELMO_DIRECTIVE_NAMES: frozenset[str]
STRUCTURAL_TAG_ATTRIBUTE_NAMES: Mapping[str, frozenset[str]]
