// SharedList: an immutable-looking list of records that may hold another
// list by reference instead of by copy.
//
// A node's comments, used variables and slots include everything below it,
// and so do its container's. Copied at every level, 20,000 comments under
// 500 nested elements make ten million records; held by reference, each
// level adds one entry per element and the tree stays linear in its text.
// The items are produced when the list is read (for_each, to_vector), which
// costs what is read.
//
// A value type: copies share the representation, and the first change to a
// shared representation copies its entries first (references stay shared).
// A reference may carry names to leave out (a node's used variables are its
// body's without the names the node introduces); items are matched by their
// `exclusion_key`, which only Token lists give.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "velmo_template_parser/record_arena.h"

namespace velmo::template_parser {

// Names left out of a referenced list, in their compared (normalised) form.
using ExcludedNames = std::vector<std::string>;

// Pairs of representations already found equal while comparing two trees:
// the lists of every level share their parts, and each pair is compared once.
struct SharedListPairHash {
  std::size_t operator()(const std::pair<const void*, const void*>& p) const noexcept {
    return std::hash<const void*>{}(p.first) * 31 + std::hash<const void*>{}(p.second);
  }
};
using SharedListMemo = std::unordered_set<std::pair<const void*, const void*>, SharedListPairHash>;

template <class T>
class SharedList {
 public:
  SharedList() noexcept = default;
  SharedList(std::vector<T> items) {  // NOLINT: implicit on purpose, a list of items is a list
    if (items.empty()) return;
    auto r = std::make_shared<Rep>();
    r->entries.reserve(items.size());
    RecordArena::Scope heap(nullptr);
    for (const T& v : items) r->entries.emplace_back(std::in_place_index<0>, v);
    rep_ = std::move(r);
  }

  // Items are copied, never moved in, and kept on the heap: a list is
  // shared by the copies of its tree, which may outlive the parse's arena.
  void push_back(const T& v) {
    Rep& r = mutable_rep();
    RecordArena::Scope heap(nullptr);
    r.entries.emplace_back(std::in_place_index<0>, v);
  }
  template <class It>
  void append(It first, It last) {
    if (first == last) return;
    Rep& r = mutable_rep();
    RecordArena::Scope heap(nullptr);
    for (; first != last; ++first) r.entries.emplace_back(std::in_place_index<0>, *first);
  }
  template <class List>
  void append(const List& items) {
    append(items.begin(), items.end());
  }
  // Every item of `other` as it reads now, held by reference; names in
  // `excluded` (when given and not empty) are left out of it.
  void append_shared(const SharedList& other, std::shared_ptr<const ExcludedNames> excluded = nullptr) {
    if (!other.rep_) return;
    if (excluded && excluded->empty()) excluded = nullptr;
    // Always an entry of its own, never the other representation itself:
    // adding to a shared representation would copy its entries first.
    mutable_rep().entries.emplace_back(std::in_place_index<1>, Shared{other.rep_, std::move(excluded)});
  }
  void clear() noexcept { rep_.reset(); }

  // True when the list holds no representation at all (nothing on the heap).
  bool unallocated() const noexcept { return !rep_; }

  // True when no item would be read.
  bool empty() const {
    bool any = false;
    walk([&](const T&) {
      any = true;
      return false;
    });
    return !any;
  }
  std::size_t size() const {
    std::size_t n = 0;
    for_each([&](const T&) { ++n; });
    return n;
  }
  // Calls f(item) for every item in order.
  template <class F>
  void for_each(F&& f) const {
    walk([&](const T& v) {
      f(v);
      return true;
    });
  }
  std::vector<T> to_vector() const {
    std::vector<T> out;
    for_each([&](const T& v) { out.push_back(v); });
    return out;
  }

  bool operator==(const SharedList& other) const {
    SharedListMemo memo;
    return equal(other, memo);
  }
  // Equality that remembers, in `memo`, the shared parts found equal.
  bool equal(const SharedList& other, SharedListMemo& memo) const {
    if (rep_ == other.rep_) return true;
    if (rep_ && other.rep_) {
      bool differs = false;
      if (same_shape_equal(rep_.get(), other.rep_.get(), memo, differs)) return true;
      if (!differs) return false;
    }
    return to_vector() == other.to_vector();
  }

 private:
  struct Rep;
  struct Shared {
    std::shared_ptr<const Rep> rep;
    std::shared_ptr<const ExcludedNames> excluded;
  };
  using Entry = std::variant<T, Shared>;
  struct Rep {
    std::vector<Entry> entries;
    Rep() = default;
    Rep(const Rep&) = default;
    // Chains of references are released without recursion.
    ~Rep() {
      std::vector<std::shared_ptr<const Rep>> pending;
      take_unique_children(*this, pending);
      while (!pending.empty()) {
        std::shared_ptr<const Rep> r = std::move(pending.back());
        pending.pop_back();
        take_unique_children(const_cast<Rep&>(*r), pending);
      }
    }
    static void take_unique_children(Rep& r, std::vector<std::shared_ptr<const Rep>>& pending) {
      for (Entry& e : r.entries)
        if (auto* s = std::get_if<1>(&e); s && s->rep && s->rep.use_count() == 1) pending.push_back(std::move(s->rep));
    }
  };

  // Compares two representations part by part where they are built alike;
  // `differs` tells that they are not, and only their items can decide.
  static bool same_shape_equal(const Rep* a, const Rep* b, SharedListMemo& memo, bool& differs) {
    std::vector<std::pair<const Rep*, const Rep*>> work{{a, b}}, seen;
    while (!work.empty()) {
      auto [x, y] = work.back();
      work.pop_back();
      if (x == y || memo.count({x, y})) continue;
      if (x->entries.size() != y->entries.size()) return differs = true, false;
      for (std::size_t i = 0; i < x->entries.size(); ++i) {
        const Entry& ex = x->entries[i];
        const Entry& ey = y->entries[i];
        if (ex.index() != ey.index()) return differs = true, false;
        if (const T* vx = std::get_if<0>(&ex)) {
          // An item may be left out by a name above it: only the items as read decide.
          if (!(*vx == std::get<0>(ey))) return differs = true, false;
          continue;
        }
        const Shared& sx = std::get<1>(ex);
        const Shared& sy = std::get<1>(ey);
        bool same_excluded = sx.excluded == sy.excluded ||
                             (sx.excluded && sy.excluded && *sx.excluded == *sy.excluded);
        if (!same_excluded) return differs = true, false;
        work.emplace_back(sx.rep.get(), sy.rep.get());
      }
      seen.emplace_back(x, y);
    }
    for (const auto& p : seen) memo.insert(p);
    return true;
  }

  Rep& mutable_rep() {
    RecordArena::Scope heap(nullptr);
    if (!rep_) {
      rep_ = std::make_shared<Rep>();
    } else if (rep_.use_count() > 1) {
      rep_ = std::make_shared<Rep>(*rep_);
    }
    return const_cast<Rep&>(*rep_);
  }

  // Visits items in order until f returns false; an explicit stack keeps the
  // nesting of references off the C stack.
  template <class F>
  void walk(F&& f) const {
    if (!rep_) return;
    struct Frame {
      const Rep* rep;
      std::size_t index;
      const ExcludedNames* excluded;
    };
    std::vector<Frame> stack{{rep_.get(), 0, nullptr}};
    std::unordered_map<std::string, std::size_t> excluded;  // name -> frames excluding it
    while (!stack.empty()) {
      Frame& fr = stack.back();
      if (fr.index == fr.rep->entries.size()) {
        if (fr.excluded)
          for (const std::string& n : *fr.excluded)
            if (auto it = excluded.find(n); it != excluded.end() && --it->second == 0) excluded.erase(it);
        stack.pop_back();
        continue;
      }
      const Entry& e = fr.rep->entries[fr.index++];
      if (const T* v = std::get_if<0>(&e)) {
        if (!excluded.empty() && excluded.count(exclusion_key(*v))) continue;
        if (!f(*v)) return;
        continue;
      }
      const Shared& s = std::get<1>(e);
      if (s.excluded)
        for (const std::string& n : *s.excluded) ++excluded[n];
      stack.push_back({s.rep.get(), 0, s.excluded.get()});
    }
  }

  std::shared_ptr<const Rep> rep_;
};

}  // namespace velmo::template_parser
