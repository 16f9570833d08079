/*
 * Turns one node of a syntax tree back into Python source text. unparse makes a Generator whose
 * visit dispatches on the node's kind to one emitter per kind; every emitter appends to the shared
 * `out` string. Each call passes down the lowest precedence level its position accepts, and a node
 * wraps itself in parentheses only when that demand exceeds its own level. Any problem (a bad node
 * id, nesting past the depth limit, an unexpected f-string part, a string no quote can hold) is
 * thrown as Failure and becomes the error side of unparse's result. f-string and t-string pieces
 * are written into side buffers by moving `out` aside, then joined under one quote kind that every
 * literal piece fits.
 */
#include "platform/python/generator.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "platform/limits.h"
#include "platform/python/dump.h"
#include "platform/python/literals.h"
#include "platform/unicode/properties.h"

namespace velmo::python {

// Marks the per-kind emitters in GNU attribute form; a compiler that does not know the attribute
// ignores it.
#define VELMO_GEN_OUTLINE [[gnu::noinline]]

namespace {

// The precedence ladder, lowest first.
enum Prec : int {
  // Levels only ever compare as numbers: an emitter adds parentheses when the demanded level is
  // above its own, so an Or visited with an ARITH demand is written in parentheses.
  NAMED_EXPR = 1, TUPLE, YIELD, TEST, OR, AND, NOT, CMP, EXPR, BXOR, BAND, SHIFT, ARITH, TERM, FACTOR,
  POWER, AWAIT, ATOM,
};
// Bitwise or shares the EXPR rung, one step below BXOR.
constexpr int BOR = EXPR;
// Clamps at ATOM, so asking for one level above an atom still gives ATOM.
int next(int p) { return p >= ATOM ? ATOM : p + 1; }

int binop_precedence(Operator op) {
  switch (op) {
    case Operator::Add: case Operator::Sub: return ARITH;
    case Operator::Mult: case Operator::MatMult: case Operator::Div: case Operator::Mod: case Operator::FloorDiv: return TERM;
    case Operator::LShift: case Operator::RShift: return SHIFT;
    case Operator::BitOr: return BOR;
    case Operator::BitXor: return BXOR;
    case Operator::BitAnd: return BAND;
    case Operator::Pow: return POWER;
  }
  // An operator value outside the switch counts as ATOM, which never takes parentheses of its own.
  return ATOM;
}

// Thrown from any depth of the recursion and caught only in unparse, whose error becomes
// `message`.
struct Failure {
  std::string message;
};

// The order is the preference order: narrowing keeps it, and joined_str writes the first kind
// left, so a single quote wins whenever it still fits.
const char* const kAllQuotes[] = {"'", "\"", "\"\"\"", "'''"};

// The escape a string literal writes for one character: backslashes and
// non-printable characters as unicode_escape writes them.
void escape_char(std::string& out, char32_t c, bool escape_special_whitespace) {
  // With escape_special_whitespace false a raw newline or tab passes through, which
  // str_literal_helper then detects to require a triple quote.
  if (!escape_special_whitespace && (c == U'\n' || c == U'\t')) {
    out.push_back(char(c));
    return;
  }
  if (c == U'\\') {
    out += "\\\\";
    return;
  }
  // ASCII is printable only from 0x20 to 0x7E; beyond ASCII, unicode::is_printable decides.
  bool printable = c < 0x80 ? (c >= 0x20 && c < 0x7F) : unicode::is_printable(c);
  if (printable) {
    append_code_point(out, c);
    return;
  }
  static const char hex[] = "0123456789abcdef";
  if (c == U'\t') out += "\\t";
  else if (c == U'\n') out += "\\n";
  else if (c == U'\r') out += "\\r";
  else if (c <= 0xFF) {
    out += "\\x";
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  } else if (c <= 0xFFFF) {
    out += "\\u";
    for (int k = 3; k >= 0; --k) out.push_back(hex[(c >> (4 * k)) & 15]);
  } else {
    out += "\\U";
    for (int k = 7; k >= 0; --k) out.push_back(hex[(c >> (4 * k)) & 15]);
  }
}

// Chooses quotes for a literal so that it needs as few escapes as possible.
// `quotes` narrows to the quote kinds that remain possible.
std::string str_literal_helper(std::string_view s, std::vector<std::string>& quotes, bool escape_special_whitespace) {
  // Escapes the whole text first, so each candidate quote is tested against exactly what will be
  // written.
  std::string escaped;
  for (std::size_t i = 0; i < s.size();) escape_char(escaped, next_code_point(s, i), escape_special_whitespace);
  std::vector<std::string> possible;
  bool has_newline = escaped.find('\n') != std::string::npos;
  for (auto& q : quotes) {
    // A raw newline can only remain when special whitespace was left unescaped, and then only
    // triple quotes can hold it.
    if (has_newline && q.size() != 3) continue;
    // A quote kind found in the text would end the literal early.
    if (escaped.find(q) != std::string::npos) continue;
    possible.push_back(q);
  }
  // No kind fits: the text comes from str_repr without its quotes, and the kinds narrow to the
  // first open one containing repr's quote character, or to that character alone when none does.
  if (possible.empty()) {
    std::string r = str_repr(s);
    std::string quote(1, r[0]);
    for (auto& q : quotes)
      if (q.find(r[0]) != std::string::npos) {
        quote = q;
        break;
      }
    quotes = {quote};
    return r.substr(1, r.size() - 2);
  }
  // A last character equal to the quote's would merge with the closing quote; the stable sort
  // moves kinds that start with a different character to the front, keeping their order, and only
  // if every open kind starts with it is the character escaped: `x'` under `'''` alone becomes
  // `x\'`.
  if (!escaped.empty()) {
    char last = escaped.back();
    std::stable_sort(possible.begin(), possible.end(),
                     [&](const std::string& a, const std::string& b) { return (a[0] == last) < (b[0] == last); });
    if (possible[0][0] == last) {
      escaped.pop_back();
      escaped.push_back('\\');
      escaped.push_back(last);
    }
  }
  quotes = std::move(possible);
  return escaped;
}

// Python's hard keywords, by length.
bool is_keyword(std::string_view id) {
  auto any = [&](std::initializer_list<std::string_view> words) {
    for (std::string_view w : words)
      if (w == id) return true;
    return false;
  };
  switch (id.size()) {
    case 2: return any({"as", "if", "in", "is", "or"});
    case 3: return any({"and", "def", "del", "for", "not", "try"});
    case 4: return any({"None", "True", "elif", "else", "from", "pass", "with"});
    case 5: return any({"False", "async", "await", "break", "class", "raise", "while", "yield"});
    case 6: return any({"assert", "except", "global", "import", "lambda", "return"});
    case 7: return any({"finally"});
    case 8: return any({"continue", "nonlocal"});
    default: return false;
  }
}

// Holds a reference to the tree, which must outlive the generator; `out` is read by unparse once
// visit returns.
class Generator {
 public:
  explicit Generator(const Tree& t) : t_(t) {}
  std::string out;

  // Checks the id before any use of the tree and raises depth_ on entry, lowering it on a normal
  // return.
  void visit(NodeId id, int prec) {
    if (id == kNoNode || id >= t_.nodes.size()) throw Failure{"missing node"};
    if (++depth_ > limits::kMaxPythonOutputDepth) throw Failure{"expression is too deeply nested"};
    const Node& n = t_[id];
    // One small out-of-line function per kind keeps this recursive frame small.
    switch (n.kind) {
      // Name and Arg carry only their text.
      case Kind::Name: case Kind::Arg: identifier(n.text); break;
      case Kind::Constant: constant(n); break;
      case Kind::BoolOp: bool_op(n, prec); break;
      case Kind::NamedExpr: named_expr(n, prec); break;
      case Kind::BinOp: bin_op(n, prec); break;
      case Kind::UnaryOp: unary_op(n, prec); break;
      case Kind::Lambda: lambda(n, prec); break;
      case Kind::IfExp: if_exp(n, prec); break;
      case Kind::Dict: dict(n); break;
      case Kind::Set: case Kind::List: case Kind::Tuple: sequence(n, prec); break;
      case Kind::ListComp: case Kind::SetComp: case Kind::GeneratorExp: case Kind::DictComp: comprehension_display(n); break;
      case Kind::Await: case Kind::Yield: case Kind::YieldFrom: prefixed(n, prec); break;
      case Kind::Compare: compare(n, prec); break;
      case Kind::Call: call(n); break;
      case Kind::Attribute: attribute(n); break;
      case Kind::Subscript: subscript(n); break;
      case Kind::Starred: starred(n); break;
      case Kind::Slice: slice(n); break;
      case Kind::JoinedStr: case Kind::TemplateStr: joined_str(n); break;
      case Kind::FormattedValue: case Kind::Interpolation: formatted_value(n); break;
      case Kind::Keyword: keyword(id); break;
      case Kind::Comprehension: comprehension(id); break;
      case Kind::Arguments: arguments(id); break;
    }
    --depth_;
  }

 private:
  void open_if(bool parens) {
    if (parens) out.push_back('(');
  }
  void close_if(bool parens) {
    if (parens) out.push_back(')');
  }

  VELMO_GEN_OUTLINE void bool_op(const Node& n, int prec) {
    // Operands demand rising levels: with items x, y, z under And, x is visited at NOT, y at CMP
    // and z at EXPR, so a `not q` as the second operand is written in parentheses.
    int op_prec = n.op == std::uint8_t(BoolOperator::And) ? AND : OR;
    bool parens = prec > op_prec;
    open_if(parens);
    const char* sep = n.op == std::uint8_t(BoolOperator::And) ? " and " : " or ";
    // As the reference generator does, each operand demands one level more.
    int level = op_prec;
    for (std::size_t i = 0; i < n.items.size(); ++i) {
      if (i) out += sep;
      level = next(level);
      visit(n.items[i], level);
    }
    close_if(parens);
  }

  VELMO_GEN_OUTLINE void named_expr(const Node& n, int prec) {
    // Both sides are demanded at ATOM, so `x := (a + b)` keeps its parentheses; the whole is bare
    // only where NAMED_EXPR is demanded.
    bool parens = prec > NAMED_EXPR;
    open_if(parens);
    visit(n.a, ATOM);
    out += " := ";
    visit(n.b, ATOM);
    close_if(parens);
  }

  VELMO_GEN_OUTLINE void bin_op(const Node& n, int prec) {
    Operator op = Operator(n.op);
    int p = binop_precedence(op);
    bool parens = prec > p;
    open_if(parens);
    // Power binds to the right: its left side demands one level more, so `(a ** b) ** c` keeps
    // parentheses and `a ** b ** c` needs none; other operators do the reverse, so `a - (b - c)`
    // keeps them and `a - b - c` does not.
    bool right_assoc = op == Operator::Pow;
    visit(n.a, right_assoc ? next(p) : p);
    out.push_back(' ');
    out += operator_symbol(op);
    out.push_back(' ');
    visit(n.b, right_assoc ? p : next(p));
    close_if(parens);
  }

  VELMO_GEN_OUTLINE void unary_op(const Node& n, int prec) {
    UnaryOperator op = UnaryOperator(n.op);
    // "not" sits at NOT and is followed by a space; the other unary operators sit at FACTOR with
    // none, and an operand visited at FACTOR lets `--x` stay bare.
    int p = op == UnaryOperator::Not ? NOT : FACTOR;
    bool parens = prec > p;
    open_if(parens);
    out += unary_symbol(op);
    if (p != FACTOR) out.push_back(' ');
    visit(n.a, p);
    close_if(parens);
  }

  VELMO_GEN_OUTLINE void lambda(const Node& n, int prec) {
    bool parens = prec > TEST;
    open_if(parens);
    out += "lambda";
    // When arguments writes nothing, the space after "lambda" is taken back, giving "lambda: x".
    std::size_t mark = out.size();
    out.push_back(' ');
    arguments(n.a);
    if (out.size() == mark + 1) out.pop_back();
    out += ": ";
    visit(n.b, TEST);
    close_if(parens);
  }

  VELMO_GEN_OUTLINE void if_exp(const Node& n, int prec) {
    bool parens = prec > TEST;
    open_if(parens);
    // Body first, then test, then orelse; body and test demand above TEST so a nested conditional
    // there is parenthesized, while orelse at TEST lets `a if b else c if d else e` chain bare.
    visit(n.b, next(TEST));
    out += " if ";
    visit(n.a, next(TEST));
    out += " else ";
    visit(n.c, TEST);
    close_if(parens);
  }

  VELMO_GEN_OUTLINE void dict(const Node& n) {
    out.push_back('{');
    // A kNoNode key marks `**mapping` unpacking, whose value at EXPR keeps `**(a or b)` in
    // parentheses; the loop stops at the shorter list.
    for (std::size_t i = 0; i < n.items.size() && i < n.items2.size(); ++i) {
      if (i) out += ", ";
      if (n.items[i] == kNoNode) {
        out += "**";
        visit(n.items2[i], EXPR);
      } else {
        visit(n.items[i], TEST);
        out += ": ";
        visit(n.items2[i], TEST);
      }
    }
    out.push_back('}');
  }

  VELMO_GEN_OUTLINE void sequence(const Node& n, int prec) {
    if (n.kind == Kind::Set) {
      if (n.items.empty()) {
        // An empty set has no display, and `{}` is a dict, so an empty tuple is unpacked into
        // braces instead.
        out += "{*()}";
        return;
      }
      out.push_back('{');
      items(n.items, ", ");
      out.push_back('}');
    } else if (n.kind == Kind::List) {
      out.push_back('[');
      items(n.items, ", ");
      out.push_back(']');
    } else {
      // An empty tuple is always `()`; any other tuple is parenthesized only above TUPLE, so it is
      // at unparse's TEST start but not as a comprehension target.
      bool parens = n.items.empty() || prec > TUPLE;
      open_if(parens);
      items_view(n.items);
      close_if(parens);
    }
  }

  VELMO_GEN_OUTLINE void comprehension_display(const Node& n) {
    char open = n.kind == Kind::ListComp ? '[' : n.kind == Kind::GeneratorExp ? '(' : '{';
    char close = n.kind == Kind::ListComp ? ']' : n.kind == Kind::GeneratorExp ? ')' : '}';
    out.push_back(open);
    visit(n.a, TEST);
    if (n.kind == Kind::DictComp) {
      out += ": ";
      visit(n.b, TEST);
    }
    for (NodeId g : n.items) comprehension(g);
    out.push_back(close);
  }

  VELMO_GEN_OUTLINE void prefixed(const Node& n, int prec) {
    // The operand demands ATOM, so `await (a + b)` keeps its parentheses, and a yield, low on the
    // ladder, is parenthesized almost everywhere.
    int p = n.kind == Kind::Await ? AWAIT : YIELD;
    bool parens = prec > p;
    open_if(parens);
    out += n.kind == Kind::Await ? "await" : n.kind == Kind::Yield ? "yield" : "yield from";
    if (n.a != kNoNode) {
      out.push_back(' ');
      visit(n.a, ATOM);
    }
    close_if(parens);
  }

  VELMO_GEN_OUTLINE void compare(const Node& n, int prec) {
    bool parens = prec > CMP;
    open_if(parens);
    // Operands demand EXPR, so a comparison nested inside one stays parenthesized, keeping `(a <
    // b) < c` apart from the chain `a < b < c`.
    visit(n.a, next(CMP));
    for (std::size_t i = 0; i < n.items.size() && i < n.items2.size(); ++i) {
      out.push_back(' ');
      out += cmp_symbol(CmpOperator(n.items2[i]));
      out.push_back(' ');
      visit(n.items[i], next(CMP));
    }
    close_if(parens);
  }

  VELMO_GEN_OUTLINE void call(const Node& n) {
    visit(n.a, ATOM);
    out.push_back('(');
    // One flag spans both loops, so keywords follow positional arguments with a single separator.
    bool comma = false;
    for (NodeId a : n.items) {
      if (comma) out += ", ";
      comma = true;
      visit(a, TEST);
    }
    for (NodeId k : n.items2) {
      if (comma) out += ", ";
      comma = true;
      keyword(k);
    }
    out.push_back(')');
  }

  VELMO_GEN_OUTLINE void attribute(const Node& n) {
    visit(n.a, ATOM);
    const Node& v = t_[n.a];
    // An int literal (bools are ints) needs a space before the dot.
    if (v.kind == Kind::Constant && (ConstantKind(v.op) == ConstantKind::Int || ConstantKind(v.op) == ConstantKind::True ||
                                     ConstantKind(v.op) == ConstantKind::False))
      out.push_back(' ');
    // For an Int, True or False constant a space has just been written, since `1.real` would read
    // as the float `1.` then a name.
    out.push_back('.');
    identifier(n.text);
  }

  VELMO_GEN_OUTLINE void subscript(const Node& n) {
    visit(n.a, ATOM);
    out.push_back('[');
    const Node& s = t_[n.b];
    // A non-empty tuple index drops its parentheses (`a[1, 2]`, `a[1,]`); an empty one goes
    // through visit and is written `()`.
    if (s.kind == Kind::Tuple && !s.items.empty()) items_view(s.items);
    else visit(n.b, TEST);
    out.push_back(']');
  }

  VELMO_GEN_OUTLINE void starred(const Node& n) {
    out.push_back('*');
    // Demanding EXPR keeps `*(a or b)` in parentheses.
    visit(n.a, EXPR);
  }

  VELMO_GEN_OUTLINE void slice(const Node& n) {
    if (n.a != kNoNode) visit(n.a, TEST);
    out.push_back(':');
    if (n.b != kNoNode) visit(n.b, TEST);
    // A second colon is written only with a step, so a slice written `::` comes back as `:`.
    if (n.c != kNoNode) {
      out.push_back(':');
      visit(n.c, TEST);
    }
  }

  void items(const std::vector<NodeId>& ids, const char* sep) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (i) out += sep;
      visit(ids[i], TEST);
    }
  }
  void items_view(const std::vector<NodeId>& ids) {
    // A one-item tuple needs its trailing comma to stay a tuple.
    if (ids.size() == 1) {
      visit(ids[0], TEST);
      out.push_back(',');
    } else {
      items(ids, ", ");
    }
  }

  VELMO_GEN_OUTLINE void constant(const Node& n) {
    switch (ConstantKind(n.op)) {
      case ConstantKind::Ellipsis: out += "..."; return;
      case ConstantKind::Float: case ConstantKind::Complex: {
        // Infinity and NaN have no literal: 1e309 lies beyond the largest double, so it reads back
        // as infinity, and its difference with itself as NaN; "-inf" becomes "-1e309".
        std::string r = constant_repr(n);
        std::size_t pos;
        while ((pos = r.find("inf")) != std::string::npos) r.replace(pos, 3, "1e309");
        while ((pos = r.find("nan")) != std::string::npos) r.replace(pos, 3, "(1e309-1e309)");
        out += r;
        return;
      }
      default:
        if (n.flag) out.push_back('u');
        out += constant_repr(n);
    }
  }

  // An identifier. One that is a keyword once normalised (written with
  // compatibility characters, such as a mathematical bold N for None) is
  // written with its first letter full-width, which normalises back to it:
  // spelt in ASCII it would read as the keyword.
  VELMO_GEN_OUTLINE void identifier(std::string_view id) {
    if (!is_keyword(id)) {
      out += id;
      return;
    }
    // U+FF21..U+FF3A and U+FF41..U+FF5A in UTF-8.
    char c = id[0];
    if (c >= 'A' && c <= 'Z') {
      out += "\xEF\xBC";
      out.push_back(char(0xA1 + (c - 'A')));
    } else {
      out += "\xEF\xBD";
      out.push_back(char(0x81 + (c - 'a')));
    }
    out += id.substr(1);
  }

  VELMO_GEN_OUTLINE void keyword(NodeId id) {
    const Node& k = t_[id];
    // A set flag means `name=value`; otherwise the keyword is `**value` unpacking.
    if (k.flag) {
      identifier(k.text);
      out.push_back('=');
    } else {
      out += "**";
    }
    visit(k.a, TEST);
  }

  VELMO_GEN_OUTLINE void comprehension(NodeId id) {
    const Node& c = t_[id];
    // The target demands TUPLE, so `for a, b in` stays bare; the iterable and each condition
    // demand above TEST, so a conditional or lambda there is parenthesized.
    out += c.flag ? " async for " : " for ";
    visit(c.a, TUPLE);
    out += " in ";
    visit(c.b, next(TEST));
    for (NodeId i : c.items) {
      out += " if ";
      visit(i, next(TEST));
    }
  }

  VELMO_GEN_OUTLINE void arguments(NodeId id) {
    const Node& args = t_[id];
    bool first = true;
    auto sep = [&] {
      if (!first) out += ", ";
      first = false;
    };
    // With positional-only parameters listed first, index reaches posonly just after the last of
    // them, where "/" goes.
    std::size_t posonly = 0;
    for (NodeId a : args.items)
      if (ArgRole(t_[a].op) == ArgRole::PositionalOnly) ++posonly;
    std::size_t index = 0;
    bool star_written = false;
    bool has_kwonly = false;
    for (NodeId a : args.items)
      if (ArgRole(t_[a].op) == ArgRole::KeywordOnly) has_kwonly = true;
    for (NodeId a : args.items) {
      const Node& arg = t_[a];
      switch (ArgRole(arg.op)) {
        case ArgRole::PositionalOnly: case ArgRole::Positional:
          sep();
          identifier(arg.text);
          if (arg.a != kNoNode) {
            out.push_back('=');
            visit(arg.a, TEST);
          }
          if (++index == posonly) out += ", /";
          break;
        case ArgRole::VarArgs:
          sep();
          out.push_back('*');
          identifier(arg.text);
          star_written = true;
          break;
        case ArgRole::KeywordOnly:
          // A keyword-only parameter with no `*args` before it first gets a bare `*`; its own ", "
          // is written directly, as a star always precedes it.
          if (!star_written) {
            sep();
            out.push_back('*');
            star_written = true;
          }
          out += ", ";
          identifier(arg.text);
          if (arg.a != kNoNode) {
            out.push_back('=');
            visit(arg.a, TEST);
          }
          break;
        case ArgRole::VarKeywords:
          sep();
          out += "**";
          identifier(arg.text);
          break;
      }
    }
    (void)has_kwonly;
  }

  // Text of one part of an f-string or t-string body (or format specifier).
  void fstring_inner(NodeId id, bool is_format_spec, std::string& buf) {
    const Node& n = t_[id];
    // Literal braces are doubled in any piece; in a format specifier quotes, backslashes and line
    // breaks are escaped as well.
    if (n.kind == Kind::JoinedStr) {
      for (NodeId v : n.items) fstring_inner(v, is_format_spec, buf);
    } else if (n.kind == Kind::Constant && ConstantKind(n.op) == ConstantKind::Str) {
      for (char c : n.text) {
        if (c == '{') buf += "{{";
        else if (c == '}') buf += "}}";
        else if (is_format_spec && c == '\\') buf += "\\\\";
        else if (is_format_spec && c == '\'') buf += "\\'";
        else if (is_format_spec && c == '"') buf += "\\\"";
        else if (is_format_spec && c == '\n') buf += "\\n";
        // Written raw, a NUL would make the text unparsable and a CR would
        // read back as a line feed.
        else if (is_format_spec && c == '\r') buf += "\\r";
        else if (is_format_spec && c == '\0') buf += "\\x00";
        else buf.push_back(c);
      }
    } else if (n.kind == Kind::FormattedValue || n.kind == Kind::Interpolation) {
      // formatted_value appends to `out`, so `out` is moved aside, emptied and restored around it.
      std::string saved = std::move(out);
      out.clear();
      formatted_value(n);
      buf += out;
      out = std::move(saved);
    } else {
      throw Failure{"unexpected node inside an f-string: " + std::string(kind_name(n.kind))};
    }
  }

  VELMO_GEN_OUTLINE void formatted_value(const Node& n) {
    out.push_back('{');
    std::string expr;
    if (n.kind == Kind::Interpolation && !n.text.empty()) {
      // An interpolation keeps the text of its expression as written: written
      // back as it was, it parses to the same node.
      expr = n.text;
    } else {
      std::string saved = std::move(out);
      out.clear();
      // Demanding above TEST puts a lambda or conditional in parentheses inside the braces.
      visit(n.a, next(TEST));
      expr = std::move(out);
      out = std::move(saved);
    }
    // An expression starting with "{" (a dict or set) gets a leading space, since "{{" would read
    // as an escaped brace.
    if (!expr.empty() && expr[0] == '{') out.push_back(' ');
    out += expr;
    // conversion holds the conversion's character code, with -1 for none.
    if (n.conversion != -1) {
      out.push_back('!');
      out.push_back(char(n.conversion));
    }
    if (n.b != kNoNode) {
      out.push_back(':');
      std::string spec;
      fstring_inner(n.b, true, spec);
      out += spec;
    }
    out.push_back('}');
  }

  VELMO_GEN_OUTLINE void joined_str(const Node& n) {
    out.push_back(n.kind == Kind::TemplateStr ? 't' : 'f');
    // Each piece's text is paired with whether it came from a literal constant, the only pieces
    // that constrain quoting by their escapes.
    std::vector<std::pair<std::string, bool>> parts;
    for (NodeId v : n.items) {
      std::string buf;
      fstring_inner(v, false, buf);
      parts.emplace_back(std::move(buf), t_[v].kind == Kind::Constant);
    }
    // Starts from all four kinds; each literal piece narrows the kinds still open.
    std::vector<std::string> quotes(std::begin(kAllQuotes), std::end(kAllQuotes));
    std::vector<std::string> texts;
    bool fallback = false;
    for (auto& [value, is_constant] : parts) {
      if (is_constant) {
        std::vector<std::string> narrowed = quotes;
        std::string escaped = str_literal_helper(value, narrowed, true);
        // The narrowed kinds can leave the open set only when str_literal_helper fell back on
        // str_repr and no open kind holds repr's quote character.
        bool disjoint = true;
        for (auto& q : narrowed)
          if (std::find(quotes.begin(), quotes.end(), q) != quotes.end()) disjoint = false;
        if (disjoint) {
          fallback = true;
          break;
        }
        quotes = std::move(narrowed);
        texts.push_back(std::move(escaped));
      } else {
        // An expression piece holding a line break restricts the quote to triple kinds.
        if (value.find('\n') != std::string::npos) {
          std::vector<std::string> multi;
          for (auto& q : quotes)
            if (q.size() == 3) multi.push_back(q);
          if (multi.empty()) throw Failure{"no quote kind can hold this f-string"};
          quotes = std::move(multi);
        }
        texts.push_back(value);
      }
    }
    if (fallback) {
      quotes = {"'''"};
      texts.clear();
      for (auto& [value, is_constant] : parts) {
        if (is_constant) {
          // Everything is then written under `'''`; substr drops repr's opening quote, the
          // prepended double quote and its closing quote.
          std::string r = str_repr("\"" + value);
          texts.push_back(r.substr(2, r.size() - 3));
        } else {
          texts.push_back(value);
        }
      }
    }
    out += quotes[0];
    for (auto& t : texts) out += t;
    out += quotes[0];
  }

  const Tree& t_;
  // Counts visits in progress, checked against limits::kMaxPythonOutputDepth.
  std::size_t depth_ = 0;
};

}  // namespace

Expected<std::string, std::string> unparse(const Tree& tree, NodeId id) {
  Generator g(tree);
  try {
    // Starting at TEST parenthesizes a top-level tuple or named expression.
    g.visit(id, TEST);
  } catch (Failure& f) {
    return unexpected(std::move(f.message));
  }
  return std::move(g.out);
}

}  // namespace velmo::python
