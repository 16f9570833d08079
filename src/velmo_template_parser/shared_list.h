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
// A value type at the size of a pointer: copies share the representation,
// and the first change to a shared representation copies its entries first
// (references stay shared). A reference may carry names to leave out (a
// node's used variables are its body's without the names the node
// introduces); items are matched by their `exclusion_key`, which only Token
// lists give.
//
// Where a representation lives: made while a parse runs, in the parse's
// arena, with everything it holds (items, references, names), and it is
// released with the arena. A representation is shared only by lists made
// where it lives (its arena, or the heap): a list copied or changed anywhere
// else takes a copy of its own, which keeps the sharing between the lists it
// refers to (see SharedListCopyScope), so a copy of a tree stays linear too.
#pragma once
#include <atomic>
#include <type_traits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "velmo_template_parser/record_arena.h"
#include "velmo_template_parser/token_text.h"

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

// While one lives, the lists copied on this thread out of their arena map
// each representation they meet to its one copy: a tree copied level by
// level copies every shared part once. Scopes nest; the outermost one keeps
// the map.
class SharedListCopyScope {
 public:
  SharedListCopyScope() : owner_(!current_) {
    if (owner_) current_ = &map_;
  }
  ~SharedListCopyScope() {
    if (!owner_) return;
    current_ = nullptr;
    for (auto& [from, copy] : map_) copy.drop(copy.made);
  }
  SharedListCopyScope(const SharedListCopyScope&) = delete;
  SharedListCopyScope& operator=(const SharedListCopyScope&) = delete;

  // A copy, and how to drop the map's reference to it.
  struct Copy {
    const void* made;
    void (*drop)(const void*) noexcept;
  };
  using Map = std::unordered_map<const void*, Copy>;
  static Map* current() noexcept { return current_; }

 private:
  static inline thread_local Map* current_ = nullptr;
  bool owner_;
  Map map_;
};

// While one lives, lists on this thread share a representation wherever it
// lives instead of copying it: for work whose records never outlive the
// ones they are made from (the compiler consumes the template it is given
// and keeps its arenas to the end, and compile_template's copy lives only
// for the call). A list changed here still takes entries of its own.
class SharedListBorrowScope {
 public:
  SharedListBorrowScope() noexcept { ++depth_; }
  ~SharedListBorrowScope() { --depth_; }
  SharedListBorrowScope(const SharedListBorrowScope&) = delete;
  SharedListBorrowScope& operator=(const SharedListBorrowScope&) = delete;
  static bool active() noexcept { return depth_ != 0; }

 private:
  static inline thread_local int depth_ = 0;
};

namespace shared_list_detail {

// What representations and name lists share: a count of the lists that hold
// them (kept only on the heap) and where they live.
struct Counted {
  mutable std::atomic<std::size_t> refs{1};
  RecordArena* arena = nullptr;  // null: on the heap
};

// A counted pointer to a record X (a Counted). A record in an arena is
// counted too (a list changes its representation in place only when no
// other list holds it), but its memory is the arena's: when the last
// reference goes, only its destructor runs.
template <class X>
class Ref {
 public:
  Ref() noexcept = default;
  explicit Ref(X* p) noexcept : p_(p) {}  // takes the reference `p` came with
  template <class Y>
    requires std::is_convertible_v<Y*, X*>
  Ref(Ref<Y>&& o) noexcept : p_(o.release()) {}  // NOLINT: implicit on purpose
  Ref(const Ref& o) noexcept : p_(o.p_) { add(p_); }
  Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Ref& operator=(const Ref& o) noexcept {
    Ref(o).swap(*this);
    return *this;
  }
  Ref& operator=(Ref&& o) noexcept {
    Ref(std::move(o)).swap(*this);
    return *this;
  }
  ~Ref() { drop(std::exchange(p_, nullptr)); }
  void swap(Ref& o) noexcept { std::swap(p_, o.p_); }

  X* get() const noexcept { return p_; }
  X* operator->() const noexcept { return p_; }
  X& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  bool unique() const noexcept { return p_ && p_->refs.load(std::memory_order_acquire) == 1; }
  // Gives up the pointer without dropping its reference.
  X* release() noexcept { return std::exchange(p_, nullptr); }

  // A new X, placed in the current arena when one is.
  template <class... A>
  static Ref make(A&&... args) {
    if (RecordArena* arena = RecordArena::current()) {
      X* p = new (arena->allocate(sizeof(X), alignof(X))) X(std::forward<A>(args)...);
      p->arena = arena;
      return Ref(p);
    }
    return Ref(new X(std::forward<A>(args)...));
  }

  static void add(X* p) noexcept {
    if (p) p->refs.fetch_add(1, std::memory_order_relaxed);
  }
  static void drop(X* p) noexcept {
    if (!p || p->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (p->arena)
      p->~X();
    else
      delete p;
  }

 private:
  X* p_ = nullptr;
};

// Names left out, in a list of their own.
struct Excluded : Counted {
  RecordList<TokenText> names;
};

}  // namespace shared_list_detail

template <class T>
class SharedList {
  template <class X>
  using Ref = shared_list_detail::Ref<X>;
  using Excluded = shared_list_detail::Excluded;

 public:
  SharedList() noexcept = default;
  SharedList(std::vector<T> items) {  // NOLINT: implicit on purpose, a list of items is a list
    if (items.empty()) return;
    Ref<Rep> r = Ref<Rep>::make();
    r->entries.reserve(items.size());
    // In an arena, copied: the copy of a text is the arena's too.
    for (T& v : items) {
      if (r->arena)
        r->entries.emplace_back(std::in_place_index<0>, std::as_const(v));
      else
        r->entries.emplace_back(std::in_place_index<0>, std::move(v));
    }
    rep_ = std::move(r);
  }
  SharedList(const SharedList& o) : rep_(local_copy(o.rep_)) {}
  SharedList(SharedList&& o) noexcept = default;
  SharedList& operator=(const SharedList& o) {
    if (this != &o) rep_ = local_copy(o.rep_);
    return *this;
  }
  SharedList& operator=(SharedList&& o) noexcept = default;
  ~SharedList() = default;

  void push_back(const T& v) { mutable_rep().entries.emplace_back(std::in_place_index<0>, v); }
  template <class It>
  void append(It first, It last) {
    if (first == last) return;
    Rep& r = mutable_rep();
    for (; first != last; ++first) r.entries.emplace_back(std::in_place_index<0>, *first);
  }
  template <class List>
  void append(const List& items) {
    append(items.begin(), items.end());
  }
  // Every item of `other` as it reads now, held by reference; names in
  // `excluded` (when given and not empty) are left out of it.
  void append_shared(const SharedList& other, const ExcludedNames* excluded = nullptr) {
    if (!other.rep_) return;
    Ref<Excluded> names;
    if (excluded && !excluded->empty()) {
      names = Ref<Excluded>::make();
      names->names.reserve(excluded->size());
      for (const std::string& n : *excluded) names->names.emplace_back(n);
    }
    Ref<const Rep> shared = local_copy(other.rep_);
    // Always an entry of its own, never the other representation itself:
    // adding to a shared representation would copy its entries first.
    mutable_rep().entries.emplace_back(std::in_place_index<1>, Shared{std::move(shared), std::move(names)});
  }
  void clear() noexcept { rep_ = {}; }

  // True when the list holds nothing to release: no representation, or one
  // in an arena.
  bool unallocated() const noexcept { return !rep_ || rep_->arena; }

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
    if (rep_.get() == other.rep_.get()) return true;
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
    Ref<const Rep> rep;
    Ref<Excluded> excluded;
  };
  using Entry = std::variant<T, Shared>;
  struct Rep : shared_list_detail::Counted {
    RecordList<Entry> entries;
    Rep() = default;
    Rep(const Rep& o) : entries(o.entries) {}
    // Chains of references are released without recursion.
    ~Rep() {
      std::vector<Ref<const Rep>> pending;
      take_unique_children(*this, pending);
      while (!pending.empty()) {
        Ref<const Rep> r = std::move(pending.back());
        pending.pop_back();
        take_unique_children(const_cast<Rep&>(*r), pending);
      }
    }
    static void take_unique_children(Rep& r, std::vector<Ref<const Rep>>& pending) {
      for (Entry& e : r.entries)
        if (auto* s = std::get_if<1>(&e); s && s->rep.unique()) pending.push_back(std::move(s->rep));
    }
  };

  // `rep` itself when it lives where lists are made now (the current arena,
  // or the heap outside a parse); otherwise a copy made here, whose
  // references are copied the same way, each representation once.
  static Ref<const Rep> local_copy(const Ref<const Rep>& rep) {
    RecordArena* here = RecordArena::current();
    if (!rep || rep->arena == here || SharedListBorrowScope::active()) return rep;
    SharedListCopyScope scope;
    SharedListCopyScope::Map& done = *SharedListCopyScope::current();
    // Representations are copied children first, from an explicit stack.
    struct Frame {
      const Rep* from;
      std::size_t next;
    };
    std::vector<Frame> stack;
    if (!done.count(rep.get())) stack.push_back({rep.get(), 0});
    while (!stack.empty()) {
      const Rep* from = stack.back().from;
      std::size_t& next = stack.back().next;
      const Rep* child = nullptr;
      for (; next < from->entries.size() && !child; ++next) {
        const Shared* s = std::get_if<1>(&from->entries[next]);
        if (s && s->rep->arena != here && !done.count(s->rep.get())) child = s->rep.get();
      }
      if (child) {
        stack.push_back({child, 0});
        continue;
      }
      Ref<Rep> copy = Ref<Rep>::make();
      copy->entries.reserve(from->entries.size());
      for (const Entry& e : from->entries) {
        if (const T* v = std::get_if<0>(&e)) {
          copy->entries.emplace_back(std::in_place_index<0>, *v);
          continue;
        }
        const Shared& s = std::get<1>(e);
        Ref<Excluded> names;
        if (s.excluded) {
          names = Ref<Excluded>::make();
          names->names = s.excluded->names;
        }
        auto it = done.find(s.rep.get());
        Ref<const Rep> target = it != done.end() ? share(it->second.made) : s.rep;
        copy->entries.emplace_back(std::in_place_index<1>, Shared{std::move(target), std::move(names)});
      }
      // The map holds a reference of its own until the outermost scope ends.
      done.emplace(from, SharedListCopyScope::Copy{copy.release(), &drop_copy});
      stack.pop_back();
    }
    return share(done.at(rep.get()).made);
  }
  // A new reference to a copy the map holds.
  static Ref<const Rep> share(const void* p) {
    const Rep* r = static_cast<const Rep*>(p);
    Ref<const Rep>::add(r);
    return Ref<const Rep>(r);
  }
  static void drop_copy(const void* p) noexcept { Ref<const Rep>::drop(static_cast<const Rep*>(p)); }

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
        bool same_excluded = sx.excluded.get() == sy.excluded.get() ||
                             (sx.excluded && sy.excluded && sx.excluded->names == sy.excluded->names);
        if (!same_excluded) return differs = true, false;
        work.emplace_back(sx.rep.get(), sy.rep.get());
      }
      seen.emplace_back(x, y);
    }
    for (const auto& p : seen) memo.insert(p);
    return true;
  }

  Rep& mutable_rep() {
    if (!rep_) {
      rep_ = Ref<Rep>::make();
    } else if (rep_->arena != RecordArena::current()) {
      // Borrowed, only the entries are copied (their references stay shared).
      rep_ = SharedListBorrowScope::active() ? Ref<Rep>::make(*rep_) : local_copy(rep_);
      if (!rep_.unique()) rep_ = Ref<Rep>::make(*rep_);
    } else if (!rep_.unique()) {
      rep_ = Ref<Rep>::make(*rep_);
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
      const Excluded* excluded;
    };
    std::vector<Frame> stack{{rep_.get(), 0, nullptr}};
    std::unordered_map<std::string, std::size_t> excluded;  // name -> frames excluding it
    while (!stack.empty()) {
      Frame& fr = stack.back();
      if (fr.index == fr.rep->entries.size()) {
        if (fr.excluded)
          for (const TokenText& n : fr.excluded->names)
            if (auto it = excluded.find(n.str()); it != excluded.end() && --it->second == 0) excluded.erase(it);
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
        for (const TokenText& n : s.excluded->names) ++excluded[n.str()];
      stack.push_back({s.rep.get(), 0, s.excluded.get()});
    }
  }

  Ref<const Rep> rep_;
};

}  // namespace velmo::template_parser
