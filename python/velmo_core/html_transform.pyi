from collections.abc import Sequence

__all__ = ["transform_html", "mark_html", "scan_alpine_html"]

def transform_html(
    html: str,
    root_attributes: Sequence[str],
    all_attributes: Sequence[str],
    *,
    check_end_names: bool | None = False,
    track_added_attributes_for_tags_with_this_attribute: str | None = None,
) -> tuple[str, dict[str, list[str]]]: ...
def mark_html(
    html: str, root_attributes: Sequence[str], placeholder_attr: str
) -> tuple[list[str], list[tuple[str, str, list[str]]]]: ...
def scan_alpine_html(html_fragments: Sequence[str]) -> list[bool]: ...
