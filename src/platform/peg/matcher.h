// The parsing-expression-grammar runtime: match state, ordered choice and
// backtracking, the three atomicity contexts, lookahead, node recording and
// attempt tracking for error reports.
//
// A grammar is written as C++ over a Matcher: each rule is a function whose
// body combines the primitives below (sequences with &&, choices with ||).
// Combinators take callables; they are templates so that bodies inline.
//
// Nodes are recorded in one append-only list in pre-order. A node is pushed
// when its rule is entered and completed when the rule succeeds; a failure
// truncates the list back to its length on entry, so backtracking never
// frees anything node by node.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/unicode/utf8.h"

namespace velmo::peg {

using RuleId = uint16_t;

enum class Atomicity : uint8_t { NonAtomic, Atomic, CompoundAtomic };
enum class Lookahead : uint8_t { None, Positive, Negative };

// One node of a match tree, in pre-order. `next` is the index one past the
// node's subtree, so the first child (if any) is the next index and the next
// sibling is `next` while it stays inside the parent.
struct Node {
  uint32_t start;
  uint32_t end;
  uint32_t next;
  RuleId rule;
};

// The nodes of a parse in pre-order. Nodes are appended and dropped far more
// often than anything else happens in a parse: appending is a store and a
// bump, dropping the nodes after an index is one store, and storage is never
// initialised before a node is written to it. The storage can be handed on
// (to a match tree) and back (to the next parse).
class NodeList {
 public:
  NodeList() noexcept = default;
  NodeList(NodeList&& o) noexcept
      : data_(std::move(o.data_)), size_(std::exchange(o.size_, 0)), capacity_(std::exchange(o.capacity_, 0)) {}
  NodeList& operator=(NodeList&& o) noexcept {
    data_ = std::move(o.data_);
    size_ = std::exchange(o.size_, 0);
    capacity_ = std::exchange(o.capacity_, 0);
    return *this;
  }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::size_t capacity() const noexcept { return capacity_; }
  const Node* data() const noexcept { return data_.get(); }
  Node& operator[](std::size_t i) noexcept { return data_[i]; }
  const Node& operator[](std::size_t i) const noexcept { return data_[i]; }

  // A new node at the end; its fields are for the caller to write.
  Node& push() {
    if (size_ == capacity_) grow(size_ + 1);
    return data_[size_++];
  }
  // Drops the nodes from index `n` on (`n` at most the size).
  void truncate(std::size_t n) noexcept { size_ = n; }
  void clear() noexcept { size_ = 0; }
  void reserve(std::size_t n) {
    if (n > capacity_) grow(n);
  }

 private:
  [[gnu::noinline]] void grow(std::size_t at_least) {
    std::size_t cap = capacity_ < 16 ? 16 : capacity_ * 2;
    if (cap < at_least) cap = at_least;
    std::unique_ptr<Node[]> fresh(new Node[cap]);
    if (size_) std::memcpy(fresh.get(), data_.get(), size_ * sizeof(Node));
    data_ = std::move(fresh);
    capacity_ = cap;
  }

  std::unique_ptr<Node[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// The furthest failure of a parse: the attempt position and the rules
// expected and unexpected there, sorted by rule id without repeats.
struct Failure {
  std::size_t position = 0;
  std::vector<RuleId> expected;
  std::vector<RuleId> unexpected;
};

class Matcher {
 public:
  explicit Matcher(std::string_view text) : text_(text) {}

  // Attempt tracking only shapes the error report, never the match: a parse
  // can run without it and, only when it fails, run again with it.
  void set_tracking(bool on) noexcept { tracking_ = on; }
  // Whether this run tracks attempts anywhere at all.
  bool tracking_enabled() const noexcept { return tracking_; }
  // A run that only builds an error report needs no tree: without recording,
  // rules make no nodes (the match and the attempts are unchanged).
  void set_recording(bool on) noexcept { recording_ = on; }
  // Whether attempts made at the current position can shape the report.
  // Below a known floor of the final attempt position, attempts leave no
  // trace in it: a grammar may take the untracked shortcuts there, as long
  // as what they skip would only have been attempted at most one character
  // further on.
  bool tracking() const noexcept { return tracking_ && pos_ + 1 >= track_from_; }
  // Sets that floor: the caller knows that the parse will record an attempt
  // at `p` or beyond (a first run without tracking tells it). Starting the
  // attempt position there changes no list: an attempt further on empties
  // them anyway.
  void track_from(std::size_t p) noexcept {
    track_from_ = p;
    attempt_pos_ = p;
  }

  std::string_view text() const noexcept { return text_; }
  std::size_t pos() const noexcept { return pos_; }
  bool at_end() const noexcept { return pos_ >= text_.size(); }

  // ---- rules ------------------------------------------------------------

  // Handles one rule: node recording and attempt tracking around `body`.
  // Restores the position and discards nodes made inside on failure.
  template <class F>
  bool rule(RuleId id, F&& body) {
    if (!tracking()) return rule_untracked(id, body);
    const RuleFrame f = enter_rule(id);
    return exit_rule(f, body());
  }

  // rule() in two halves, for a grammar that unrolls a recursive rule onto
  // an explicit stack: enter_rule where the body would begin, exit_rule with
  // the body's outcome where it would end.
  struct RuleFrame {
    std::size_t p;
    std::size_t node_index;
    std::size_t e_index;
    std::size_t u_index;
    RuleId id;
    bool make_node;
  };
  RuleFrame enter_rule(RuleId id) {
    RuleFrame f{pos_, nodes_.size(), 0, 0, id,
                recording_ && lookahead_ == Lookahead::None && atomicity_ != Atomicity::Atomic};
    if (tracking_ && pos_ == attempt_pos_) {
      f.e_index = expected_.size();
      f.u_index = unexpected_.size();
    }
    if (f.make_node) open_node(f.p, id);
    return f;
  }
  bool exit_rule(const RuleFrame& f, bool ok) {
    if (ok) {
      if (tracking_ && lookahead_ == Lookahead::Negative) track(f);
      if (f.make_node) {
        Node& n = nodes_[f.node_index];
        n.end = static_cast<uint32_t>(pos_);
        n.next = static_cast<uint32_t>(nodes_.size());
      }
      return true;
    }
    if (tracking_ && lookahead_ != Lookahead::Negative) track(f);
    pos_ = f.p;
    nodes_.truncate(f.node_index);
    return false;
  }

  template <class F>
  bool rule_untracked(RuleId id, F& body) {
    const std::size_t p = pos_;
    const std::size_t node_index = nodes_.size();
    const bool make_node = recording_ && lookahead_ == Lookahead::None && atomicity_ != Atomicity::Atomic;
    if (make_node) open_node(p, id);
    if (body()) {
      if (make_node) {
        Node& n = nodes_[node_index];
        n.end = static_cast<uint32_t>(pos_);
        n.next = static_cast<uint32_t>(nodes_.size());
      }
      return true;
    }
    pos_ = p;
    nodes_.truncate(node_index);
    return false;
  }

  // Runs `f` in the given atomicity context, restoring the previous one.
  template <class F>
  bool atomic(Atomicity a, F&& f) {
    const Atomicity saved = atomicity_;
    atomicity_ = a;
    const bool ok = f();
    atomicity_ = saved;
    return ok;
  }

  // ---- combinators ------------------------------------------------------

  // A sequence written as `a && b && c` inside `f`: on failure the position
  // and the nodes return to where it began.
  template <class F>
  bool sequence(F&& f) {
    const std::size_t p = pos_;
    const std::size_t n = nodes_.size();
    if (f()) return true;
    pos_ = p;
    nodes_.truncate(n);
    return false;
  }

  // e*: greedy, never gives back. Stops on an empty match (no progress).
  template <class F>
  bool repeat(F&& f) {
    while (true) {
      const std::size_t p = pos_;
      if (!sequence(f) || pos_ == p) break;
    }
    return true;
  }

  // e+
  template <class F>
  bool repeat1(F&& f) {
    const std::size_t p = pos_;
    if (!sequence(f)) return false;
    if (pos_ == p) return true;
    return repeat(f);
  }

  // e?
  template <class F>
  bool optional(F&& f) {
    sequence(f);
    return true;
  }

  // &e (positive) or !e (negative). Consumes nothing.
  template <class F>
  bool lookahead(bool positive, F&& f) {
    const Lookahead saved = lookahead_;
    if (positive) {
      lookahead_ = saved == Lookahead::Negative ? Lookahead::Negative : Lookahead::Positive;
    } else {
      lookahead_ = saved == Lookahead::Negative ? Lookahead::Positive : Lookahead::Negative;
    }
    const std::size_t p = pos_;
    const std::size_t n = nodes_.size();
    const bool ok = f();
    pos_ = p;
    nodes_.truncate(n);
    lookahead_ = saved;
    return positive ? ok : !ok;
  }

  // ---- terminals (never tracked) ----------------------------------------

  // A literal known at compile time: compared inline.
  template <std::size_t N>
  bool literal(const char (&s)[N]) noexcept {
    constexpr std::size_t n = N - 1;
    if (text_.size() - pos_ < n) return false;
    const char* p = text_.data() + pos_;
    for (std::size_t i = 0; i < n; ++i) {
      if (p[i] != s[i]) return false;
    }
    pos_ += n;
    return true;
  }
  bool literal(std::string_view s) noexcept {
    if (text_.size() - pos_ < s.size() || std::memcmp(text_.data() + pos_, s.data(), s.size()) != 0) return false;
    pos_ += s.size();
    return true;
  }
  bool peek_literal(std::string_view s) const noexcept {
    return text_.size() - pos_ >= s.size() && std::memcmp(text_.data() + pos_, s.data(), s.size()) == 0;
  }
  bool peek_literal_at(std::size_t at, std::string_view s) const noexcept {
    return at <= text_.size() && text_.size() - at >= s.size() &&
           std::memcmp(text_.data() + at, s.data(), s.size()) == 0;
  }
  // ASCII case-insensitive literal; `lower` must be lower case.
  bool literal_insensitive(std::string_view lower) noexcept {
    if (text_.size() - pos_ < lower.size()) return false;
    for (std::size_t i = 0; i < lower.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(text_[pos_ + i]);
      if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
      if (c != static_cast<unsigned char>(lower[i])) return false;
    }
    pos_ += lower.size();
    return true;
  }
  bool byte(char c) noexcept {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // One ASCII character in [lo, hi].
  bool ascii_range(char lo, char hi) noexcept {
    if (pos_ < text_.size() && text_[pos_] >= lo && text_[pos_] <= hi) {
      ++pos_;
      return true;
    }
    return false;
  }
  // ANY: one whole character.
  bool any() noexcept {
    if (pos_ >= text_.size()) return false;
    pos_ = char_end(pos_);
    return true;
  }
  bool start_of_input() const noexcept { return pos_ == 0; }
  bool end_of_input() const noexcept { return pos_ == text_.size(); }

  // Offset just past the character that starts at `at` (clamped to the end).
  std::size_t char_end(std::size_t at) const noexcept {
    std::size_t n = utf8::sequence_length(static_cast<unsigned char>(text_[at]));
    return at + n <= text_.size() ? at + n : text_.size();
  }
  char32_t peek_char(std::size_t& after) const noexcept {
    std::size_t i = pos_;
    char32_t cp = utf8::decode(text_, i);
    after = i;
    return cp;
  }

  // Moves the position; for hand-written scanners of bodies that invoke no
  // rules (and so have no observable effect but the length they consume).
  void set_pos(std::size_t p) noexcept { pos_ = p; }

  // ---- results ------------------------------------------------------------

  NodeList& nodes() noexcept { return nodes_; }
  void truncate_nodes(std::size_t n) noexcept { nodes_.truncate(n); }
  void reserve_nodes(std::size_t n) { nodes_.reserve(n); }
  Failure take_failure();

 private:
  // Appends the node in place (building it elsewhere and copying it in would
  // make the copy wait for the field stores).
  void open_node(std::size_t start, RuleId id) {
    Node& n = nodes_.push();
    n.start = static_cast<uint32_t>(start);
    n.rule = id;
  }

  void track(const RuleFrame& f) {
    const RuleId id = f.id;
    const std::size_t p = f.p;
    const std::size_t e_index = f.e_index;
    const std::size_t u_index = f.u_index;
    const std::size_t attempts_before = e_index + u_index;
    if (atomicity_ == Atomicity::Atomic) return;
    const std::size_t attempts_now = p == attempt_pos_ ? expected_.size() + unexpected_.size() : 0;
    // A single attempt made inside the rule at its own position explains the
    // failure better than the rule itself.
    if (attempts_now > attempts_before && attempts_now - attempts_before == 1) return;
    if (p == attempt_pos_) {
      expected_.resize(e_index);
      unexpected_.resize(u_index);
    } else if (p > attempt_pos_) {
      expected_.clear();
      unexpected_.clear();
      attempt_pos_ = p;
    }
    if (p == attempt_pos_) (lookahead_ == Lookahead::Negative ? unexpected_ : expected_).push_back(id);
  }

  std::string_view text_;
  bool tracking_ = true;
  std::size_t track_from_ = 0;
  bool recording_ = true;
  std::size_t pos_ = 0;
  Atomicity atomicity_ = Atomicity::NonAtomic;
  Lookahead lookahead_ = Lookahead::None;
  NodeList nodes_;
  std::size_t attempt_pos_ = 0;
  std::vector<RuleId> expected_;
  std::vector<RuleId> unexpected_;
};

}  // namespace velmo::peg
