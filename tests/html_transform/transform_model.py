"""A plain-Python model of transform_html, written from its reading and writing
rules, used as a differential oracle. `script` and `style` bodies are raw text."""

WS = " \t\r\n"
HTML_WS = " \t\n\f\r"
VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track", "wbr"}

SYNTAX = "syntax error: "
ILL = "ill-formed document: "
TAG_NOT_CLOSED = SYNTAX + "tag not closed: `>` not found before end of input"
UNKNOWN = SYNTAX + "unknown or missed symbol in markup"
PI_NOT_CLOSED = SYNTAX + "processing instruction or xml declaration not closed: `?>` not found before end of input"
COMMENT_NOT_CLOSED = SYNTAX + "comment not closed: `-->` not found before end of input"
DOCTYPE_NOT_CLOSED = SYNTAX + "DOCTYPE not closed: `>` not found before end of input"
CDATA_NOT_CLOSED = SYNTAX + "CDATA not closed: `]]>` not found before end of input"
NO_DOCTYPE_NAME = ILL + "`<!DOCTYPE>` declaration does not contain a name of a document type"


class ModelError(Exception):
    pass


def unquoted_gt(s, start):
    """The first `>` at or after `start` outside a quoted run, or None."""
    quote = None
    for i in range(start, len(s)):
        c = s[i]
        if quote:
            if c == quote:
                quote = None
        elif c == ">":
            return i
        elif c in "\"'":
            quote = c
    return None


def raw_text_close(s, start, name):
    """Offset of `</name` (any case) followed by the end, HTML whitespace, `/` or `>`."""
    i = start
    while i + 2 + len(name) <= len(s):
        if s[i:i + 2] == "</" and s[i + 2:i + 2 + len(name)].lower() == name.lower():
            k = i + 2 + len(name)
            if k == len(s) or s[k] in HTML_WS + "/>":
                return i
        i += 1
    return None


def tracked_value(content, tracked):
    """The tracked attribute's raw quoted value in a tag's content, or None."""
    n = len(content)
    p = 0
    while p < n and content[p] not in WS:
        p += 1
    with_value = set()
    while True:
        while p < n and content[p] in WS:
            p += 1
        if p == n:
            return None
        start = p
        while p < n and content[p] != "=" and content[p] not in WS:
            p += 1
        name = content[start:p]
        if p == n:
            return None
        if content[p] in WS:
            while p < n and content[p] in WS:
                p += 1
            if p == n:
                return None
            if content[p] != "=":
                continue
        if name in with_value:
            while p < n and content[p] not in WS:
                p += 1
            if p == n:
                return None
            continue
        with_value.add(name)
        p += 1
        while p < n and content[p] in WS:
            p += 1
        if p == n:
            return None
        if content[p] in "\"'":
            close = content.find(content[p], p + 1)
            if close < 0:
                return None
            if name == tracked:
                return content[p + 1:close]
            p = close + 1
        else:
            while p < n and content[p] not in WS:
                p += 1
            if p == n:
                return None


def transform(html, roots, alls, check_end_names=False, tracked=None):
    s = html[1:] if html.startswith("\ufeff") else html
    n = len(s)
    out, stack, captured = [], [], []
    depth, pos, raw = 0, 0, None
    while True:
        if raw is not None:
            close = raw_text_close(s, pos, raw)
            close = n if close is None else close
            out.append(s[pos:close])
            pos, raw = close, None
        if pos >= n:
            break
        if s[pos] != "<":
            end = s.find("<", pos)
            end = n if end < 0 else end
            out.append(s[pos:end])
            pos = end
            continue
        lt = pos
        if lt + 1 >= n:
            raise ModelError(TAG_NOT_CLOSED)
        c1 = s[lt + 1]
        if c1 == "!":
            c2 = s[lt + 2] if lt + 2 < n else ""
            if c2 == "-":
                close = s.find("-->", lt + 4) if s.startswith("<!--", lt) else -1
                if close < 0:
                    raise ModelError(COMMENT_NOT_CLOSED)
                out.append("<!--" + s[lt + 4:close] + "-->")
                pos = close + 3
            elif c2 == "[":
                close = s.find("]]>", lt + 9) if s.startswith("<![CDATA[", lt) else -1
                if close < 0:
                    raise ModelError(CDATA_NOT_CLOSED)
                out.append("<![CDATA[" + s[lt + 9:close] + "]]>")
                pos = close + 3
            elif c2 in ("D", "d"):
                level, close = 1, None
                for i in range(lt + 1, n):
                    if s[i] == "<":
                        level += 1
                    elif s[i] == ">":
                        level -= 1
                        if level == 0:
                            close = i
                            break
                if close is None or s[lt + 1:lt + 9].lower() != "!doctype" or close < lt + 9:
                    raise ModelError(DOCTYPE_NOT_CLOSED)
                content = s[lt + 9:close].lstrip(WS)
                if not content:
                    raise ModelError(NO_DOCTYPE_NAME)
                out.append("<!DOCTYPE " + content + ">")
                pos = close + 1
            else:
                raise ModelError(UNKNOWN)
        elif c1 == "?":
            gt = next((g for g in range(lt + 2, n) if s[g] == ">" and s[g - 1] == "?"), None)
            if gt is None or gt - 1 == lt + 1:
                raise ModelError(PI_NOT_CLOSED)
            out.append("<?" + s[lt + 2:gt - 1] + "?>")
            pos = gt + 1
        elif c1 == "/":
            gt = unquoted_gt(s, lt + 2)
            if gt is None:
                raise ModelError(TAG_NOT_CLOSED)
            name = s[lt + 2:gt].rstrip(WS)
            if not stack:
                raise ModelError(ILL + f"close tag `</{name}>` does not match any open tag")
            open_name = stack.pop()
            if check_end_names and open_name != name:
                raise ModelError(ILL + f"expected `</{open_name}>`, but `</{name}>` was found")
            pos = gt + 1
            if name.lower() not in VOID:
                out.append("</" + name + ">")
                depth -= 1
        else:
            gt = unquoted_gt(s, lt + 1)
            if gt is None:
                raise ModelError(TAG_NOT_CLOSED)
            content = s[lt + 1:gt]
            pos = gt + 1
            empty = content.endswith("/")
            if empty:
                content = content[:-1]
            name = content
            for i, c in enumerate(content):
                if c in WS:
                    name = content[:i]
                    break
            added = (list(roots) if depth == 0 else []) + list(alls)
            content += "".join(f' {a}=""' for a in added)
            if tracked is not None:
                value = tracked_value(content, tracked)
                if value is not None:
                    captured.append((value, added))
            if empty:
                out.append("<" + content + "/>")
            else:
                stack.append(name)
                if name.lower() in VOID:
                    out.append("<" + content + "/>")
                else:
                    out.append("<" + content + ">")
                    depth += 1
                    if name.lower() in ("script", "style"):
                        raw = name
    result = {}
    for value, added in captured:
        result[value] = list(added)
    return "".join(out), result
