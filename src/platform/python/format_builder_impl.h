// The layout builder of the Python expression formatter, shared by its
// sources: the core (format_builder.cpp), lambdas (format_lambda.cpp) and
// subscripts and slices (format_slice.cpp). Internal: included by those
// alone; the formatter's interface is format_builder.h.
//
// The small helpers that the builder calls for each token, node or operand
// are defined here, in the class, so that every source inlines them; the
// larger functions are defined in the source of their layout family.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/python/format_builder.h"

namespace velmo::python::format_detail {

using layout::Doc;

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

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

  void wrapper();

  // ---- tokens -----------------------------------------------------------
  void index_tokens();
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

  void compute_layers();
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

  void index_comments();
  std::string comment_text(const Comment& c) const;
  static bool is_pragma(std::string_view from_hash);
  static std::uint32_t reserved_width(std::string_view text);
  void end_of_line_comment(const Comment& c, bool whole = false);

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

  [[gnu::noinline]] std::size_t first_comment_after(std::uint32_t offset) const;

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
    if (pending_eol_ == comments_.size()) {
      // Every comment written (most expressions have none): the token alone.
      doc_.text(as.empty() ? tok_text(s) : as);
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
  void expr(NodeId id, bool operand = false);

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

  void bare(NodeId id);
  void added_parentheses(NodeId v);
  void await_operand(NodeId v);
  bool own_line_comment_between_links(NodeId v) const;
  void yield_value(NodeId v);

  // ---- atoms ------------------------------------------------------------
  void constant(NodeId id);
  static std::string normalized_number(std::string_view s);
  void strings(NodeId id);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> string_part_tokens(NodeId id) const;
  void string_parts(NodeId id);
  bool keeps_parts_apart(NodeId id) const;
  bool is_implicit_concatenation(NodeId id) const;
  std::uint32_t match_fstring_end(std::uint32_t s) const;
  bool is_multiline_string(NodeId id) const;

  // ---- operators --------------------------------------------------------
  bool is_simple_power_operand(NodeId id) const;

  // Simple operands hug the "**" between them while the line holds.
  bool hugs(NodeId left, NodeId right) const { return is_simple_power_operand(left) && is_simple_power_operand(right); }

  NodeId leftmost_power_operand(NodeId id) const;
  void binary(NodeId id);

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

  void binary_level(NodeId id);

  // ---- chains with implicitly joined strings ------------------------------
  bool flattened(NodeId v) const;
  [[gnu::noinline]] bool joined_string_operand(NodeId root);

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

  FlatChain flatten(NodeId root) const;
  void flat_operator(const FlatChain& f, std::size_t i);
  void flat_slice(const FlatChain& f, std::size_t lo, std::size_t hi);
  [[gnu::noinline]] void binary_with_joined_strings(NodeId id);
  void unary(NodeId id);
  void conditional(NodeId id);

  // ---- lambda -------------------------------------------------------------
  // (format_lambda.cpp)
  void lambda(NodeId id);
  void body_end_comments();
  bool keeps_body_parentheses(NodeId body) const;
  bool fluent_chain(NodeId id) const;
  bool ends_with_brackets(NodeId id) const;
  bool has_own_brackets(NodeId id) const;

  // ---- attribute, call and subscript chains -------------------------------
  void chain(NodeId id);
  bool gains_parentheses(NodeId v) const;
  void numeric_attribute_value(NodeId v, bool before_dot);
  void call_arguments(NodeId id);
  bool comments_in_opening_layers(NodeId id) const;
  bool comments_in_closing_layers(NodeId id, bool own_line = false) const;
  bool comment_in(std::uint32_t from, std::uint32_t to, bool own_line) const;
  [[gnu::noinline]] void without_layers(NodeId id);

  // ---- subscripts and slices ----------------------------------------------
  // (format_slice.cpp)
  void subscript(NodeId id);
  bool is_simple_slice_part(NodeId id) const;
  void slice(NodeId id);
  void bound_before(NodeId bound, std::uint32_t next);
  void before_slice_colon(std::uint32_t colon, bool space);
  void slice_colon(std::uint32_t colon, NodeId bound, bool complex, bool upper);

  // ---- collections ------------------------------------------------------
  void collection(NodeId id);
  void bare_tuple(NodeId id);
  void dict(NodeId id);
  void dict_item(NodeId key, NodeId value);
  void comprehension(NodeId id);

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

}  // namespace velmo::python::format_detail
