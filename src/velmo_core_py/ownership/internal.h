// Shared state of the ownership bindings: the Journal and RecordTable records,
// their borrow flags and the row-object helpers that both classes and the
// output retirement use.
#pragma once
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "velmo_core_py/pyapi/classes.h"
#include "velmo_core_py/pyapi/convert.h"

namespace velmo::py::ownership {

// One exclusive-or-shared borrow flag per object: -1 taken exclusively,
// n > 0 taken shared n times, 0 free. A Python callback that re-enters an
// object already taken on the stack is refused instead of seeing it mid-change.
using BorrowFlag = intptr_t;

// Both classes make their row objects the same way.
inline constexpr char kSetTupleConstructorDoc[] =
    "set_tuple_constructor($self, constructor)\n--\n\n"
    "Set how row objects are made: `constructor(factory, fields)` instead of `factory(*fields)`.\n\n"
    "**Args:**\n\n"
    "- constructor: a callable taking the factory and the fields tuple, or None to call the factory itself.\n\n"
    "**Returns:**\n\n"
    "- None. Row objects already made stay cached.";

class ExclusiveBorrow {
 public:
  ExclusiveBorrow(PyObject* owner, BorrowFlag& flag) : flag_(&flag) {
    if (flag != 0) raise_runtime_error("Already borrowed");
    flag = -1;
    owner_ = Ref::borrow(owner);
  }
  ExclusiveBorrow(ExclusiveBorrow&& o) noexcept : owner_(std::move(o.owner_)), flag_(std::exchange(o.flag_, nullptr)) {}
  ExclusiveBorrow(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(ExclusiveBorrow&&) = delete;
  ~ExclusiveBorrow() {
    if (flag_) *flag_ = 0;
  }

 private:
  Ref owner_;  // keeps the object (and so the flag) alive while taken
  BorrowFlag* flag_;
};

class SharedBorrow {
 public:
  SharedBorrow(PyObject* owner, BorrowFlag& flag) : flag_(&flag) {
    if (flag < 0) raise_runtime_error("Already mutably borrowed");
    ++flag;
    owner_ = Ref::borrow(owner);
  }
  SharedBorrow(const SharedBorrow&) = delete;
  SharedBorrow& operator=(const SharedBorrow&) = delete;
  ~SharedBorrow() { --*flag_; }

 private:
  Ref owner_;
  BorrowFlag* flag_;
};

// ---- Journal ----

inline constexpr std::size_t kInvocationFields = 14;
inline constexpr std::size_t kQueueFields = 6;

struct JournalEntry {
  std::array<Ref, kInvocationFields> invocation;
  Ref enqueued_order;
  Ref queue_state;
  Ref bind_order;   // null: absent
  Ref settle_order;  // null: absent
  Ref invocation_object;
  Ref queue_object;
};

struct JournalState {
  std::vector<JournalEntry> entries;
  Ref invocation_factory, queue_factory, active, enqueued, rendered;
  Ref tuple_constructor;  // null: absent
  BorrowFlag borrow = 0;
};

ClassDef& journal_class();
JournalState& journal_state(PyObject* self);

// Retires the given entries: every index is checked first and the Python
// callbacks (queue-state equality, order addition) all run before the first
// write, so a failure leaves the journal unchanged. Returns the final order.
Ref retire_journal_rows(JournalState& journal, const std::vector<uint64_t>& indexes, PyObject* order,
                        PyObject* retired, PyObject* queue_retired, PyObject* queue_failed);

// Journal.retire_output (fast-call method body, in retirement.cpp).
PyObject* journal_retire_output(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// ---- RecordTable ----

struct TableState {
  std::vector<Ref> cells;  // records * width values, record-major
  std::vector<Ref> rows;   // cached row object per record (null: none)
  uint64_t width = 0;
  Ref factory;
  Ref tuple_constructor;  // null: absent
  BorrowFlag borrow = 0;

  std::size_t count() const noexcept { return rows.size(); }
};

ClassDef& record_table_class();
TableState& table_state(PyObject* self);

// Both indexes are checked by the caller; out of range is an internal fault.
Ref read_record_field(const TableState& table, uint64_t record, uint64_t field);
void write_record_field(TableState& table, uint64_t record, uint64_t field, PyObject* value);

// ---- shared ----

// Deallocation with bounded recursion: a Journal or RecordTable dying inside
// too many nested deallocations of its kind hands its references to a queue
// instead of releasing them, and the outermost deallocation releases the
// queue in a loop. A long chain of tables holding tables thus never deepens
// the C stack beyond the limit.
class ReleaseScope {
 public:
  ReleaseScope() noexcept;
  ~ReleaseScope();
  // True when references must be queued rather than released here.
  bool too_deep() const noexcept { return too_deep_; }

 private:
  bool too_deep_;
};
void defer_release(Ref& ref) noexcept;

// factory(*fields), or tuple_constructor(factory, fields) when one is set.
Ref make_row_object(const Ref& factory, PyObject* fields, const Ref& tuple_constructor);

// The object must be a tuple or a tuple subclass ("'{}' object cannot be cast as 'tuple'").
inline void require_tuple(PyObject* obj) {
  if (!PyTuple_Check(obj)) raise_cannot_cast(obj, "tuple");
}

// Grows a vector geometrically so that `extra` more items fit without reallocation.
template <class T>
void ensure_room(std::vector<T>& v, std::size_t extra) {
  std::size_t need = v.size() + extra;
  if (need > v.capacity()) v.reserve(std::max(need, v.capacity() * 2));
}

}  // namespace velmo::py::ownership
