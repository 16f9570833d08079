"""Hypothesis strategies: small templates, some with foreign markers at text positions."""
from hypothesis import strategies as st

TEXTS = ["a", "b c", " ", "\n", "\r\n", "\u00e9", "\u20acx", "\t", "x\ry", "\U0001f600"]
EXPRS = ["{{ x }}", "{{ a + b }}", "{{ f(y, '\u00e9') }}", "{{\nz }}"]
COMMENTS = ["{# c #}", "<!-- c\n -->", "<!-- <b> -->"]
VOIDS = ["<br>", "<img src=\"a\">", "<br/>", "<input\nvalue='\u00e9'>"]
ATTRS = ["", " class=\"a\"", " title='t \u00e9'", " vl-if=\"x\"", " data-x=1", " id=\"{{ q }}\""]
CONTAINERS = ["script", "style", "title", "textarea", "SCRIPT"]
RAW_BODIES = ["", "{{ y }}<b>", "</vl-ra", "{# #}"]

# A foreign marker; the generator numbers them so each gets its own claim.
MARK = "\x00"


def _leaf(with_marks):
    options = [st.sampled_from(TEXTS), st.sampled_from(EXPRS), st.sampled_from(COMMENTS), st.sampled_from(VOIDS)]
    if with_marks:
        options.append(st.just(MARK))
    return st.one_of(*options)


def _container(with_marks):
    if with_marks:
        # "</scrip" right before a marker would hand the marker a tag name.
        body_piece = st.one_of(st.sampled_from(TEXTS + EXPRS + ["{# n #}", "< b"]), st.just(MARK))
    else:
        body_piece = st.sampled_from(TEXTS + EXPRS + ["{# n #}", "</scrip", "< b"])
    return st.builds(lambda name, attrs, body: f"<{name}{attrs}>{''.join(body)}</{name}>",
                     st.sampled_from(CONTAINERS), st.sampled_from(ATTRS[:3]), st.lists(body_piece, max_size=4))


def _raw(with_marks):
    body = st.sampled_from(RAW_BODIES)
    if with_marks:
        body = st.one_of(body, st.just(MARK + "x"), st.just("{{" + MARK + "}}"))
    return body.map(lambda b: f"<vl-raw>{b}</vl-raw>")


def templates(with_marks=False):
    """Template texts that parse; markers (MARK) stand only where text may stand."""
    leaf = st.one_of(_leaf(with_marks), _container(with_marks), _raw(with_marks))

    def extend(children):
        return st.builds(lambda attrs, kids: f"<div{attrs}>{''.join(kids)}</div>",
                         st.sampled_from([a for a in ATTRS if "vl-if" not in a]), st.lists(children, max_size=4))

    tree = st.recursive(leaf, extend, max_leaves=12)
    return st.lists(tree, max_size=5).map("".join)


def number_marks(src):
    """Replaces each marker by a distinct foreign snippet; returns the text and the snippets."""
    out, snippets = [], []
    for i, piece in enumerate(src.split(MARK)):
        if i:
            snip = f"{{% m{i} %}}"
            snippets.append(snip)
            out.append(snip)
        out.append(piece)
    return "".join(out), snippets


def char_boundaries(text):
    """Every UTF-8 character boundary of the text, as byte offsets."""
    offs, n = [0], 0
    for ch in text:
        n += len(ch.encode())
        offs.append(n)
    return offs
