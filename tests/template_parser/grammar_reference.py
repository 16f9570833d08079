"""A literal, slow model of the template grammar from `template`: plain parsing-expression
combinators, the three atomicity contexts, the lookahead state and attempt tracking with the
enclosing-rule replacement, written out rule by rule. It builds no tree;
it answers whether a text matches and, when it does not, the attempt position and the message
text of the failure. The tests compare parse_template's grammar failures against it.
"""

NAMES = (
    "EOI template template_element html_comment html_comment_content html_directive directive_content "
    "html_processing_instruction processing_instruction_content html_raw html_raw_start_tag html_raw_end_tag "
    "html_raw_content html_raw_tag_name html_text_container "
    "html_script html_script_start_tag html_script_end_tag html_script_content html_script_text html_script_tag_name "
    "html_style html_style_start_tag html_style_end_tag html_style_content html_style_text html_style_tag_name "
    "html_textarea html_textarea_start_tag html_textarea_end_tag html_textarea_content html_textarea_text "
    "html_textarea_tag_name html_title html_title_start_tag html_title_end_tag html_title_content html_title_text "
    "html_title_tag_name html_tag html_start_tag html_end_tag html_self_closing_tag html_tag_name html_attribute "
    "html_meta_attribute_name html_attribute_name html_attribute_value double_quoted_value single_quoted_value "
    "unquoted_value template_expression template_comment template_comment_content text python_expr python_comment "
    "python_str_triple_double python_str_triple_single python_str_double python_str_single python_esc "
    "python_nested_curly python_other_char fill_data_pattern fill_data_destructure fill_data_item fill_data_rest "
    "fill_data_field fill_data_identifier fill_data_ws fill_data_ws_required spacing spacing_with_whitespace "
    "WHITESPACE"
).split()
assert len(NAMES) == 75
ID = {name: i for i, name in enumerate(NAMES)}
CONTAINERS = ("script", "style", "textarea", "title")

NORMAL, ATOMIC, COMPOUND = "normal", "atomic", "compound-atomic"


def names(rules):
    n = [NAMES[r] for r in rules]
    if len(n) <= 2:
        return " or ".join(n)
    return ", ".join(n[:-1]) + ", or " + n[-1]


class Reference:
    def __init__(self, text):
        self.b = text.encode()
        self.pos = 0
        self.atomicity = "non-atomic"
        self.look = "none"
        self.P = 0
        self.E = []
        self.U = []

    # ---- rule handling and attempt tracking ----

    def rule(self, name, kind, body):
        if kind == COMPOUND:
            saved = self.atomicity
            self.atomicity = COMPOUND
            try:
                return self.handle(ID[name], body)
            finally:
                self.atomicity = saved
        if kind == ATOMIC:
            return self.handle(ID[name], lambda: self.in_context(ATOMIC, body))
        return self.handle(ID[name], body)

    def in_context(self, atomicity, body):
        saved = self.atomicity
        self.atomicity = atomicity
        try:
            return body()
        finally:
            self.atomicity = saved

    def handle(self, rid, body):
        p = self.pos
        if p == self.P:
            a, e, u = len(self.E) + len(self.U), len(self.E), len(self.U)
        else:
            a = e = u = 0
        ok = body()
        if not ok:
            self.pos = p
        negative = self.look == "negative"
        if self.atomicity != ATOMIC and (ok == negative):
            b = len(self.E) + len(self.U) if p == self.P else 0
            if b != a + 1:
                if p == self.P:
                    del self.E[e:]
                    del self.U[u:]
                elif p > self.P:
                    self.E.clear()
                    self.U.clear()
                    self.P = p
                if p == self.P:
                    (self.U if negative else self.E).append(rid)
        return ok

    # ---- combinators and terminals ----

    def seq(self, *parts):
        p = self.pos
        for part in parts:
            if not part():
                self.pos = p
                return False
        return True

    def star(self, f):
        while True:
            p = self.pos
            if not f() or self.pos == p:
                self.pos = p
                return True

    def plus(self, f):
        return f() and self.star(f)

    def opt(self, f):
        f()
        return True

    def peek(self, positive, f):
        saved, p = self.look, self.pos
        if positive:
            self.look = "negative" if saved == "negative" else "positive"
        else:
            self.look = "positive" if saved == "negative" else "negative"
        ok = f()
        self.pos, self.look = p, saved
        return ok if positive else not ok

    def neg(self, f):
        return lambda: self.peek(False, f)

    def lit(self, s):
        s = s.encode()

        def match():
            if self.b.startswith(s, self.pos):
                self.pos += len(s)
                return True
            return False
        return match

    def ilit(self, s):
        def match():
            piece = self.b[self.pos:self.pos + len(s)]
            if piece.lower() == s.encode() and len(piece) == len(s) and all(c < 128 for c in piece):
                self.pos += len(s)
                return True
            return False
        return match

    def letter(self):
        if self.pos < len(self.b) and chr(self.b[self.pos]).isascii() and chr(self.b[self.pos]).isalpha():
            self.pos += 1
            return True
        return False

    def any(self):
        if self.pos >= len(self.b):
            return False
        lead = self.b[self.pos]
        n = 1 if lead < 0x80 else 2 if lead < 0xE0 else 3 if lead < 0xF0 else 4
        self.pos = min(self.pos + n, len(self.b))
        return True

    def one_of(self, *alternatives):
        return lambda: any(alt() for alt in alternatives)

    def until(self, *stops):
        """(!(stop | ...) ~ ANY)"""
        return lambda: self.seq(self.neg(self.one_of(*stops)), self.any)

    # ---- the rules ----

    def EOI(self):
        return self.rule("EOI", NORMAL, lambda: self.pos == len(self.b))

    def template(self):
        return self.rule("template", COMPOUND, lambda: self.seq(lambda: self.star(self.template_element), self.EOI))

    def template_element(self):
        return self.rule("template_element", NORMAL, self.one_of(
            self.html_comment, self.html_directive, self.html_processing_instruction, self.html_raw,
            self.html_text_container, self.html_tag, self.template_expression, self.template_comment, self.text))

    def html_comment(self):
        return self.rule("html_comment", NORMAL,
                         lambda: self.seq(self.lit("<!--"), self.html_comment_content, self.lit("-->")))

    def html_comment_content(self):
        return self.rule("html_comment_content", ATOMIC, lambda: self.star(self.until(self.lit("-->"))))

    def html_directive(self):
        return self.rule("html_directive", ATOMIC,
                         lambda: self.seq(self.lit("<!"), self.directive_content, self.lit(">")))

    def directive_content(self):
        return self.rule("directive_content", ATOMIC, lambda: self.star(self.until(self.lit(">"))))

    def html_processing_instruction(self):
        return self.rule("html_processing_instruction", ATOMIC,
                         lambda: self.seq(self.lit("<?"), self.processing_instruction_content, self.lit(">")))

    def processing_instruction_content(self):
        return self.rule("processing_instruction_content", ATOMIC, lambda: self.star(self.until(self.lit(">"))))

    def attributes_and_spacing(self):
        return self.seq(lambda: self.star(lambda: self.seq(self.spacing_with_whitespace, self.html_attribute)),
                        lambda: self.star(self.spacing))

    def html_raw(self):
        return self.rule("html_raw", NORMAL,
                         lambda: self.seq(self.html_raw_start_tag, self.html_raw_content, self.html_raw_end_tag))

    def html_raw_start_tag(self):
        return self.rule("html_raw_start_tag", NORMAL, lambda: self.seq(
            self.lit("<"), self.html_raw_tag_name, self.attributes_and_spacing, self.lit(">")))

    def html_raw_end_tag(self):
        return self.rule("html_raw_end_tag", NORMAL, lambda: self.seq(
            self.lit("</"), self.html_raw_tag_name, self.attributes_and_spacing, self.lit(">")))

    def html_raw_content(self):
        return self.rule("html_raw_content", ATOMIC, lambda: self.star(self.until(self.html_raw_end_tag)))

    def html_raw_tag_name(self):
        return self.rule("html_raw_tag_name", ATOMIC, self.lit("vl-raw"))

    def html_text_container(self):
        return self.rule("html_text_container", NORMAL,
                         self.one_of(*(lambda x=x: self.container(x) for x in CONTAINERS)))

    def container(self, x):
        return self.rule(f"html_{x}", NORMAL, lambda: self.seq(
            lambda: self.container_tag(x, "start", "<"), lambda: self.container_content(x),
            lambda: self.container_tag(x, "end", "</")))

    def container_tag(self, x, which, open_):
        return self.rule(f"html_{x}_{which}_tag", NORMAL, lambda: self.seq(
            self.lit(open_), lambda: self.container_tag_name(x), self.attributes_and_spacing, self.lit(">")))

    def container_content(self, x):
        return self.rule(f"html_{x}_content", NORMAL, lambda: self.star(self.one_of(
            self.template_expression, self.template_comment, lambda: self.container_text(x))))

    def container_text(self, x):
        return self.rule(f"html_{x}_text", ATOMIC, lambda: self.plus(self.until(
            lambda: self.container_tag(x, "end", "</"), self.lit("{{"), self.lit("{#"))))

    def container_tag_name(self, x):
        return self.rule(f"html_{x}_tag_name", ATOMIC, self.ilit(x))

    def html_tag(self):
        return self.rule("html_tag", NORMAL,
                         self.one_of(self.html_start_tag, self.html_end_tag, self.html_self_closing_tag))

    def html_start_tag(self):
        return self.rule("html_start_tag", COMPOUND, lambda: self.seq(
            self.lit("<"), self.html_tag_name, self.attributes_and_spacing, self.lit(">")))

    def html_end_tag(self):
        return self.rule("html_end_tag", COMPOUND, lambda: self.seq(
            self.lit("</"), self.html_tag_name, self.attributes_and_spacing, self.lit(">")))

    def html_self_closing_tag(self):
        return self.rule("html_self_closing_tag", COMPOUND, lambda: self.seq(
            self.lit("<"), self.html_tag_name, self.attributes_and_spacing, self.lit("/"), self.lit(">")))

    def html_tag_name(self):
        return self.rule("html_tag_name", ATOMIC, lambda: self.seq(self.letter, lambda: self.star(self.until(
            self.WHITESPACE, self.lit("/"), self.lit(">"), self.lit("{#")))))

    def attribute_name_char(self):
        return self.until(self.WHITESPACE, self.lit("="), self.lit("/"), self.lit(">"), self.lit("<"),
                          self.lit("{#"))

    def html_attribute(self):
        return self.rule("html_attribute", NORMAL, lambda: self.seq(
            self.one_of(self.html_meta_attribute_name, self.html_attribute_name),
            lambda: self.opt(self.html_attribute_value)))

    def html_meta_attribute_name(self):
        return self.rule("html_meta_attribute_name", ATOMIC,
                         lambda: self.seq(self.lit("#vl-"), lambda: self.star(self.attribute_name_char())))

    def html_attribute_name(self):
        return self.rule("html_attribute_name", ATOMIC, lambda: self.plus(self.attribute_name_char()))

    def html_attribute_value(self):
        return self.rule("html_attribute_value", NORMAL, lambda: self.seq(
            lambda: self.star(self.WHITESPACE), self.lit("="), lambda: self.star(self.WHITESPACE),
            self.one_of(self.double_quoted_value, self.single_quoted_value, self.unquoted_value)))

    def quoted(self, name, q):
        return self.rule(name, ATOMIC, lambda: self.seq(
            self.lit(q), lambda: self.star(self.until(self.lit(q))), self.lit(q)))

    def double_quoted_value(self):
        return self.quoted("double_quoted_value", '"')

    def single_quoted_value(self):
        return self.quoted("single_quoted_value", "'")

    def unquoted_value(self):
        return self.rule("unquoted_value", ATOMIC, lambda: self.plus(self.until(
            self.WHITESPACE, self.lit('"'), self.lit("'"), self.lit("="), self.lit("<"), self.lit(">"),
            self.lit("{#"))))

    def template_expression(self):
        return self.rule("template_expression", COMPOUND, lambda: self.seq(
            self.lit("{{"), lambda: self.star(self.WHITESPACE), self.python_expr,
            lambda: self.star(self.WHITESPACE), self.lit("}}")))

    def template_comment(self):
        return self.rule("template_comment", ATOMIC,
                         lambda: self.seq(self.lit("{#"), self.template_comment_content, self.lit("#}")))

    def template_comment_content(self):
        return self.rule("template_comment_content", ATOMIC, lambda: self.star(self.until(self.lit("#}"))))

    def text(self):
        tag_start = lambda: self.seq(self.lit("<"), self.one_of(  # noqa: E731
            self.letter, self.lit("/"), self.lit("!"), self.lit("?")))
        return self.rule("text", ATOMIC, lambda: self.plus(lambda: self.seq(
            self.neg(tag_start), self.neg(self.lit("{{")), self.neg(self.lit("{#")), self.any)))

    def python_expr(self):
        return self.rule("python_expr", COMPOUND, lambda: self.star(self.one_of(
            self.python_comment, self.python_str_triple_double, self.python_str_triple_single,
            self.python_str_double, self.python_str_single, self.python_nested_curly, self.python_other_char)))

    def python_comment(self):
        return self.rule("python_comment", ATOMIC, lambda: self.seq(self.lit("#"), lambda: self.star(self.until(
            self.lit("\r"), self.lit("\n"), self.lit("}}")))))

    def python_str_triple_double(self):
        return self.quoted("python_str_triple_double", '"""')

    def python_str_triple_single(self):
        return self.quoted("python_str_triple_single", "'''")

    def python_str(self, name, q):
        return self.rule(name, ATOMIC, lambda: self.seq(
            self.lit(q), lambda: self.star(self.one_of(self.python_esc, self.until(self.lit(q)))), self.lit(q)))

    def python_str_double(self):
        return self.python_str("python_str_double", '"')

    def python_str_single(self):
        return self.python_str("python_str_single", "'")

    def python_esc(self):  # silent
        return self.seq(self.lit("\\"), self.any)

    def python_nested_curly(self):  # silent
        return self.seq(self.lit("{"), self.python_expr, self.lit("}"))

    def python_other_char(self):
        return self.rule("python_other_char", NORMAL,
                         lambda: self.seq(self.neg(self.lit("}")), self.neg(self.lit("{")), self.any))

    def spacing(self):
        return self.rule("spacing", COMPOUND, self.one_of(self.WHITESPACE, self.template_comment))

    def spacing_with_whitespace(self):
        return self.rule("spacing_with_whitespace", COMPOUND, lambda: self.plus(lambda: self.seq(
            lambda: self.star(self.template_comment), self.WHITESPACE, lambda: self.star(self.template_comment))))

    def WHITESPACE(self):  # silent, atomic body of literals only
        return self.one_of(self.lit(" "), self.lit("\t"), self.lit("\n"), self.lit("\r"))()


def match_template(text):
    """None when `template` matches the whole text, else (position, message text)."""
    r = Reference(text)
    if r.template():
        return None
    E, U = sorted(set(r.E)), sorted(set(r.U))
    if E and U:
        message = f"unexpected {names(U)}; expected {names(E)}"
    elif U:
        message = f"unexpected {names(U)}"
    elif E:
        message = f"expected {names(E)}"
    else:
        message = "unknown parsing error"
    return r.P, message
