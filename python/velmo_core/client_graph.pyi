__all__ = ["canonical_json_and_revision"]

# Any strict client-graph value: None, bool, int, float, str, and lists and
# dicts with str keys of those; other values are refused when written.
def canonical_json_and_revision(value: object) -> tuple[str, str]: ...
