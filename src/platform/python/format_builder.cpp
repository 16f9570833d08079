#include "platform/python/format_builder.h"

#include <algorithm>
#include <string>

#include "platform/text/white_space.h"
#include "platform/work_counter.h"

namespace velmo::python {

namespace {

using layout::Doc;

constexpr std::uint32_t kNone = 0xFFFFFFFFu;


// Binding power of a binary operator: higher binds tighter.
int operator_precedence(Operator op) {
  switch (op) {
    case Operator::BitOr: return 1;
    case Operator::BitXor: return 2;
    case Operator::BitAnd: return 3;
    case Operator::LShift: case Operator::RShift: return 4;
    case Operator::Add: case Operator::Sub: return 5;
    case Operator::Pow: return 7;
    default: return 6;  // * / // % @
  }
}

// The builder's lists, kept from one expression to the next on a thread:
// a template formats many small expressions, and each would otherwise
// allocate all of them again.
struct BuilderLists {
  std::vector<std::uint32_t> sig, match, first, last, open;
  std::vector<std::uint8_t> raw_layers, layers;
  std::vector<NodeId> stack;

  // Lists grown past this many entries are given back after use.
  static constexpr std::size_t kKept = 1 << 14;
  void trim() {
    auto shrink = [](auto& v) {
      if (v.capacity() > kKept) std::remove_reference_t<decltype(v)>().swap(v);
    };
    shrink(sig), shrink(match), shrink(first), shrink(last), shrink(open);
    shrink(raw_layers), shrink(layers), shrink(stack);
  }
};

class Builder {
 public:
  Builder(std::string_view src, const Tree& tree, const std::vector<Token>& tokens, Doc& doc, BuilderLists& lists)
      : src_(src), t_(tree), toks_(tokens), sig_(lists.sig), match_(lists.match), raw_layers_(lists.raw_layers),
        layers_(lists.layers), first_(lists.first), last_(lists.last), open_(lists.open), stack_(lists.stack),
        doc_(doc) {
    sig_.clear();
    // A few elements per token (its text, a line, a group's markers).
    doc_.reserve(4 * tokens.size() + 16, src.size() + 16);
  }

  void run() {
    index_tokens();
    index_comments();
    compute_layers();
    wrapper();
    settle();
  }

  // Set when a comment could not be kept in place: the caller keeps the text as written.
  bool failed() const { return failed_; }

 private:
  // The shared stack of the chains being written (after compute_layers):
  // each use pushes above the top it found and leaves it there.
  void push(NodeId v) {
    if (top_ == stack_.size()) stack_.resize(2 * top_ + 16);
    stack_[top_++] = v;
  }

  // The wrapper "x((" text "))" around the text's own tree: the call's
  // parentheses and the argument's are written here, not read from tokens.
  void wrapper() {
    NodeId root = t_.root;
    set_layers(root, kNone);
    text("x");
    bracketed(kNone, kNone, false, false, [&] {
      const Node& n = t_[root];
      if (n.kind == Kind::GeneratorExp) {
        // Its own parentheses stand for the argument's.
        layers_[root] = 0;
        expr(root);
      } else if (n.kind == Kind::Tuple && !own_parens(root) && raw_layers_[root] == 0) {
        // The wrapper's parentheses are the tuple's own.
        collection(root);
      } else {
        // The wrapper's parentheses and those written around the text become one pair.
        // A comment that ends the line of the text's own "(" follows the wrapper's.
        std::uint32_t own_open = raw_layers_[root] ? first_of(root) - 1 : kNone;
        layers_[root] = 0;
        parenthesized(kNone, [&] {
          if (next_comment_ < comments_.size()) flush_before(lead_end(root, Own::Skip), true);
          bare(root);
        }, kNone, own_open);
      }
    });
  }

  // ---- tokens -----------------------------------------------------------
  void index_tokens() {
    sig_.reserve(toks_.size());
    for (std::uint32_t i = 0; i < toks_.size(); ++i)
      if (toks_[i].kind != Tok::Comment) sig_.push_back(i);
    match_.assign(sig_.size(), kNone);
    std::vector<std::uint32_t>& open = open_;
    open.clear();
    for (std::uint32_t s = 0; s < sig_.size(); ++s) {
      Tok k = tok(s).kind;
      // Implicitly joined strings: two string tokens one after the other.
      if ((k == Tok::String || k == Tok::FStringStart) && s > 0 &&
          (kind_at(s - 1) == Tok::String || kind_at(s - 1) == Tok::FStringEnd))
        joined_strings_ = true;
      if (k == Tok::LPar || k == Tok::LSqb || k == Tok::LBrace) {
        open.push_back(s);
      } else if ((k == Tok::RPar || k == Tok::RSqb || k == Tok::RBrace) && !open.empty()) {
        match_[s] = open.back();
        match_[open.back()] = s;
        open.pop_back();
      }
    }
  }
  const Token& tok(std::uint32_t s) const { return toks_[sig_[s]]; }
  // Offsets of a token; kNone stands for a bracket of the wrapper.
  std::uint32_t start_of(std::uint32_t s) const { return s == kNone ? kNone : tok(s).start; }
  std::uint32_t end_of(std::uint32_t s) const { return s == kNone ? 0 : tok(s).end; }
  Tok kind_at(std::uint32_t s) const { return s < sig_.size() ? tok(s).kind : Tok::EndMarker; }
  std::string_view tok_text(std::uint32_t s) const { return src_.substr(tok(s).start, tok(s).end - tok(s).start); }
  // The significant token that starts at `offset` / ends at `offset`.
  std::uint32_t sig_starting(std::uint32_t offset) const {
    auto it = std::lower_bound(sig_.begin(), sig_.end(), offset,
                               [&](std::uint32_t i, std::uint32_t off) { return toks_[i].start < off; });
    return std::uint32_t(it - sig_.begin());
  }
  std::uint32_t sig_ending(std::uint32_t offset) const {
    auto it = std::lower_bound(sig_.begin(), sig_.end(), offset,
                               [&](std::uint32_t i, std::uint32_t off) { return toks_[i].end < off; });
    return std::uint32_t(it - sig_.begin());
  }
  std::uint32_t first_of(NodeId id) const { return first_[id]; }
  std::uint32_t last_of(NodeId id) const { return last_[id]; }
  std::uint32_t outer_last(NodeId id) const { return last_of(id) + raw_layers_[id]; }
  std::uint32_t outer_first(NodeId id) const { return first_of(id) - raw_layers_[id]; }
  std::string_view source_of(NodeId id) const { return src_.substr(t_[id].start, t_[id].end - t_[id].start); }

  // Parentheses around each node that belong to it rather than to its parent.
  void compute_layers() {
    first_.assign(t_.nodes.size(), 0);
    last_.assign(t_.nodes.size(), 0);
    for (NodeId id = 0; id < t_.nodes.size(); ++id) {
      if (!has_range(t_[id].kind)) continue;
      first_[id] = sig_starting(t_[id].start);
      last_[id] = sig_ending(t_[id].end);
    }
    raw_layers_.assign(t_.nodes.size(), 0);
    layers_.assign(t_.nodes.size(), 0);
    std::vector<NodeId>& stack = stack_;
    stack.assign(1, t_.root);
    while (!stack.empty()) {
      NodeId p = stack.back();
      stack.pop_back();
      const Node& n = t_[p];
      if (n.kind == Kind::JoinedStr || n.kind == Kind::TemplateStr) continue;  // written as source
      std::uint32_t limit = kNone;
      if (n.kind == Kind::Call) limit = match_[last_of(p)];
      for_each_child(n, [&](NodeId c) {
        bool limited = n.kind == Kind::Call && c != n.a;
        set_layers(c, limited ? limit : kNone);
        stack.push_back(c);
      });
    }
  }
  // Inlined here and below where the compiler would call them for each
  // node or operand (counted instructions, bench_python_format).
  [[gnu::always_inline]] void set_layers(NodeId c, std::uint32_t limit) {
    if (!has_range(t_[c].kind)) return;
    std::uint32_t f = first_of(c), l = last_of(c), k = 0;
    while (f > 0 && l + 1 < sig_.size() && kind_at(f - 1) == Tok::LPar && kind_at(l + 1) == Tok::RPar &&
           match_[f - 1] == l + 1 && f - 1 != limit) {
      --f;
      ++l;
      ++k;
    }
    raw_layers_[c] = k;
    layers_[c] = k > 0 ? 1 : 0;
  }

  // Whether the node's own text is enclosed by its own brackets.
  bool own_parens(NodeId id) const {
    std::uint32_t f = first_of(id);
    return kind_at(f) == Tok::LPar && match_[f] == last_of(id);
  }

  // A trailing comma right before the bracket that closes after `last_item`.
  bool trailing_comma_after(NodeId last_item) const {
    std::uint32_t l = outer_last(last_item);
    return kind_at(l + 1) == Tok::Comma;
  }

  // ---- comments -----------------------------------------------------------
  // Comments stay next to the tokens they follow or precede: one at the end
  // of a line is written after the token before it (to the end of the line),
  // one on a line of its own before the token after it.
  struct Comment {
    std::uint32_t start, end;
    bool own_line;
  };

  void index_comments() {
    for (const Token& t : toks_) {
      if (t.kind != Tok::Comment) continue;
      std::uint32_t p = t.start;
      bool own_line = true;
      while (p > 0) {
        char c = src_[p - 1];
        if (c == '\n' || c == '\r') break;
        if (c != ' ' && c != '\t' && c != '\f') {
          own_line = false;
          break;
        }
        --p;
      }
      comments_.push_back({t.start, t.end, own_line});
    }
  }

  // The comment as the reference writes it: trailing white space dropped,
  // and a space after "#" unless the text already starts with a space, "!",
  // ":", "#" or a quote. A no-break space there becomes that space, except
  // before "type:", where the space goes before it. Nothing else changes.
  std::string comment_text(const Comment& c) const {
    std::string_view s = velmo::text::trim_white_space(src_.substr(c.start, c.end - c.start));
    std::string_view body = s.substr(1);
    if (body.empty() || std::string_view(" !:#'").find(body.front()) != std::string_view::npos) return std::string(s);
    constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
    if (body.starts_with(kNoBreakSpace) && !velmo::text::trim_white_space(body.substr(2)).starts_with("type:"))
      body.remove_prefix(kNoBreakSpace.size());
    std::string out = "# ";
    out += body;
    return out;
  }

  // Whether a comment's text from a "#" on is a tool directive ("noqa" in
  // any letter case).
  static bool is_pragma(std::string_view from_hash) {
    std::string_view body = velmo::text::trim_white_space(from_hash.substr(1));
    if (velmo::text::starts_with_ascii_ci(body, "noqa")) return true;
    for (std::string_view p : {"type:", "pyright:", "pylint:", "nosec", "isort:", "ruff:", "flake8:"})
      if (body.starts_with(p)) return true;
    return false;
  }

  // The width a comment at a line's end reserves, its two spaces included:
  // none for a directive, and for one after other text ("# note # noqa")
  // only that text's.
  static std::uint32_t reserved_width(std::string_view text) {
    for (std::size_t p = 0; p != std::string_view::npos; p = text.find('#', p + 1))
      if (is_pragma(text.substr(p)))
        return p == 0 ? 0 : layout::text_width(velmo::text::trim_white_space(text.substr(0, p))) + 2;
    return layout::text_width(text) + 2;
  }

  // `whole`: the comment reserves its whole width, a directive's too.
  void end_of_line_comment(const Comment& c, bool whole = false) {
    std::string t = comment_text(c);
    doc_.begin_suffix(whole ? layout::text_width(t) + 2 : reserved_width(t));
    doc_.text("  ");
    doc_.text(t);
    doc_.end_suffix();
    doc_.expand_parent();
  }

  // Writes the comments that stand before `offset`; own-line ones before
  // the next token (`leading`) or after the last one.
  void flush_before(std::uint32_t offset, bool leading) {
    settle();
    while (next_comment_ < comments_.size() && comments_[next_comment_].start < offset) {
      const Comment& c = comments_[next_comment_++];
      if (!c.own_line) {
        end_of_line_comment(c);
        pending_eol_ = next_comment_;
      } else if (leading) {
        doc_.text(comment_text(c));
        doc_.hard();
      } else {
        doc_.hard();
        doc_.text(comment_text(c));
      }
      pending_eol_ = next_comment_;
    }
  }

  // After token `s`: the comment that ends its line, if any.
  void flush_end_of_line(std::uint32_t s) {
    settle();
    std::uint32_t limit = s + 1 < sig_.size() ? tok(s + 1).start : kNone;
    while (next_comment_ < comments_.size() && comments_[next_comment_].start < limit &&
           !comments_[next_comment_].own_line)
      ++next_comment_;  // written by settle()
  }

  // Whether a comment that ends the line of the last token written waits.
  bool eol_comment_pending() const { return pending_eol_ < next_comment_; }
  // Whether own-line comments come before the operand that starts at `offset`.
  bool own_line_comment_before(std::uint32_t offset) const {
    return next_comment_ < comments_.size() && comments_[next_comment_].own_line &&
           comments_[next_comment_].start < offset;
  }
  // The space between an operator or keyword and its operand; a line break
  // when own-line comments lead the operand, which keeps them between the
  // same tokens.
  void operand_space(NodeId operand) {
    if (own_line_comment_before(tok(outer_first(operand)).start)) hard();
    else text(" ");
  }
  // An operator of a chain, its first token `op` ("not in" and "is not" are
  // two), before the operand `right`: a line break or a space before it, and
  // after it a space, or a line break where a comment ends its line or
  // own-line comments lead the operand. `hug`: "**" between simple
  // operands, without spaces while the line holds.
  [[gnu::always_inline]] void chain_operator(std::uint32_t op, bool two_words, NodeId right, bool hug) {
    if (hug) soft();
    else soft_or_space();
    emit(op);
    if (two_words) {
      text(" ");
      emit(op + 1);
    }
    if (eol_comment_pending() || own_line_comment_before(tok(outer_first(right)).start)) {
      hard();
    } else if (hug) {
      begin_if_breaks();
      text(" ");
      doc_.end_if_breaks();
    } else {
      text(" ");
    }
  }

  // The index of the first comment that starts after `offset` (the comments
  // are in source order). Lookups ask about the comments near those being
  // written: the search gallops out from the next one to write, then halves,
  // so a lookup costs the logarithm of that distance, not a scan of every
  // comment of the expression. (Out of line, and the checks below inlined:
  // most expressions have no comments, and the checks then cost a compare.)
  [[gnu::noinline]] std::size_t first_comment_after(std::uint32_t offset) const {
    const std::size_t n = comments_.size(), from = std::min(next_comment_, n);
    std::size_t lo, hi, probes = 0;  // the answer lies in [lo, hi]
    if (from < n && comments_[from].start <= offset) {
      std::size_t step = 1;
      lo = from + 1;
      while (from + step < n && (++probes, comments_[from + step].start <= offset)) {
        lo = from + step + 1;
        step *= 2;
      }
      hi = std::min(from + step, n);
    } else {
      std::size_t step = 1;
      hi = from;
      while (step <= from && (++probes, comments_[from - step].start > offset)) {
        hi = from - step;
        step *= 2;
      }
      lo = step <= from ? from - step + 1 : 0;
    }
    while (lo < hi) {
      std::size_t mid = lo + (hi - lo) / 2;
      ++probes;
      if (comments_[mid].start <= offset) lo = mid + 1;
      else hi = mid;
    }
    work::count(probes + 1);
    return lo;
  }

  // Whether a comment ends the line of token `s`, before the next token.
  // Only the first comment after a token can: each comment runs to its
  // line's end, so the next one starts a line of its own.
  [[gnu::always_inline]] bool comment_at_end_of_line(std::uint32_t s) const {
    if (comments_.empty() || s + 1 >= sig_.size()) return false;
    std::size_t c = first_comment_after(tok(s).end);
    return c < comments_.size() && comments_[c].start < tok(s + 1).start && !comments_[c].own_line;
  }

  // Whether a comment starts after offset `a` and before offset `b`.
  [[gnu::always_inline]] bool comments_between(std::uint32_t a, std::uint32_t b) const {
    if (comments_.empty()) return false;
    std::size_t c = first_comment_after(a);
    return c < comments_.size() && comments_[c].start < b;
  }

  // ---- document helpers -------------------------------------------------
  // A comment that ends a line is written once the groups that end with its
  // token are closed: it belongs to the outermost node ending there.
  void settle() {
    if (pending_eol_ == next_comment_) return;
    // (A lambda may have written the comment inside its body's parentheses;
    // it still breaks the groups around.)
    for (; pending_eol_ < written_eol_ && pending_eol_ < next_comment_; ++pending_eol_) doc_.expand_parent();
    while (pending_eol_ < next_comment_) end_of_line_comment(comments_[pending_eol_++]);
  }
  void text(std::string_view s) {
    settle();
    doc_.text(s);
  }
  void soft() { settle(); doc_.soft(); }
  void kept_space() { settle(); doc_.kept_space(); }
  void soft_or_space() { settle(); doc_.soft_or_space(); }
  void hard() { settle(); doc_.hard(); }
  std::uint32_t begin_group(bool expand = false) { settle(); return doc_.begin_group(expand); }
  void begin_if_breaks(std::uint32_t g = 0) { settle(); doc_.begin_if_breaks(g); }
  void begin_best_fit() { settle(); doc_.begin_best_fit(); }
  void begin_variant() { settle(); doc_.begin_variant(); }
  // Source token `s`, written as `as` (its own text by default).
  // A bracket token, or one of the wrapper's (kNone).
  void bracket(std::uint32_t s, std::string_view wrapper_text) {
    if (s == kNone) text(wrapper_text);
    else emit(s);
  }
  void emit(std::uint32_t s, std::string_view as = {}) {
    if (s >= sig_.size()) {
      failed_ = true;
      return;
    }
    flush_before(tok(s).start, true);
    text(as.empty() ? tok_text(s) : as);
    flush_end_of_line(s);
  }
  // Source tokens `a` to `b` written as one text; comments among them stay
  // inside it only when the text is their source (f-strings).
  void emit_range(std::uint32_t a, std::uint32_t b, std::string_view as, bool verbatim) {
    flush_before(tok(a).start, true);
    text(as);
    while (next_comment_ < comments_.size() && comments_[next_comment_].start < tok(b).end) {
      if (!verbatim) failed_ = true;
      ++next_comment_;
    }
    flush_end_of_line(b);
  }
  // Brackets around content that goes on lines of its own, indented, when it
  // does not fit; kNone stands for a bracket of the wrapper, written "(" / ")".
  // `lead_outside`: own-line comments that open the content stand before its
  // groups (an expression), not inside them (items, which they split).
  // Redundant parentheses are written as one pair, `open` and `close` the
  // outermost: `inner_open`, the innermost "(", is the one whose line-ending
  // comment follows the written "("; with `inner_close`, the innermost ")",
  // the comments after it stand after the pair, as after `close`, else
  // inside it.
  template <class F>
  void bracketed(std::uint32_t open, std::uint32_t close, bool expand, bool empty, F&& inner,
                 bool lead_outside = true, std::uint32_t inner_open = kNone, std::uint32_t inner_close = kNone) {
    begin_group(expand);
    bracket(open, "(");
    if (inner_open != kNone) flush_end_of_line(inner_open);
    else inner_open = open;
    doc_.begin_indent();
    if (!empty) {
      soft();
      // Own-line comments that open the content stand before its groups, so
      // they break none of them.
      if (lead_outside && inner_open != kNone && next_comment_ < comments_.size() && inner_open + 1 < sig_.size())
        flush_before(tok(inner_open + 1).start, true);
      inner();
    }
    const bool trail = inner_close != kNone;
    flush_before(start_of(trail ? inner_close : close), false);
    doc_.end_indent();
    soft();
    if (!trail) {
      bracket(close, ")");
      doc_.end_group();
      return;
    }
    text(")");
    doc_.end_group();
    flush_end_of_line(close);
  }
  template <class F>
  void parenthesized(std::uint32_t open, F&& inner, std::uint32_t close, std::uint32_t inner_open = kNone,
                     std::uint32_t inner_close = kNone) {
    bracketed(open, close, false, false, inner, true, inner_open, inner_close);
  }

  // Bracketed items: one per line with a trailing comma when the items do not
  // fit on the line of their own. `single_comma`: a one-item tuple keeps its comma.
  // `own_group`: the items try one line of their own before going one per
  // line (call arguments).
  // `last(i)`: the last source token of item i (a comma may follow it).
  // `comment_splits`: an own-line comment before the first item puts the
  // items one per line (call arguments); elsewhere it leaves them a line of
  // their own.
  template <class F, class L>
  void sequence(std::uint32_t open, std::uint32_t close, std::size_t count, F&& item, L&& last, bool magic,
                bool single_comma, bool own_group = false, bool comment_splits = false) {
    if (count == 0 && !comments_between(end_of(open), start_of(close))) {
      bracket(open, "(");
      bracket(close, ")");
      return;
    }
    bracketed(open, close, magic, count == 0,
              [&] { items(count, item, last, magic, single_comma, own_group); }, !comment_splits);
  }
  template <class F, class L>
  void items(std::size_t count, F&& item, L&& last, bool magic, bool single_comma, bool own_group) {
    std::uint32_t g = own_group && count > 1 ? begin_group(magic) : 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) soft_or_space();
      std::uint32_t l = last(i);
      // The last item gains a comma where the items go one per line (not
      // between it and the comment that ends its line; a lambda that takes
      // that comment inside the parentheses of its body writes the comma
      // after them).
      bool added = i + 1 == count && count > 1 && kind_at(l + 1) != Tok::Comma;
      bool commented = added && comment_at_end_of_line(l);
      if (commented) comma_after_lambda_ = l;
      item(i);
      comma_after_lambda_ = kNone;
      if (kind_at(l + 1) == Tok::Comma) {
        // A comma of the source: between items, a tuple's only one, or a
        // magic one (which breaks the group, so it always shows; on a
        // lambda's parameter line it is dropped).
        if (i + 1 < count || single_comma) emit(l + 1);
        else if (magic && flat_parameters_ == 0) emit(l + 1);
        else if (!magic) failed_ = true;
      } else if (added && !commented) {
        begin_if_breaks(g);
        text(",");
        doc_.end_if_breaks();
      }
    }
    if (g) doc_.end_group();
  }

  // ---- expressions ------------------------------------------------------
  // `operand`: the node is an operand of an operator chain, where the
  // comments after the innermost of its redundant parentheses follow the
  // pair written for them.
  void expr(NodeId id, bool operand = false) {
    const std::uint32_t depth = layers_[id] ? raw_layers_[id] : 0;
    // Own-line comments before the node lead it, outside its groups.
    if (next_comment_ < comments_.size()) flush_before(lead_end(id, operand ? Own::Inner : Own::Outer), true);
    if (depth) {
      parenthesized(outer_first(id), [&] {
        if (next_comment_ < comments_.size()) flush_before(lead_end(id, Own::Skip), true);
        bare(id);
      }, outer_last(id), depth > 1 ? first_of(id) - 1 : kNone, depth > 1 && operand ? last_of(id) + 1 : kNone);
      return;
    }
    bare(id);
  }

  // Where the comments that lead a node end: at its first token, which is
  // the "(" written for its redundant parentheses, if any (`Own::Outer`;
  // `Own::Skip`: inside them, at the first token they enclose). Around an
  // operand of a chain (the node itself with `Own::Inner`, or its first
  // operand at any depth) the end is the innermost "(" of them: the comments
  // among those parentheses lead the operand, and the chain it starts,
  // outside its groups (where they stand once that pair is the only one).
  enum class Own { Skip, Outer, Inner };
  std::uint32_t lead_end(NodeId id, Own own) const {
    NodeId v = id;
    while (true) {
      if (layers_[v] && (v != id || own != Own::Skip)) {
        bool inner = (v != id || own == Own::Inner) && raw_layers_[v] > 1;
        return tok(inner ? first_of(v) - 1 : outer_first(v)).start;
      }
      const Node& n = t_[v];
      if (!(n.kind == Kind::BinOp || n.kind == Kind::Compare || n.kind == Kind::BoolOp))
        return tok(first_of(v)).start;
      NodeId next = n.kind == Kind::BoolOp ? n.items[0] : n.a;
      if (outer_first(next) != first_of(v)) return tok(first_of(v)).start;
      v = next;
    }
  }

  void bare(NodeId id) {
    const Node& n = t_[id];
    switch (n.kind) {
      case Kind::Name: emit(first_of(id)); return;
      case Kind::Constant: constant(id); return;
      case Kind::JoinedStr: case Kind::TemplateStr: strings(id); return;
      case Kind::BinOp: case Kind::BoolOp: case Kind::Compare: binary(id); return;
      case Kind::UnaryOp: unary(id); return;
      case Kind::Attribute: case Kind::Call: case Kind::Subscript: chain(id); return;
      case Kind::List: case Kind::Set: case Kind::Tuple: collection(id); return;
      case Kind::Dict: dict(id); return;
      case Kind::ListComp: case Kind::SetComp: case Kind::GeneratorExp: case Kind::DictComp: comprehension(id); return;
      case Kind::IfExp: conditional(id); return;
      case Kind::Lambda: lambda(id); return;
      case Kind::NamedExpr:
        // Only the break before ":=" is a group: it stays on the line when
        // the line fits up to the value's first break ("name := [").
        begin_group();
        expr(n.a);
        // Own-line comments before ":=" stand on lines of their own.
        if (own_line_comment_before(tok(outer_last(n.a) + 1).start)) hard();
        else soft_or_space();
        doc_.end_group();
        emit(outer_last(n.a) + 1);
        if (eol_comment_pending()) {
          // A comment after ":=" ends its line; it keeps its whole width
          // there, a directive's too.
          while (pending_eol_ < next_comment_) end_of_line_comment(comments_[pending_eol_++], true);
          hard();
        } else {
          operand_space(n.b);
        }
        expr(n.b);
        return;
      case Kind::Starred:
        emit(first_of(id));
        expr(n.a);
        return;
      case Kind::Await:
        emit(first_of(id));
        if (layers_[n.a] && eol_comment_pending()) {
          // A comment that ends the line of "await" follows it after one
          // space; the operand starts the next line, in its parentheses.
          doc_.text(" ");
          while (pending_eol_ < next_comment_) {
            doc_.text(comment_text(comments_[pending_eol_++]));
            doc_.hard();
          }
          expr(n.a);
          return;
        }
        text(" ");
        await_operand(n.a);
        return;
      case Kind::Yield:
        emit(first_of(id));
        if (n.a != kNoNode) {
          text(" ");
          yield_value(n.a);
        }
        return;
      case Kind::YieldFrom:
        emit(first_of(id));
        text(" ");
        emit(first_of(id) + 1);
        text(" ");
        expr(n.a);
        return;
      case Kind::Keyword:
        emit(first_of(id));
        if (n.flag) emit(first_of(id) + 1);
        expr(n.a);
        return;
      case Kind::Slice: slice(id); return;
      default:
        failed_ = true;
        return;
    }
  }

  // The operand of "await": an atom (a name, a literal, a display or
  // comprehension, a call, subscript or attribute) leaves the parentheses
  // around it, unless comments lead it inside them or stand on lines of
  // their own after it or between its links; a generator expression and
  // such links gain a pair.
  void await_operand(NodeId v) {
    Kind k = t_[v].kind;
    if (!layers_[v]) {
      if (k != Kind::GeneratorExp && !own_line_comment_between_links(v)) {
        bare(v);
        return;
      }
      if (next_comment_ < comments_.size()) flush_before(tok(first_of(v)).start, true);
      begin_group();
      text("(");
      doc_.begin_indent();
      soft();
      bare(v);
      doc_.end_indent();
      // A comment that ends the line of the operand's end follows the ")" added.
      doc_.soft();
      doc_.text(")");
      doc_.end_group();
      return;
    }
    bool atom = k == Kind::Name || k == Kind::Constant || k == Kind::JoinedStr || k == Kind::TemplateStr ||
                k == Kind::Attribute || k == Kind::Call || k == Kind::Subscript || k == Kind::List ||
                k == Kind::Tuple || k == Kind::Set || k == Kind::Dict || k == Kind::ListComp ||
                k == Kind::SetComp || k == Kind::DictComp;
    if (atom && !comments_in_opening_layers(v) && !comments_in_closing_layers(v, true) &&
        !own_line_comment_between_links(v))
      without_layers(v);
    else
      expr(v);
  }

  // Whether comments on lines of their own stand before a ".", "(" or "["
  // of a chain (outside parenthesized values, whose comments are theirs).
  bool own_line_comment_between_links(NodeId v) const {
    while (true) {
      Kind k = t_[v].kind;
      if (k != Kind::Attribute && k != Kind::Call && k != Kind::Subscript) return false;
      NodeId value = t_[v].a;
      std::uint32_t l = outer_last(value);
      if (comment_in(tok(l).end, tok(l + 1).start, true)) return true;
      if (layers_[value]) return false;
      v = value;
    }
  }

  void yield_value(NodeId v) {
    if (t_[v].kind == Kind::Tuple && !own_parens(v) && layers_[v] == 0) {
      bare_tuple(v);
      return;
    }
    expr(v);
  }

  // ---- atoms ------------------------------------------------------------
  void constant(NodeId id) {
    const Node& n = t_[id];
    auto k = ConstantKind(n.op);
    if (k == ConstantKind::Int || k == ConstantKind::Float || k == ConstantKind::Complex) {
      // A number next to a comment keeps its spelling: the comment's
      // neighbours are compared as written.
      std::uint32_t f = first_of(id);
      bool beside_comment = comments_between(f > 0 ? tok(f - 1).end : 0, tok(f).start) ||
                            comments_between(tok(f).end, f + 1 < sig_.size() ? tok(f + 1).start : kNone);
      std::string number = beside_comment ? std::string(source_of(id)) : normalized_number(source_of(id));
      emit(f, number);
      return;
    }
    if (k == ConstantKind::Str || k == ConstantKind::Bytes) {
      strings(id);
      return;
    }
    emit(first_of(id));
  }

  // Number literals in one case: lower-case prefixes, exponents and
  // imaginary suffixes, upper-case hexadecimal digits, no "+" in exponents,
  // a zero on each side of the point.
  static std::string normalized_number(std::string_view s) {
    std::string out(s);
    if (out.size() > 1 && out[0] == '0' && std::string_view("xXoObB").find(out[1]) != std::string_view::npos) {
      out[1] = char(out[1] | 0x20);
      if (out[1] == 'x')
        for (std::size_t i = 2; i < out.size(); ++i)
          if (out[i] >= 'a' && out[i] <= 'f') out[i] = char(out[i] - 32);
      return out;
    }
    std::string r;
    r.reserve(out.size() + 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
      char c = out[i];
      if (c == 'E' || c == 'J') c = char(c | 0x20);
      if (c == '+' && !r.empty() && r.back() == 'e') continue;
      if (c == '.' && r.empty()) r.push_back('0');
      r.push_back(c);
      if (c == '.' && (i + 1 == out.size() || !(out[i + 1] >= '0' && out[i + 1] <= '9'))) r.push_back('0');
    }
    return r;
  }

  // A string literal, possibly made of several implicitly joined parts.
  void strings(NodeId id) {
    if (!joined_strings_ || !is_implicit_concatenation(id)) {
      emit_range(first_of(id), last_of(id), source_of(id), true);
      return;
    }
    begin_group(keeps_parts_apart(id));
    string_parts(id);
    doc_.end_group();
  }

  // The first and last token of each part of implicitly joined strings.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> string_part_tokens(NodeId id) const {
    std::uint32_t f = first_of(id), l = last_of(id);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> parts;
    std::uint32_t s = f;
    while (s <= l) {
      if (kind_at(s) == Tok::FStringStart) {
        int depth = 0;
        std::uint32_t e = s;
        for (; e <= l; ++e) {
          if (kind_at(e) == Tok::FStringStart) ++depth;
          else if (kind_at(e) == Tok::FStringEnd && --depth == 0) break;
        }
        parts.emplace_back(s, std::min(e, l));
        s = e + 1;
      } else {
        parts.emplace_back(s, s);
        ++s;
      }
    }
    return parts;
  }

  // The parts of implicitly joined strings, a possible line break between each two.
  void string_parts(NodeId id) {
    auto parts = string_part_tokens(id);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i > 0) soft_or_space();
      auto [a, b] = parts[i];
      emit_range(a, b, src_.substr(tok(a).start, tok(b).end - tok(a).start), true);
    }
  }

  // Implicitly joined strings written over several lines stay one part per
  // line where the reference keeps their tokens: a raw or triple-quoted
  // part, or one that spans lines, keeps it from merging them into one
  // literal. (Parts that it merges stay as written here: merging would
  // change the tokens.)
  bool keeps_parts_apart(NodeId id) const {
    auto parts = string_part_tokens(id);
    bool written_apart = false, unmergeable = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      auto [a, b] = parts[i];
      std::string_view part = src_.substr(tok(a).start, tok(b).end - tok(a).start);
      std::size_t quote = part.find_first_of("'\"");
      if (quote == std::string_view::npos) continue;
      std::string_view prefix = part.substr(0, quote), body = part.substr(quote);
      if (prefix.find_first_of("rR") != std::string_view::npos || body.starts_with("'''") ||
          body.starts_with("\"\"\"") || part.find_first_of("\r\n") != std::string_view::npos)
        unmergeable = true;
      if (i > 0) {
        std::uint32_t gap = tok(parts[i - 1].second).end;
        if (src_.substr(gap, tok(a).start - gap).find_first_of("\r\n") != std::string_view::npos) written_apart = true;
      }
    }
    return written_apart && unmergeable;
  }

  bool is_implicit_concatenation(NodeId id) const {
    Kind k = t_[id].kind;
    bool str = k == Kind::JoinedStr || k == Kind::TemplateStr ||
               (k == Kind::Constant && (ConstantKind(t_[id].op) == ConstantKind::Str ||
                                        ConstantKind(t_[id].op) == ConstantKind::Bytes));
    if (!str) return false;
    std::uint32_t f = first_of(id), l = last_of(id);
    if (f == l) return false;
    if (kind_at(f) != Tok::FStringStart) return true;
    return match_fstring_end(f) != l;
  }
  std::uint32_t match_fstring_end(std::uint32_t s) const {
    int depth = 0;
    for (; s < sig_.size(); ++s) {
      if (kind_at(s) == Tok::FStringStart) ++depth;
      else if (kind_at(s) == Tok::FStringEnd && --depth == 0) return s;
    }
    return s;
  }

  // One triple-quoted string literal over lines (an f-string too), without
  // parentheses of its own.
  bool is_multiline_string(NodeId id) const {
    Kind k = t_[id].kind;
    bool str = k == Kind::JoinedStr || k == Kind::TemplateStr ||
               (k == Kind::Constant && (ConstantKind(t_[id].op) == ConstantKind::Str ||
                                        ConstantKind(t_[id].op) == ConstantKind::Bytes));
    if (!str || layers_[id] || is_implicit_concatenation(id)) return false;
    std::string_view s = source_of(id);
    std::string_view body = s.substr(std::min(s.find_first_of("'\""), s.size()));
    return (body.starts_with("\"\"\"") || body.starts_with("'''")) && s.find_first_of("\r\n") != std::string_view::npos;
  }

  // ---- operators --------------------------------------------------------
  // A name, a number, True, False or None, under unary operators but "not"
  // and before attribute links; parentheses count only around the whole.
  bool is_simple_power_operand(NodeId id) const {
    if (layers_[id]) return false;
    while (true) {
      const Node& n = t_[id];
      switch (n.kind) {
        case Kind::Name: return true;
        case Kind::Constant: {
          auto k = ConstantKind(n.op);
          return k != ConstantKind::Str && k != ConstantKind::Bytes && k != ConstantKind::Ellipsis;
        }
        case Kind::UnaryOp:
          if (UnaryOperator(n.op) == UnaryOperator::Not) return false;
          id = n.a;
          break;
        case Kind::Attribute: id = n.a; break;
        default: return false;
      }
    }
  }

  // Simple operands hug the "**" between them while the line holds.
  bool hugs(NodeId left, NodeId right) const { return is_simple_power_operand(left) && is_simple_power_operand(right); }

  // The operand next to "**" on its right: in a**b**c, b.
  NodeId leftmost_power_operand(NodeId id) const {
    while (t_[id].kind == Kind::BinOp && !layers_[id] && Operator(t_[id].op) == Operator::Pow) id = t_[id].a;
    return id;
  }

  // Flattens the operands and operators of one priority level; operands of
  // another level are groups of their own. `id` is the top of a chain:
  // chains inside it are written by binary_level.
  void binary(NodeId id) {
    if (joined_strings_ && t_[id].kind != Kind::BoolOp && joined_string_operand(id)) {
      binary_with_joined_strings(id);
      return;
    }
    begin_group();
    binary_level(id);
    doc_.end_group();
  }

  // An operand of a chain: a chain of another priority written without
  // parentheses is a group of its own, still read as part of the whole
  // (implicitly joined strings split a chain only where it starts).
  [[gnu::always_inline]] void operand(NodeId v) {
    Kind k = t_[v].kind;
    if (layers_[v] || !(k == Kind::BinOp || k == Kind::Compare || k == Kind::BoolOp)) {
      expr(v, true);
      return;
    }
    if (next_comment_ < comments_.size()) flush_before(lead_end(v, Own::Inner), true);
    begin_group();
    binary_level(v);
    doc_.end_group();
  }

  void binary_level(NodeId id) {
    const Node& n = t_[id];
    if (n.kind == Kind::BoolOp) {
      for (std::size_t i = 0; i < n.items.size(); ++i) {
        NodeId v = n.items[i];
        if (i > 0) chain_operator(outer_last(n.items[i - 1]) + 1, false, v, false);
        if (t_[v].kind == Kind::BoolOp && !layers_[v]) binary_level(v);
        else operand(v);
      }
      return;
    }
    if (n.kind == Kind::Compare) {
      operand(n.a);
      for (std::size_t i = 0; i < n.items.size(); ++i) {
        auto cmp = CmpOperator(n.items2[i]);
        chain_operator(outer_last(i == 0 ? n.a : n.items[i - 1]) + 1,
                       cmp == CmpOperator::NotIn || cmp == CmpOperator::IsNot, n.items[i], false);
        operand(n.items[i]);
      }
      return;
    }
    // BinOp: walk the left spine of the same priority (kept on the shared
    // stack above `top`, read by index: operands nest further chains).
    int prec = operator_precedence(Operator(n.op));
    const std::size_t top = top_;
    push(id);
    if (Operator(n.op) != Operator::Pow) {
      NodeId cur = n.a;
      while (t_[cur].kind == Kind::BinOp && !layers_[cur] && operator_precedence(Operator(t_[cur].op)) == prec) {
        push(cur);
        cur = t_[cur].a;
      }
    }
    operand(t_[stack_[top_ - 1]].a);
    for (std::size_t k = top_; k-- > top;) {
      const Node& b = t_[stack_[k]];
      bool hug = Operator(b.op) == Operator::Pow && hugs(b.a, leftmost_power_operand(b.b));
      chain_operator(outer_last(b.a) + 1, false, b.b, hug);
      if (hug) {
        operand(b.b);
        continue;
      }
      NodeId r = b.b;
      if (Operator(b.op) == Operator::Pow && t_[r].kind == Kind::BinOp && !layers_[r] &&
          Operator(t_[r].op) == Operator::Pow) {
        binary_level(r);
      } else {
        operand(r);
      }
    }
    top_ = top;
  }

  // ---- chains with implicitly joined strings ------------------------------
  // The reference reads a chain of operators and comparisons (not boolean
  // operators) as one list of operands. Where implicitly joined strings are
  // among them, their parts split first: the whole chain is one group, the
  // strings' parts break with it, and the operands between two strings,
  // with the operators next to them, are groups of their own.
  bool flattened(NodeId v) const {
    Kind k = t_[v].kind;
    return !layers_[v] && (k == Kind::BinOp || k == Kind::Compare);
  }
  // Out of line: rare, and kept out of the hot callers.
  [[gnu::noinline]] bool joined_string_operand(NodeId root) {
    const std::size_t top = top_;
    push(root);
    bool found = false;
    while (top_ > top && !found) {
      NodeId v = stack_[--top_];
      const Node& n = t_[v];
      if (v == root || flattened(v)) {
        push(n.a);
        if (n.kind == Kind::BinOp) push(n.b);
        else for (NodeId c : n.items) push(c);
      } else {
        found = !layers_[v] && is_implicit_concatenation(v);
      }
    }
    top_ = top;
    return found;
  }

  struct FlatChain {
    std::vector<NodeId> operands;
    // Whether operand i is itself the left side of the operator after it
    // (not the end of a larger operand): a comment between the two is then
    // its own and stays with it, inside the groups that hold it.
    std::vector<bool> owns_next;
    // Whether operand i is itself the right side of the operator before it:
    // own-line comments that lead it are then its own, inside the groups
    // that hold it.
    std::vector<bool> owned_by_prev;
    // Between operands i and i + 1: the operator's first token, its
    // priority (comparisons lowest) and whether it is two words ("not in").
    struct Op {
      std::uint32_t token;
      int precedence;
      bool two_words;
    };
    std::vector<Op> ops;
  };

  FlatChain flatten(NodeId root) const {
    FlatChain f;
    // Operands to read, each with the priority of the operator written
    // before it (-1: none; -2: a comparison of two words), and whether its
    // parent's operator follows it (`left`) or stands before it (`right`).
    struct Pending {
      NodeId v;
      int before;
      bool left, right;
    };
    std::vector<Pending> stack{{root, -1, false, false}};
    while (!stack.empty()) {
      auto [v, before, left, right] = stack.back();
      stack.pop_back();
      const Node& n = t_[v];
      if (v == root || flattened(v)) {
        if (n.kind == Kind::BinOp) {
          stack.push_back({n.b, operator_precedence(Operator(n.op)), false, true});
        } else {
          for (std::size_t i = n.items.size(); i-- > 0;) {
            auto cmp = CmpOperator(n.items2[i]);
            stack.push_back({n.items[i], cmp == CmpOperator::NotIn || cmp == CmpOperator::IsNot ? -2 : 0,
                             i + 1 < n.items.size(), true});
          }
        }
        stack.push_back({n.a, before, true, false});
        continue;
      }
      if (!f.operands.empty())
        f.ops.push_back({outer_last(f.operands.back()) + 1, before == -2 ? 0 : before, before == -2});
      f.operands.push_back(v);
      f.owns_next.push_back(left);
      f.owned_by_prev.push_back(right);
    }
    return f;
  }

  void flat_operator(const FlatChain& f, std::size_t i) {
    const FlatChain::Op& op = f.ops[i];
    emit(op.token);
    if (op.two_words) {
      text(" ");
      emit(op.token + 1);
    }
  }

  // Operands lo to hi as the chain of their own: split at their lowest
  // priority, each part of several operands a group (at most one level per
  // priority deep).
  void flat_slice(const FlatChain& f, std::size_t lo, std::size_t hi) {
    int low = 99;
    for (std::size_t i = lo; i < hi; ++i) low = std::min(low, f.ops[i].precedence);
    std::size_t start = lo;
    for (std::size_t i = lo; i <= hi; ++i) {
      if (i < hi && f.ops[i].precedence != low) continue;
      if (start == i) {
        operand(f.operands[i]);
        // The comment that ends its line is written before the groups
        // around it close (and breaks them).
        if (f.owns_next[i]) settle();
      } else {
        // Own-line comments that lead the part stand before its group,
        // unless they are its first operand's own.
        if (!f.owned_by_prev[start] && next_comment_ < comments_.size())
          flush_before(tok(outer_first(f.operands[start])).start, true);
        begin_group();
        flat_slice(f, start, i);
        doc_.end_group();
      }
      if (i == hi) break;
      NodeId l = f.operands[i], r = f.operands[i + 1];
      chain_operator(f.ops[i].token, f.ops[i].two_words, r, low == operator_precedence(Operator::Pow) && hugs(l, r));
      start = i + 1;
    }
  }

  [[gnu::noinline]] void binary_with_joined_strings(NodeId id) {
    FlatChain f = flatten(id);
    auto joined = [&](std::size_t k) {
      NodeId v = f.operands[k];
      return !layers_[v] && is_implicit_concatenation(v);
    };
    bool apart = false;
    for (std::size_t k = 0; k < f.operands.size(); ++k)
      if (joined(k) && keeps_parts_apart(f.operands[k])) apart = true;
    begin_group(apart);
    // The group of the operands since the last string and the operator
    // before the next one.
    bool open = !joined(0);
    if (open) begin_group();
    std::size_t left = 0;
    for (std::size_t k = 0; k < f.operands.size(); ++k) {
      if (!joined(k)) continue;
      NodeId v = f.operands[k];
      if (k > 0) {
        if (left < k) {
          flat_slice(f, left, k - 1);
          soft_or_space();
          flat_operator(f, k - 1);
          // A comment after the operator breaks the group it ends.
          bool commented = eol_comment_pending();
          settle();
          doc_.end_group();
          if (commented) hard();
          else operand_space(v);
        } else {
          doc_.end_group();  // only the operator since the last string
        }
        open = false;
      }
      string_parts(v);
      if (k + 1 == f.operands.size()) break;
      // Comments after a string that is not the first operand end its line
      // before the operator (which keeps the space before it).
      bool ended = k > 0 && (eol_comment_pending() || own_line_comment_before(tok(f.ops[k].token).start));
      if (ended) {
        flush_before(tok(f.ops[k].token).start, false);
        hard();
      }
      // An operand led by comments on lines of their own keeps the operator
      // on the string's line (with the comment that may end it).
      bool led = false;
      std::uint32_t after = tok(f.ops[k].token + f.ops[k].two_words).end;
      std::size_t c = next_comment_;
      for (std::uint32_t end = tok(outer_first(f.operands[k + 1])).start;
           c < comments_.size() && comments_[c].start < end && !led; ++c)
        led = comments_[c].own_line && comments_[c].start > after;
      work::count(c - next_comment_);
      std::uint32_t g = begin_group();
      open = true;
      if (led) {
        text(" ");
      } else if (ended) {
        doc_.begin_if_breaks(g, false);
        doc_.text(" ");
        doc_.end_if_breaks();
      } else {
        soft_or_space();
      }
      flat_operator(f, k);
      if (led || eol_comment_pending()) hard();
      else text(" ");
      left = k + 1;
    }
    if (open) {
      flat_slice(f, left, f.operands.size() - 1);
      doc_.end_group();
    }
    doc_.end_group();
  }

  void unary(NodeId id) {
    const Node& n = t_[id];
    auto op = UnaryOperator(n.op);
    emit(first_of(id));
    NodeId v = n.a;
    if (own_line_comment_before(tok(outer_first(v)).start)) hard();
    else if (op == UnaryOperator::Not) text(" ");
    if (t_[v].kind == Kind::BinOp && !layers_[v] && Operator(t_[v].op) == Operator::Pow) {
      // A power under a unary operator gains parentheses: -(x**2). A
      // comment that ends the power's line follows them.
      if (next_comment_ < comments_.size()) flush_before(tok(first_of(v)).start, true);
      begin_group();
      text("(");
      doc_.begin_indent();
      soft();
      bare(v);
      doc_.end_indent();
      doc_.soft();
      doc_.text(")");
      doc_.end_group();
      return;
    }
    expr(v);
  }

  void conditional(NodeId id) {
    begin_group();
    NodeId cur = id;
    while (true) {
      const Node& n = t_[cur];
      expr(n.b);
      soft_or_space();
      emit(outer_last(n.b) + 1);
      text(" ");
      expr(n.a);
      soft_or_space();
      emit(outer_last(n.a) + 1);
      text(" ");
      if (t_[n.c].kind == Kind::IfExp && !layers_[n.c]) {
        cur = n.c;
        continue;
      }
      expr(n.c);
      break;
    }
    doc_.end_group();
  }

  // ---- lambda -------------------------------------------------------------
  void lambda(NodeId id) {
    const Node& n = t_[id];
    NodeId body = n.b;
    std::uint32_t kw = first_of(id), colon = outer_first(body) - 1;
    emit(kw);
    // The parameters token by token: one space after each comma, defaults
    // laid out as expressions. They stay on one line: their groups never
    // break (a magic trailing comma in a default is dropped, still breaking
    // the groups around the lambda), unless comments stand among them.
    const std::uint32_t enclosing_end = enclosing_body_end_;
    enclosing_body_end_ = kNone;  // a lambda among the defaults ends no body
    std::vector<std::pair<std::uint32_t, NodeId>>& defaults = lambda_defaults_;
    const std::size_t first_default = defaults.size();
    for (NodeId a : t_[n.a].items)
      if (t_[a].a != kNoNode) defaults.emplace_back(outer_first(t_[a].a), t_[a].a);
    std::sort(defaults.begin() + first_default, defaults.end());
    // Before a parameter: a line break where a comment ends the line or
    // comments on lines of their own lead it.
    auto broken_before = [&](std::uint32_t p) {
      return eol_comment_pending() || own_line_comment_before(tok(p).start);
    };
    // Comments before the first parameter stand between "lambda" and it;
    // those on lines of their own, or any among the parameters, let the
    // parameters break like call arguments.
    const bool has_parameters = kw + 1 < colon;
    const bool commented = has_parameters && (own_line_comment_before(tok(kw + 1).start) ||
                                              comment_within(tok(kw + 1).start, tok(colon).start));
    if (has_parameters) {
      if (broken_before(kw + 1)) {
        hard();
        flush_before(tok(kw + 1).start, true);
      } else {
        text(" ");
      }
    }
    settle();
    const std::size_t flat_from = doc_.size();
    const bool flat = has_parameters && !commented;
    if (commented) begin_group();
    else if (flat) ++flat_parameters_;
    std::size_t next_default = first_default;
    for (std::uint32_t p = kw + 1; p < colon;) {
      if (commented && p > kw + 1 && kind_at(p - 1) != Tok::Comma && broken_before(p)) hard();
      if (next_default < defaults.size() && defaults[next_default].first == p) {
        NodeId d = defaults[next_default++].second;
        expr(d);
        p = outer_last(d) + 1;
        continue;
      }
      emit(p);
      if (kind_at(p) == Tok::Comma && p + 1 < colon) {
        if (!commented) text(" ");
        else if (broken_before(p + 1)) hard();
        else soft_or_space();
      }
      ++p;
    }
    defaults.resize(first_default);
    if (commented) {
      doc_.end_group();
    } else if (flat && --flat_parameters_ == 0) {
      settle();
      doc_.flatten(flat_from);
    }
    emit(colon);
    text(" ");
    // Parentheses around the body are the reference's to place: it drops
    // them, unless they are what the body needs or a comment sits against them.
    const bool dropped = layers_[body] && !keeps_body_parentheses(body);
    if (dropped) layers_[body] = 0;
    // A comment that ends the body's line follows the parentheses that the
    // body may gain, unless it followed no ")" (then, to keep its
    // neighbours, it comes before them, and the comma that the last item of
    // items one per line gains follows them). Either way it breaks the groups
    // around the lambda once they close, not those parentheses.
    // (A lambda that ends the body of another leaves it to that one.)
    const bool after_close = kind_at(last_of(body)) == Tok::RPar;
    const bool ends_enclosing = enclosing_end == last_of(id);
    const bool owes_comma = comma_after_lambda_ == last_of(id);
    bool commented_end = false;
    auto end_comment = [&] {
      if (dropped) flush_end_of_line(outer_last(body));  // the comment after the dropped ")"
      if (ends_enclosing || !eol_comment_pending()) return;
      commented_end = true;
      if (!after_close) body_end_comments();
    };
    enclosing_body_end_ = has_own_brackets(body) ? kNone : last_of(body);
    if (ends_with_brackets(body) && !fluent_chain(body) && best_fit_depth_ < kMaxBestFitNesting) {
      // On one line; else split in the body's last brackets when the line
      // up to them fits; else in parentheses of its own. Each variant
      // writes the body's comments again.
      ++best_fit_depth_;
      begin_best_fit();
      std::size_t comment = next_comment_, pending = pending_eol_, written = written_eol_;
      for (int v = 0; v < 2; ++v) {
        begin_variant();
        expr(body);
        end_comment();
        doc_.end_variant();
        next_comment_ = comment;
        pending_eol_ = pending;
        written_eol_ = written;
      }
      begin_variant();
      text("(");
      doc_.begin_indent();
      soft();
      expr(body);
      end_comment();
      doc_.end_indent();
      doc_.soft();
      doc_.text(commented_end && !after_close && owes_comma ? ")," : ")");
      doc_.end_variant();
      doc_.end_best_fit();
      --best_fit_depth_;
    } else if (!has_own_brackets(body)) {
      std::uint32_t g = begin_group();
      begin_if_breaks(g);
      text("(");
      doc_.end_if_breaks();
      doc_.begin_indent();
      soft();
      expr(body);
      end_comment();
      doc_.end_indent();
      doc_.soft();
      doc_.begin_if_breaks(g);
      doc_.text(commented_end && !after_close && owes_comma ? ")," : ")");
      doc_.end_if_breaks();
      doc_.end_group();
    } else {
      expr(body);
    }
    enclosing_body_end_ = enclosing_end;
  }

  // The comments that end the line of a lambda's body, written before the
  // parentheses it may gain close: their width counts on that line, and they
  // break no group there. They stay pending: the groups around break where
  // the outermost node ending with them closes.
  void body_end_comments() {
    for (std::size_t k = std::max(pending_eol_, written_eol_); k < next_comment_; ++k) {
      std::string t = comment_text(comments_[k]);
      doc_.begin_suffix(reserved_width(t));
      doc_.text("  ");
      doc_.text(t);
      doc_.end_suffix();
    }
    written_eol_ = next_comment_;
  }

  // Whether the parentheses written around a lambda's body stay: around a
  // body that has brackets of its own or needs them (a tuple, a named
  // expression, a yield), and where a comment stands next to one of them
  // (inside them, or where it would change neighbours).
  bool keeps_body_parentheses(NodeId body) const {
    switch (t_[body].kind) {
      case Kind::Tuple: case Kind::NamedExpr: case Kind::Yield: case Kind::YieldFrom: case Kind::List:
      case Kind::Set: case Kind::Dict: case Kind::ListComp: case Kind::SetComp: case Kind::DictComp:
      case Kind::GeneratorExp:
        return true;
      default: break;
    }
    // A comment after ")" keeps its neighbours without them only where the
    // body ends with a ")" too.
    std::uint32_t f = outer_first(body), l = outer_last(body);
    std::uint32_t after = l + 1 < sig_.size() ? tok(l + 1).start : kNone;
    // So do comments on lines of their own between the links of a chain.
    return comment_within(tok(f - 1).end, tok(first_of(body)).start) ||
           comment_within(tok(last_of(body)).end, tok(l).start) ||
           (kind_at(last_of(body)) != Tok::RPar && comment_within(tok(l).end, after)) ||
           own_line_comment_between_links(body);
  }

  // Whether a comment starts between offsets `a` and `b` (a search: every
  // lambda asks).
  bool comment_within(std::uint32_t a, std::uint32_t b) const {
    auto it = std::upper_bound(comments_.begin(), comments_.end(), a,
                               [](std::uint32_t off, const Comment& c) { return off < c.start; });
    return it != comments_.end() && it->start < b;
  }

  // A chain of two or more calls, subscripts or parenthesized values each
  // followed by ".name" (read as chain() reads it): it splits at its dots.
  bool fluent_chain(NodeId id) const {
    int calls_after = 0;
    for (NodeId cur = id;;) {
      const Node& n = t_[cur];
      Kind k = n.kind;
      if (k != Kind::Attribute && k != Kind::Call && k != Kind::Subscript) return false;
      NodeId v = n.a;
      Kind vk = t_[v].kind;
      bool link = !layers_[v] && (vk == Kind::Attribute || vk == Kind::Call || vk == Kind::Subscript);
      if (k == Kind::Attribute && (layers_[v] || (link && vk != Kind::Attribute)) && ++calls_after >= 2) return true;
      if (!link) return false;
      cur = v;
    }
  }

  // A call or subscript, possibly at the end of an attribute chain.
  bool ends_with_brackets(NodeId id) const {
    Kind k = t_[id].kind;
    return !layers_[id] && (k == Kind::Call || k == Kind::Subscript);
  }

  // Whether the node's text begins and ends with its own brackets.
  bool has_own_brackets(NodeId id) const {
    if (layers_[id]) return true;
    switch (t_[id].kind) {
      case Kind::List: case Kind::Set: case Kind::Dict: case Kind::ListComp: case Kind::SetComp:
      case Kind::DictComp: case Kind::GeneratorExp:
        return true;
      case Kind::Tuple: return own_parens(id);
      default: return false;
    }
  }

  // ---- attribute, call and subscript chains -------------------------------
  void chain(NodeId id) {
    // Links from the outermost inwards, stopping at parenthesized values
    // (kept on the shared stack above `top`, read by index: arguments nest
    // further chains).
    const std::size_t top = top_;
    push(id);
    NodeId cur = id;
    int calls_after = 0;
    while (true) {
      const Node& n = t_[cur];
      NodeId v = n.a;
      Kind vk = t_[v].kind;
      bool link = !layers_[v] && (vk == Kind::Attribute || vk == Kind::Call || vk == Kind::Subscript);
      // A parenthesized head, "(a + b).c", is a link of its own, as a call is.
      if (n.kind == Kind::Attribute && (layers_[v] || (link && vk != Kind::Attribute))) ++calls_after;
      if (!link) break;
      push(v);
      cur = v;
    }
    NodeId innermost = stack_[top_ - 1];
    // So is a number that gains parentheses, "1 .c": once written they are
    // one, and counting them now keeps the layout a fixed point.
    bool gained = t_[innermost].kind == Kind::Attribute && gains_parentheses(t_[innermost].a);
    if (gained) ++calls_after;
    bool fluent = calls_after >= 2;
    if (fluent) begin_group();
    numeric_attribute_value(t_[innermost].a, t_[innermost].kind == Kind::Attribute);
    for (std::size_t k = top_; k-- > top;) {
      NodeId link = stack_[k];
      const Node& n = t_[link];
      switch (n.kind) {
        case Kind::Attribute: {
          NodeId v = n.a;
          std::uint32_t dot = outer_last(v) + 1;
          // Own-line comments before "." stand on lines of their own, the
          // dot and its name after them; so does a comment that ends the
          // line of a parenthesized value's ")".
          if (own_line_comment_before(tok(dot).start) || (layers_[v] && eol_comment_pending())) hard();
          else if (fluent && (layers_[v] || t_[v].kind == Kind::Call || t_[v].kind == Kind::Subscript ||
                              (gained && link == innermost)))
            soft();
          emit(dot);
          // A comment after "." ends its line; the name starts the next.
          if (comments_between(tok(dot).end, tok(last_of(link)).start)) hard();
          emit(last_of(link));
          break;
        }
        case Kind::Call: {
          // Own-line comments before "(" stand on lines of their own, before
          // the arguments' group (which they do not break).
          std::uint32_t open = match_[last_of(link)];
          if (own_line_comment_before(tok(open).start)) {
            hard();
            flush_before(tok(open).start, true);
          }
          call_arguments(link);
          break;
        }
        case Kind::Subscript: subscript(link); break;
        default: break;
      }
    }
    top_ = top;
    if (fluent) doc_.end_group();
  }

  // A number that needs parentheses before ".attr" where it has none of its
  // own: "1 .real" (not "0x1.real" or "1j.real", which read as they stand).
  bool gains_parentheses(NodeId v) const {
    const Node& n = t_[v];
    if (n.kind != Kind::Constant || layers_[v]) return false;
    auto k = ConstantKind(n.op);
    std::string_view s = source_of(v);
    bool radix = s.size() > 1 && s[0] == '0' && std::string_view("xXoObB").find(s[1]) != std::string_view::npos;
    return (k == ConstantKind::Int && !radix) || k == ConstantKind::Float;
  }

  // The value before a chain's first link. A number before ".attr" gains
  // parentheses, which split as written ones do.
  void numeric_attribute_value(NodeId v, bool before_dot) {
    if (before_dot && gains_parentheses(v)) {
      begin_group();
      text("(");
      doc_.begin_indent();
      soft();
      constant(v);
      doc_.end_indent();
      soft();
      text(")");
      doc_.end_group();
      return;
    }
    expr(v);
  }

  void call_arguments(NodeId id) {
    const Node& n = t_[id];
    // Positional and keyword arguments in source order.
    std::vector<NodeId> merged;
    if (!n.items2.empty()) {
      merged.assign(n.items.begin(), n.items.end());
      merged.insert(merged.end(), n.items2.begin(), n.items2.end());
      std::sort(merged.begin(), merged.end(), [&](NodeId x, NodeId y) { return t_[x].start < t_[y].start; });
    }
    const std::vector<NodeId>& args = n.items2.empty() ? n.items : merged;
    if (args.size() == 1) {
      NodeId a = args[0];
      // A generator expression that is the only argument shares the call's parentheses.
      if (t_[a].kind == Kind::GeneratorExp && !layers_[a] && first_of(a) == match_[last_of(id)]) {
        expr(a);
        return;
      }
      // A sole multi-line string hugs the parentheses where it was written
      // on the line of the opening one (and without a magic comma).
      std::uint32_t open = match_[last_of(id)];
      if (is_multiline_string(a) && !trailing_comma_after(a) &&
          !comments_between(tok(open).end, tok(last_of(id)).start) &&
          src_.substr(tok(open).end, t_[a].start - tok(open).end).find_first_of("\r\n") == std::string_view::npos) {
        emit(open);
        expr(a);
        emit(last_of(id));
        return;
      }
    }
    bool magic = !args.empty() && trailing_comma_after(args.back());
    // A sole generator expression in parentheses of its own is written in
    // those alone (unless comments among the closing ones would then
    // precede a trailing comma).
    bool sole_generator = args.size() == 1 && t_[args[0]].kind == Kind::GeneratorExp && layers_[args[0]] &&
                          !(magic && comments_in_closing_layers(args[0]));
    sequence(match_[last_of(id)], last_of(id), args.size(),
             [&](std::size_t i) {
               if (sole_generator) without_layers(args[i]);
               else expr(args[i]);
             },
             [&](std::size_t i) { return outer_last(args[i]); }, magic, false, true, args.size() > 1);
  }

  void subscript(NodeId id) {
    const Node& n = t_[id];
    NodeId s = n.b;
    if (t_[s].kind == Kind::Tuple && !own_parens(s) && !layers_[s]) {
      const Node& tup = t_[s];
      bool magic = tup.items.size() > 1 && trailing_comma_after(tup.items.back());
      bool single = tup.items.size() == 1;
      sequence(outer_last(n.a) + 1, last_of(id), tup.items.size(), [&](std::size_t i) { expr(tup.items[i]); },
               [&](std::size_t i) { return outer_last(tup.items[i]); }, magic, single, true);
      return;
    }
    // A tuple in parentheses of its own is written in those alone (unless
    // comments among the others would then follow or precede the brackets).
    if (t_[s].kind == Kind::Tuple && layers_[s] && own_parens(s) && !comments_in_opening_layers(s) &&
        !comments_in_closing_layers(s)) {
      parenthesized(outer_last(n.a) + 1, [&] { without_layers(s); }, last_of(id));
      return;
    }
    parenthesized(outer_last(n.a) + 1, [&] { expr(s); }, last_of(id));
  }

  // Whether comments stand among the parentheses before / after a node's
  // own text (`own_line`: comments on lines of their own).
  bool comments_in_opening_layers(NodeId id) const {
    return comment_in(tok(outer_first(id)).end, tok(first_of(id)).start, false);
  }
  bool comments_in_closing_layers(NodeId id, bool own_line = false) const {
    return comment_in(tok(last_of(id)).end, tok(outer_last(id)).start, own_line);
  }
  // Whether a comment starts between the offsets (one on a line of its own,
  // with `own_line`).
  bool comment_in(std::uint32_t from, std::uint32_t to, bool own_line) const {
    auto it = std::lower_bound(comments_.begin(), comments_.end(), from,
                               [](const Comment& c, std::uint32_t offset) { return c.start < offset; });
    for (; it != comments_.end() && it->start < to; ++it)
      if (!own_line || it->own_line) return true;
    return false;
  }

  // A node without the parentheses around it: comments among the opening
  // ones lead it, and a comment that ends the line of the last ")" ends
  // the node's.
  // Out of line: rare, and kept out of the hot callers.
  [[gnu::noinline]] void without_layers(NodeId id) {
    if (next_comment_ < comments_.size()) flush_before(tok(first_of(id)).start, true);
    bare(id);
    flush_end_of_line(outer_last(id));
  }

  // A bound that keeps its colons tight: a name or a literal other than an
  // f-string, under any unary operator but "not", parentheses read through.
  bool is_simple_slice_part(NodeId id) const {
    while (t_[id].kind == Kind::UnaryOp && UnaryOperator(t_[id].op) != UnaryOperator::Not) id = t_[id].a;
    Kind k = t_[id].kind;
    return k == Kind::Name || k == Kind::Constant;
  }

  void slice(NodeId id) {
    const Node& n = t_[id];
    NodeId parts[3] = {n.a, n.b, n.c};
    bool complex = false;
    for (NodeId p : parts)
      if (p != kNoNode && !is_simple_slice_part(p)) complex = true;
    // The colons: the one after the lower bound, and the second when written
    // (found after the bounds, which may hold colons of their own: lambdas).
    std::uint32_t colon[2] = {n.a != kNoNode ? outer_last(n.a) + 1 : first_of(id), kNone};
    std::uint32_t second = n.b != kNoNode ? outer_last(n.b) + 1 : colon[0] + 1;
    if (second <= last_of(id) && kind_at(second) == Tok::Colon) colon[1] = second;
    if (kind_at(colon[0]) != Tok::Colon) {
      failed_ = true;
      return;
    }
    if (n.a != kNoNode) bound_before(n.a, colon[0]);
    before_slice_colon(colon[0], complex && n.a != kNoNode);
    slice_colon(colon[0], n.b, complex, true);
    // A complex slice spaces its second colon after an upper bound, and
    // where the colon ends the slice ("a.b : :").
    if (colon[1] != kNone) {
      before_slice_colon(colon[1], complex && (n.b != kNoNode || n.c == kNoNode));
      slice_colon(colon[1], n.c, complex, false);
    }
  }

  // A slice's lower or upper bound, before the token `next`: comments in
  // between keep the line of the bound's end, whose groups then break.
  void bound_before(NodeId bound, std::uint32_t next) {
    expr(bound);
    if (eol_comment_pending() || own_line_comment_before(tok(next).start)) doc_.no_fit();
  }

  // The space before a slice's colon, if any. A comment before the colon
  // ends its line or stands on lines of its own; the colon (with that
  // space) starts the next.
  void before_slice_colon(std::uint32_t colon, bool space) {
    if (eol_comment_pending() || own_line_comment_before(tok(colon).start)) {
      hard();
      flush_before(tok(colon).start, true);
    }
    if (space) text(" ");
  }

  // A slice's colon and the bound after it, if any. A comment after the
  // colon ends its line, and comments on lines of their own lead the bound
  // (also inside its redundant parentheses): it starts a line. A complex
  // slice keeps the space after its colon there too, before the comment that
  // ends the colon's line. A comment that ends the line of the bound's "("
  // leads it too, and keeps it on the colon's line two spaces further.
  void slice_colon(std::uint32_t colon, NodeId bound, bool complex, bool upper) {
    emit(colon);
    if (bound == kNoNode) return;
    std::uint32_t content = tok(first_of(bound) - (layers_[bound] ? 0 : raw_layers_[bound])).start;
    bool leading = next_comment_ < comments_.size() && comments_[next_comment_].start < content;
    if (eol_comment_pending() || (leading && comments_[next_comment_].own_line)) {
      if (complex) doc_.kept_space();  // written before the pending comment
      hard();
    } else if (leading) {
      text(complex ? "   " : "  ");
    } else if (complex) {
      text(" ");
    }
    if (upper) bound_before(bound, outer_last(bound) + 1);
    else expr(bound);
  }

  // ---- collections ------------------------------------------------------
  void collection(NodeId id) {
    const Node& n = t_[id];
    bool magic = !n.items.empty() && trailing_comma_after(n.items.back());
    auto item = [&](std::size_t i) { expr(n.items[i]); };
    auto last = [&](std::size_t i) { return outer_last(n.items[i]); };
    if (n.kind == Kind::List || n.kind == Kind::Set) {
      sequence(first_of(id), last_of(id), n.items.size(), item, last, magic, false);
    } else if (own_parens(id) || id == t_.root) {
      // The text's own tuple without parentheses takes the wrapper's.
      bool own = own_parens(id);
      bool single = n.items.size() == 1;
      sequence(own ? first_of(id) : kNone, own ? last_of(id) : kNone, n.items.size(), item, last,
               magic && !single, single);
    } else {
      bare_tuple(id);
    }
  }

  // A tuple without parentheses (comprehension targets, yield values).
  void bare_tuple(NodeId id) {
    const Node& n = t_[id];
    for (std::size_t i = 0; i < n.items.size(); ++i) {
      expr(n.items[i]);
      std::uint32_t l = outer_last(n.items[i]);
      if (kind_at(l + 1) == Tok::Comma) emit(l + 1);
      if (i + 1 < n.items.size()) text(" ");
    }
  }

  void dict(NodeId id) {
    const Node& n = t_[id];
    bool magic = !n.items2.empty() && trailing_comma_after(n.items2.back());
    sequence(first_of(id), last_of(id), n.items2.size(), [&](std::size_t i) { dict_item(n.items[i], n.items2[i]); },
             [&](std::size_t i) { return outer_last(n.items2[i]); }, magic, false);
  }

  void dict_item(NodeId key, NodeId value) {
    if (key == kNoNode) {
      emit(outer_first(value) - 1);
      expr(value);
      return;
    }
    begin_group();
    expr(key);
    emit(outer_last(key) + 1);
    if (eol_comment_pending()) hard();  // a comment after ":" ends its line
    else operand_space(value);
    expr(value);
    doc_.end_group();
  }

  void comprehension(NodeId id) {
    const Node& n = t_[id];
    std::uint32_t open = first_of(id), close = last_of(id);
    begin_group();
    emit(open);
    doc_.begin_indent();
    soft();
    begin_group();
    NodeId prev = n.kind == Kind::DictComp ? n.b : n.a;
    if (n.kind == Kind::DictComp) dict_item(n.a, n.b);
    else expr(n.a);
    for (NodeId g : n.items) {
      const Node& c = t_[g];
      soft_or_space();
      std::uint32_t s = outer_last(prev) + 1;
      if (kind_at(s) == Tok::KwAsync) {
        emit(s++);
        text(" ");
      }
      emit(s);
      operand_space(c.a);
      if (t_[c.a].kind == Kind::Tuple && !own_parens(c.a) && !layers_[c.a]) bare_tuple(c.a);
      else expr(c.a);
      std::uint32_t in = outer_last(c.a) + 1;
      if (kind_at(in) == Tok::Comma) ++in;  // "for a, in b"
      // Own-line comments before "in" stand on lines of their own.
      if (own_line_comment_before(tok(in).start)) hard();
      else text(" ");
      emit(in);
      operand_space(c.b);
      expr(c.b);
      prev = c.b;
      for (NodeId cond : c.items) {
        soft_or_space();
        emit(outer_last(prev) + 1);
        operand_space(cond);
        expr(cond);
        prev = cond;
      }
    }
    // A comment after the last clause, at its line's end or on lines of its
    // own, puts the clauses on lines of their own.
    if (eol_comment_pending() ||
        (next_comment_ < comments_.size() && comments_[next_comment_].start < tok(close).start))
      doc_.expand_parent();
    doc_.end_group();
    flush_before(start_of(close), false);
    doc_.end_indent();
    soft();
    emit(close);
    doc_.end_group();
  }

  std::string_view src_;
  const Tree& t_;
  const std::vector<Token>& toks_;
  std::vector<std::uint32_t>& sig_;
  std::vector<std::uint32_t>& match_;
  std::vector<std::uint8_t>& raw_layers_;
  std::vector<std::uint8_t>& layers_;
  std::vector<std::uint32_t>& first_;
  std::vector<std::uint32_t>& last_;  // each node's first and last significant token
  std::vector<std::uint32_t>& open_;
  std::vector<NodeId>& stack_;  // compute_layers' walk, then push()
  std::size_t top_ = 0;
  Doc& doc_;
  // Best-fit choices repeat their content: nested ones are bounded.
  static constexpr int kMaxBestFitNesting = 4;
  int best_fit_depth_ = 0;
  // Lambda parameter lists being written on one line (nested in defaults),
  // and the defaults of those being written.
  int flat_parameters_ = 0;
  std::vector<std::pair<std::uint32_t, NodeId>> lambda_defaults_;
  // The last token of the body of the lambda being written (kNone where its
  // body has brackets of its own, or among its parameters).
  std::uint32_t enclosing_body_end_ = kNone;
  // The last token of a sequence's last item that owes the comma added when
  // the items go one per line, while a comment ends its line (kNone when none).
  std::uint32_t comma_after_lambda_ = kNone;
  std::vector<Comment> comments_;
  std::size_t next_comment_ = 0;
  std::size_t pending_eol_ = 0;  // comments before next_comment_ not yet written
  std::size_t written_eol_ = 0;  // those before it already written by a lambda, but for their break
  bool joined_strings_ = false;  // whether two string tokens follow one another
  bool failed_ = false;
};

}  // namespace

bool build_layout(std::string_view source, const Tree& tree, const std::vector<Token>& tokens, layout::Doc& out) {
  thread_local BuilderLists lists;
  out.clear();
  Builder builder(source, tree, tokens, out, lists);
  builder.run();
  lists.trim();
  return !builder.failed();
}

}  // namespace velmo::python
