"""Byte ranges of text in test sources (the cores report UTF-8 byte offsets)."""


def span(text, needle, nth=0):
    """Byte range (start, end) of the nth occurrence of `needle` in `text`."""
    data, key = text.encode(), needle.encode()
    at = -1
    for _ in range(nth + 1):
        at = data.index(key, at + 1)
    return at, at + len(key)
