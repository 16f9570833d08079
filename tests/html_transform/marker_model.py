"""A plain-Python model of mark_html and scan_alpine_html, written from the
start-tag scanner and raw-text rules, used as a differential oracle."""

WS = " \t\n\f\r"
VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track", "wbr"}
RAW = {"style", "title", "script", "textarea"}


def is_letter(c):
    return ("a" <= c <= "z") or ("A" <= c <= "Z")


def is_alpine(name):
    return bool(name) and (name[0] in ":@" or (len(name) >= 2 and name[0] in "xX" and name[1] == "-"))


def scan_start_tag(s, lt, requested):
    """(name_start, name_end, attributes_end, tag_end, self_closing, found, value, alpine)."""
    n = len(s)
    p = lt + 1
    while p < n and s[p] not in WS + "/>":
        p += 1
    name_end = attributes_end = p
    found, value, alpine = False, None, False
    if p == n:
        return lt + 1, name_end, n, n, False, found, value, alpine
    while True:
        while p < n and (s[p] in WS or (s[p] == "/" and not s.startswith("/>", p))):
            p += 1
        if p == n:
            return lt + 1, name_end, attributes_end, n, False, found, value, alpine
        if s.startswith("/>", p):
            return lt + 1, name_end, attributes_end, p + 2, True, found, value, alpine
        if s[p] == ">":
            return lt + 1, name_end, attributes_end, p + 1, False, found, value, alpine
        start = p
        while p < n and s[p] not in WS + "/=>":
            p += 1
        name = s[start:p]
        alpine = alpine or is_alpine(name)
        q = p
        while q < n and s[q] in WS:
            q += 1
        if q < n and s[q] == "=":
            q += 1
            while q < n and s[q] in WS:
                q += 1
            if q == n:
                val, nxt = "", n
            elif s[q] in "\"'":
                close = s.find(s[q], q + 1)
                if close < 0:
                    val, nxt = s[q + 1:], n
                else:
                    val, nxt = s[q + 1:close], close + 1
            else:
                e = q
                while e < n and s[e] not in WS + ">":
                    e += 1
                val, nxt = s[q:e], e
        else:
            val, nxt = "", p
        if name.lower() == requested.lower():
            found, value = True, val
        attributes_end = p = nxt
        if p >= n:
            return lt + 1, name_end, attributes_end, n, False, found, value, alpine


def skip_raw_text(s, start, name):
    if name.lower() not in RAW:
        return False, len(s)
    j = start
    while j + 2 + len(name) <= len(s):
        if s.startswith("</", j) and s[j + 2:j + 2 + len(name)].lower() == name.lower():
            k = j + 2 + len(name)
            if k == len(s) or s[k] in WS + "/>":
                gt = s.find(">", k)
                return True, len(s) if gt < 0 else gt + 1
        j += 1
    return True, len(s)


def end_after(s, start, close):
    at = s.find(close, start)
    return len(s) if at < 0 else at + len(close)


def mark(html, roots, placeholder):
    s, n = html, len(html)
    splice = "".join(f' {r}=""' for r in roots)
    segments, placeholders, current = [], [], []
    pos, depth = 0, 0
    while True:
        lt = s.find("<", pos)
        if lt < 0:
            current.append(s[pos:])
            break
        current.append(s[pos:lt])
        here = splice if depth == 0 else ""
        if s.startswith("<!--", lt):
            end = end_after(s, lt + 4, "-->")
        elif s.startswith("<![CDATA[", lt):
            end = end_after(s, lt + 9, "]]>")
        elif s.startswith("<!", lt) or s.startswith("<?", lt):
            end = end_after(s, lt + 1, ">")
        elif s.startswith("</", lt):
            name_end = lt + 2
            while name_end < n and s[name_end] not in WS + ">":
                name_end += 1
            end = end_after(s, lt + 2, ">")
            if s[lt + 2:name_end].lower() not in VOID:
                depth -= 1
        elif lt + 1 < n and is_letter(s[lt + 1]):
            name_start, name_end, attrs_end, tag_end, self_closing, found, value, _ = scan_start_tag(s, lt, placeholder)
            name = s[name_start:name_end]
            if not self_closing and name.lower() == "template" and found:
                q = tag_end
                while q < n and s[q] in WS:
                    q += 1
                if s.startswith("</", q) and s[q + 2:q + 10].lower() == "template":
                    q += 10
                    while q < n and s[q] in WS:
                        q += 1
                    if q < n and s[q] == ">":
                        close = q + 1
                        placeholders.append((value, s[lt:attrs_end] + here + s[attrs_end:close],
                                             list(roots) if depth == 0 else []))
                        segments.append("".join(current))
                        current = []
                        pos = close
                        continue
            current.append(s[lt:attrs_end] + here + s[attrs_end:tag_end])
            pos = tag_end
            if self_closing or name.lower() in VOID:
                continue
            raw, end = skip_raw_text(s, tag_end, name)
            if raw:
                current.append(s[tag_end:end])
                pos = end
                continue
            depth += 1
            continue
        else:
            current.append("<")
            pos = lt + 1
            continue
        current.append(s[lt:end])
        pos = end
    segments.append("".join(current))
    return segments, placeholders


def has_alpine(s):
    pos, n = 0, len(s)
    while pos < n:
        lt = s.find("<", pos)
        if lt < 0:
            return False
        if s.startswith("<!--", lt):
            at = s.find("-->", lt + 4)
            if at < 0:
                return False
            pos = at + 3
        elif s.startswith("<![CDATA[", lt):
            at = s.find("]]>", lt + 9)
            if at < 0:
                return False
            pos = at + 3
        elif s.startswith(("<!", "<?", "</"), lt):
            at = s.find(">", lt + 1)
            if at < 0:
                return False
            pos = at + 1
        elif lt + 1 < n and is_letter(s[lt + 1]):
            name_start, name_end, _, tag_end, self_closing, _, _, alpine = scan_start_tag(s, lt, "")
            if alpine:
                return True
            pos = tag_end
            name = s[name_start:name_end]
            if not self_closing and name.lower() not in VOID:
                raw, end = skip_raw_text(s, tag_end, name)
                if raw:
                    pos = end
        else:
            pos = lt + 1
    return False
