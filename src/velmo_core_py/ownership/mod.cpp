// Journal: the renderer's append-only ownership journal of invocation rows and
// queue-row states, read back as cached row objects made by caller factories.
#include <algorithm>

#include "platform/limits.h"
#include "velmo_core_py/ownership/internal.h"
#include "velmo_core_py/pyapi/args.h"
#include "velmo_core_py/pyapi/methods.h"
#include "velmo_core_py/pyapi/registry.h"
#include "velmo_ownership/hash.h"

namespace velmo::py::ownership {
namespace {

// Shared by entry_at and retire_journal_rows, so both report an out-of-range index with the same
// IndexError text.
constexpr const char* kIndexOutOfRange = "journal row index is out of range";

// Every method first checks its receiver, then takes the journal exclusively.
JournalState& receiver(PyObject* self) {
  // A receiver of another type raises the cannot-cast TypeError before journal_state is called on
  // it.
  if (!is_instance(self, journal_class())) raise_cannot_cast(self, "Journal");
  return journal_state(self);
}

// Wraps the conversion so a failure is reported against the argument name "index".
uint64_t convert_index(PyObject* obj) {
  return argument("index", [&] { return to_u64(obj); });
}

// Accepts 0 to size-1; index == size is already out of range. The returned reference stays valid
// only until the entries vector grows, which callers prevent by holding the journal exclusively.
JournalEntry& entry_at(JournalState& st, uint64_t index) {
  if (index >= st.entries.size()) raise_index_error(kIndexOutOfRange);
  return st.entries[index];
}

// Returns the cached row when there is one. Otherwise it copies the fourteen fields into a fresh
// tuple, hands it to make_row_object and caches the result, so repeated calls return the same
// object until a write resets the cache.
Ref build_invocation_row(JournalState& st, uint64_t index) {
  if (st.entries[index].invocation_object) return st.entries[index].invocation_object.copy();
  Ref fields = new_tuple(kInvocationFields);
  for (std::size_t i = 0; i < kInvocationFields; ++i)
    tuple_set(fields.get(), static_cast<Py_ssize_t>(i), st.entries[index].invocation[i].copy());
  Ref row = make_row_object(st.invocation_factory, fields.get(), st.tuple_constructor);
  // The journal is taken exclusively, so the entry did not move during the call.
  st.entries[index].invocation_object = row.copy();
  return row;
}

// Queue row fields, in order: invocation field 0, enqueued order, invocation field 9, bind order,
// settle order and queue state, with absent orders passed as None. Because it draws on invocation
// fields 0 and 9, writes to those fields must also reset queue_object.
Ref build_queue_row(JournalState& st, uint64_t index) {
  JournalEntry& e = st.entries[index];
  if (e.queue_object) return e.queue_object.copy();
  Ref fields = make_tuple({e.invocation[0].get(), e.enqueued_order.get(), e.invocation[9].get(),
                           e.bind_order ? e.bind_order.get() : Py_None,
                           e.settle_order ? e.settle_order.get() : Py_None, e.queue_state.get()});
  Ref row = make_row_object(st.queue_factory, fields.get(), st.tuple_constructor);
  st.entries[index].queue_object = row.copy();
  return row;
}

// ---- slots ----

const Param kNewParams[] = {{"invocation_factory"}, {"queue_factory"}, {"active"}, {"enqueued"}, {"rendered"}};
const Signature kNewSig{"Journal.__new__()", kNewParams, 5, 5};

// The five objects are stored unchecked; a factory that cannot be called fails only later, when a
// row is first built.
PyObject* journal_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guard([&] {
    auto a = bind<5>(kNewSig, args, kwargs);
    JournalState st;
    st.invocation_factory = Ref::borrow(a[0]);
    st.queue_factory = Ref::borrow(a[1]);
    st.active = Ref::borrow(a[2]);
    st.enqueued = Ref::borrow(a[3]);
    st.rendered = Ref::borrow(a[4]);
    return wrap<JournalState>(type, std::move(st));
  });
}

// Untracks first so the collector never visits a half-destroyed journal. Inside too deep a nest of
// deallocations, every reference is moved into the deferred queue, so the destructor below does
// not release them here.
void journal_dealloc(PyObject* self) {
  PyObject_GC_UnTrack(self);
  PyTypeObject* tp = Py_TYPE(self);
  JournalState& st = record<JournalState>(self);
  ReleaseScope scope;
  if (scope.too_deep()) {
    for (Ref* r : {&st.invocation_factory, &st.queue_factory, &st.active, &st.enqueued, &st.rendered,
                   &st.tuple_constructor})
      defer_release(*r);
    for (JournalEntry& e : st.entries) {
      for (Ref& f : e.invocation) defer_release(f);
      for (Ref* r : {&e.enqueued_order, &e.queue_state, &e.bind_order, &e.settle_order, &e.invocation_object,
                     &e.queue_object})
        defer_release(*r);
    }
  }
  // The state lives in the object's own storage, so its destructor runs explicitly before the
  // memory is freed through the type's tp_free slot.
  st.~JournalState();
  auto fr = reinterpret_cast<freefunc>(PyType_GetSlot(tp, Py_tp_free));
  fr(self);
  // Instances of a heap type own a reference to it, dropped last because tp was still needed for
  // the free slot.
  Py_DECREF(tp);
}

int journal_traverse(PyObject* self, visitproc visit, void* arg) {
  // The type is visited because each instance holds a reference to it, the one dealloc releases.
  Py_VISIT(Py_TYPE(self));
  JournalState& st = record<JournalState>(self);
  // A method that holds the journal may be between two writes: report nothing
  // (the collector then treats what we hold as reachable).
  if (st.borrow < 0) return 0;
  Py_VISIT(st.invocation_factory.get());
  Py_VISIT(st.queue_factory.get());
  Py_VISIT(st.active.get());
  Py_VISIT(st.enqueued.get());
  Py_VISIT(st.rendered.get());
  Py_VISIT(st.tuple_constructor.get());
  for (const JournalEntry& e : st.entries) {
    for (const Ref& f : e.invocation) Py_VISIT(f.get());
    Py_VISIT(e.queue_state.get());
    Py_VISIT(e.enqueued_order.get());
    Py_VISIT(e.bind_order.get());
    Py_VISIT(e.settle_order.get());
    Py_VISIT(e.invocation_object.get());
    Py_VISIT(e.queue_object.get());
  }
  return 0;
}

int journal_clear(PyObject* self) {
  JournalState& st = record<JournalState>(self);
  if (st.borrow != 0) return 0;  // in use on the stack, so not garbage
  // Move everything out first: releasing may run Python code, which must
  // find the journal already consistent.
  std::vector<JournalEntry> entries = std::move(st.entries);
  // A moved-from vector is valid but unspecified, so clear() guarantees an empty journal.
  st.entries.clear();
  std::array<Ref, 6> held = {std::move(st.invocation_factory), std::move(st.queue_factory), std::move(st.active),
                             std::move(st.enqueued), std::move(st.rendered), std::move(st.tuple_constructor)};
  // Each moved-out field is given None, so later reads find a Python object. The held array and
  // old entries are destroyed at return, after the journal is already consistent.
  st.invocation_factory = none();
  st.queue_factory = none();
  st.active = none();
  st.enqueued = none();
  st.rendered = none();
  return 0;
}

// Takes a shared borrow, so len() works beside other shared borrows. It raises "Already mutably
// borrowed" when called back from inside a method holding the journal exclusively. The -1 is the
// slot's error return.
Py_ssize_t journal_len(PyObject* self) {
  return guard_with<Py_ssize_t>(-1, [&] {
    JournalState& st = receiver(self);
    SharedBorrow borrow(self, st.borrow);
    return static_cast<Py_ssize_t>(st.entries.size());
  });
}

// ---- methods ----

const Param kCaptureParams[] = {{"values"}, {"enqueued_order"}};
const Signature kCaptureSig{"Journal.capture()", kCaptureParams, 2, 2};

// Fields 0 to 11 come from values. Field 12 starts as an empty tuple that selector binds grow, and
// field 13 as the active state. The queue row starts enqueued with no bind or settle order and
// nothing cached. The index returned is the old size: the third capture returns 2.
PyObject* journal_capture(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    JournalState& st = receiver(self);
    ExclusiveBorrow borrow(self, st.borrow);
    auto a = bind<2>(kCaptureSig, args, nargs, kwnames);
    PyObject* values = a[0];
    // Inside argument, so a non-tuple is reported against "values".
    argument("values", [&] { require_tuple(values); });
    if (PyTuple_Size(values) != 12) raise_value_error("capture requires twelve invocation fields");
    JournalEntry e;
    // PyTuple_GetItem hands out borrowed references, so each field takes its own with Ref::borrow.
    for (Py_ssize_t i = 0; i < 12; ++i) e.invocation[static_cast<std::size_t>(i)] = Ref::borrow(PyTuple_GetItem(values, i));
    e.invocation[12] = new_tuple(0);
    e.invocation[13] = st.active.copy();
    e.enqueued_order = Ref::borrow(a[1]);
    e.queue_state = st.enqueued.copy();
    std::size_t index = st.entries.size();
    st.entries.push_back(std::move(e));
    return from_u64(index);
  });
}

const Param kBindParams[] = {{"index"}, {"class_id"}, {"render_id"}, {"order"}, {"selector"}};
const Signature kBindSig{"Journal.bind()", kBindParams, 5, 5};

// A selector bind only appends render_id to the tuple in field 12 by copying into a tuple one
// longer: (a,) becomes (a, b). A plain bind sets class ID field 6, render ID field 9 and the bind
// order, and moves the queue row to rendered, so the queue cache is reset too. Both convert index
// and selector before the bounds check.
PyObject* journal_bind(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    JournalState& st = receiver(self);
    ExclusiveBorrow borrow(self, st.borrow);
    auto a = bind<5>(kBindSig, args, nargs, kwnames);
    uint64_t index = convert_index(a[0]);
    bool selector = argument("selector", [&] { return to_bool(a[4]); });
    JournalEntry& e = entry_at(st, index);
    if (selector) {
      PyObject* old = e.invocation[12].get();
      // Field 12 can be any object after set_invocation, so it is checked before being read as a
      // tuple.
      require_tuple(old);
      Py_ssize_t n = PyTuple_Size(old);
      Ref grown = new_tuple(n + 1);
      for (Py_ssize_t i = 0; i < n; ++i) tuple_set(grown.get(), i, Ref::borrow(PyTuple_GetItem(old, i)));
      tuple_set(grown.get(), n, Ref::borrow(a[2]));
      e.invocation[12] = std::move(grown);
    } else {
      e.invocation[6] = Ref::borrow(a[1]);
      e.invocation[9] = Ref::borrow(a[2]);
      e.bind_order = Ref::borrow(a[3]);
      e.queue_state = st.rendered.copy();
      e.queue_object.reset();
    }
    e.invocation_object.reset();
    return st.entries[index].invocation[2].copy();
  });
}

const Param kSettleParams[] = {{"index"}, {"order"}, {"state"}};
const Signature kSettleSig{"Journal.settle()", kSettleParams, 3, 3};

// Only the queue cache is reset: the invocation row holds neither the settle order nor the queue
// state.
PyObject* journal_settle(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    JournalState& st = receiver(self);
    ExclusiveBorrow borrow(self, st.borrow);
    auto a = bind<3>(kSettleSig, args, nargs, kwnames);
    JournalEntry& e = entry_at(st, convert_index(a[0]));
    e.settle_order = Ref::borrow(a[1]);
    e.queue_state = Ref::borrow(a[2]);
    e.queue_object.reset();
    return none();
  });
}

const Param kRetireManyParams[] = {{"indexes"}, {"order"}, {"retired"}, {"queue_retired"}, {"queue_failed"}};
const Signature kRetireManySig{"Journal.retire_many()", kRetireManyParams, 5, 5};

// The whole indexes sequence is converted before the journal is touched; bounds checks and writes
// happen in retire_journal_rows.
PyObject* journal_retire_many(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    JournalState& st = receiver(self);
    ExclusiveBorrow borrow(self, st.borrow);
    auto a = bind<5>(kRetireManySig, args, nargs, kwnames);
    std::vector<uint64_t> indexes =
        argument("indexes", [&] { return to_vector(a[0], [](PyObject* item) { return to_u64(item); }); });
    return retire_journal_rows(st, indexes, a[1], a[2], a[3], a[4]);
  });
}

const Param kIndexParams[] = {{"index"}};
const Signature kInvocationSig{"Journal.invocation()", kIndexParams, 1, 1};
const Signature kQueueSig{"Journal.queue()", kIndexParams, 1, 1};

PyObject* journal_invocation(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    JournalState& st = receiver(self);
    ExclusiveBorrow borrow(self, st.borrow);
    auto a = bind<1>(kInvocationSig, args, nargs, kwnames);
    uint64_t index = convert_index(a[0]);
    // Called only for its bounds check; build_invocation_row indexes without one.
    entry_at(st, index);
    return build_invocation_row(st, index);
  });
}

PyObject* journal_queue(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    JournalState& st = receiver(self);
    ExclusiveBorrow borrow(self, st.borrow);
    auto a = bind<1>(kQueueSig, args, nargs, kwnames);
    uint64_t index = convert_index(a[0]);
    // Bounds check only, as in journal_invocation.
    entry_at(st, index);
    return build_queue_row(st, index);
  });
}

// Builds and caches every missing row through Build, and PyList_SetItem takes over each released
// reference. If a factory raises partway, rows built before it stay cached and the list is
// dropped.
template <Ref (*Build)(JournalState&, uint64_t)>
PyObject* journal_rows(PyObject* self, PyObject*) {
  return guard([&] {
    JournalState& st = receiver(self);
    ExclusiveBorrow borrow(self, st.borrow);
    std::size_t n = st.entries.size();
    Ref list = new_list(static_cast<Py_ssize_t>(n));
    for (std::size_t i = 0; i < n; ++i)
      check_status(PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), Build(st, i).release()));
    return list;
  });
}

const Param kSetParams[] = {{"index"}, {"value"}};
const Signature kSetInvocationSig{"Journal.set_invocation()", kSetParams, 2, 2};
const Signature kSetQueueSig{"Journal.set_queue()", kSetParams, 2, 2};

// The tuple passed in becomes the cached invocation object itself, so invocation(index) later
// returns that same tuple. Type and length are checked before the bounds check.
PyObject* journal_set_invocation(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    JournalState& st = receiver(self);
    ExclusiveBorrow borrow(self, st.borrow);
    auto a = bind<2>(kSetInvocationSig, args, nargs, kwnames);
    uint64_t index = convert_index(a[0]);
    PyObject* value = a[1];
    require_tuple(value);
    if (PyTuple_Size(value) != static_cast<Py_ssize_t>(kInvocationFields))
      raise_value_error("invocation requires fourteen fields");
    JournalEntry& e = entry_at(st, index);
    for (std::size_t i = 0; i < kInvocationFields; ++i)
      e.invocation[i] = Ref::borrow(PyTuple_GetItem(value, static_cast<Py_ssize_t>(i)));
    e.invocation_object = Ref::borrow(value);
    // Reset because the queue row copies invocation fields 0 and 9.
    e.queue_object.reset();
    return none();
  });
}

// Items 0 and 2 are not stored, since the queue row takes them from the invocation row; None in
// item 3 or 4 becomes an absent order. The value becomes the cached queue object, and the
// invocation cache is left alone.
PyObject* journal_set_queue(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    JournalState& st = receiver(self);
    ExclusiveBorrow borrow(self, st.borrow);
    auto a = bind<2>(kSetQueueSig, args, nargs, kwnames);
    uint64_t index = convert_index(a[0]);
    PyObject* value = a[1];
    require_tuple(value);
    if (PyTuple_Size(value) != static_cast<Py_ssize_t>(kQueueFields)) raise_value_error("queue requires six fields");
    JournalEntry& e = entry_at(st, index);
    auto optional_item = [&](Py_ssize_t i) {
      PyObject* item = PyTuple_GetItem(value, i);
      return item == Py_None ? Ref() : Ref::borrow(item);
    };
    e.enqueued_order = Ref::borrow(PyTuple_GetItem(value, 1));
    e.bind_order = optional_item(3);
    e.settle_order = optional_item(4);
    e.queue_state = Ref::borrow(PyTuple_GetItem(value, 5));
    e.queue_object = Ref::borrow(value);
    return none();
  });
}

const Param kConstructorParams[] = {{"constructor"}};
const Signature kSetConstructorSig{"Journal.set_tuple_constructor()", kConstructorParams, 1, 1};

PyObject* journal_set_tuple_constructor(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    JournalState& st = receiver(self);
    ExclusiveBorrow borrow(self, st.borrow);
    auto a = bind<1>(kSetConstructorSig, args, nargs, kwnames);
    // None stores an absent constructor, so rows are made by calling the factory directly again.
    st.tuple_constructor = a[0] == Py_None ? Ref() : Ref::borrow(a[0]);
    return none();
  });
}

}  // namespace

ClassDef& journal_class() {
  // A static local, so every call returns the same definition; each instance reserves
  // sizeof(Box<JournalState>) bytes.
  static ClassDef def{
      "Journal",
      "velmo_core._ownership",
      nullptr,
      "Journal(invocation_factory, queue_factory, active, enqueued, rendered)\n--\n\n",
      static_cast<int>(sizeof(Box<JournalState>)),
      0,
      {
          {Py_tp_new, reinterpret_cast<void*>(journal_new)},
          {Py_tp_dealloc, reinterpret_cast<void*>(journal_dealloc)},
          {Py_tp_traverse, reinterpret_cast<void*>(journal_traverse)},
          {Py_tp_clear, reinterpret_cast<void*>(journal_clear)},
          {Py_mp_length, reinterpret_cast<void*>(journal_len)},
      },
      {
          fastcall_method("set_tuple_constructor", journal_set_tuple_constructor,
           kSetTupleConstructorDoc),
          fastcall_method("capture", journal_capture, "capture($self, values, enqueued_order)\n--\n\n"
              "Append one entry for a captured invocation.\n\n"
              "**Args:**\n\n"
              "- values (tuple): the twelve invocation fields.\n"
              "- enqueued_order: the order of its queue row.\n\n"
              "**Returns:**\n\n"
              "- int: the index of the new entry; its state is `active` and its queue state `enqueued`.\n\n"
              "**Raises:**\n\n"
              "- TypeError if `values` is not a tuple; ValueError if it does not hold twelve items."),
          fastcall_method("bind", journal_bind, "bind($self, index, class_id, render_id, order, selector)\n--\n\n"
              "Bind an entry to a render, or with `selector` add a selector render ID to it.\n\n"
              "A plain bind sets its class and render IDs and gives its queue row the state `rendered`.\n\n"
              "**Args:**\n\n"
              "- index (int): the entry.\n"
              "- class_id, render_id, order: stored in the rows (a selector bind uses `render_id` only).\n"
              "- selector (bool): True for a selector bind.\n\n"
              "**Returns:**\n\n"
              "- Field 2 of the entry's invocation row (its relationship ID).\n\n"
              "**Raises:**\n\n"
              "- IndexError for an index out of range; TypeError for a `selector` that is not a bool."),
          fastcall_method("settle", journal_settle, "settle($self, index, order, state)\n--\n\n"
              "Settle an entry's queue row: give it a settle order and a new state.\n\n"
              "**Args:**\n\n"
              "- index (int): the entry.\n"
              "- order: its settle order.\n"
              "- state: its new queue state.\n\n"
              "**Returns:**\n\n"
              "- None.\n\n"
              "**Raises:**\n\n"
              "- IndexError for an index out of range."),
          fastcall_method("retire_many", journal_retire_many,
           "retire_many($self, indexes, order, retired, queue_retired, queue_failed)\n--\n\n"
           "Retire entries and their queue rows, giving each retired queue row the next order.\n\n"
           "Each invocation takes the state `retired`; each queue row not in state `queue_failed` takes\n"
           "the state `queue_retired`.\n\n"
           "**Args:**\n\n"
           "- indexes (sequence of int): the entries, in the order they are retired.\n"
           "- order: the last order given out so far (each retired queue row gets `order + 1`).\n"
           "- retired, queue_retired, queue_failed: the states.\n\n"
           "**Returns:**\n\n"
           "- The last order given out, or `order` itself when none was.\n\n"
           "**Raises:**\n\n"
           "- IndexError for an index out of range (earlier entries keep their changes); TypeError for `indexes`\n"
           "  that is not a sequence of ints; what `==` or `+` on the given objects raises."),
          fastcall_method("retire_output", journal_retire_output,
           "retire_output($self, tables, inputs, order, states)\n--\n\n"
           "Retire everything one rendered output owned, moving the fills and regions that survive.\n\n"
           "Journal entries and rows of the four ownership tables are retired; a surviving fill or region\n"
           "gets a new owning relationship.\n\n"
           "**Args:**\n\n"
           "- tables (tuple): the relationship (width 8), link (5), logical fill (13) and region (11) `RecordTable`s.\n"
           "- inputs (tuple): output relationship ID, cutoff order, candidate and kept relationship IDs, kept region IDs.\n"
           "- order (int): the last order given out so far.\n"
           "- states (tuple): active region, retired, queue retired, queue failed and retired region states.\n\n"
           "**Returns:**\n\n"
           "- tuple: (the final order, list of (relationship ID, slot name, fill ID) per rebound fill,\n"
           "  True when a region received a new owner).\n\n"
           "**Raises:**\n\n"
           "- UnsupportedRetirement for an input this path cannot take, before anything changes (the caller may fall back)."),
          fastcall_method("invocation", journal_invocation, "invocation($self, index)\n--\n\n"
              "Return an entry's invocation row object, made by the invocation factory and cached.\n\n"
              "**Args:**\n\n"
              "- index (int): the entry.\n\n"
              "**Raises:**\n\n"
              "- IndexError for an index out of range; what the factory raises."),
          fastcall_method("queue", journal_queue, "queue($self, index)\n--\n\n"
              "Return an entry's queue row object, made by the queue factory and cached.\n\n"
              "**Args:**\n\n"
              "- index (int): the entry.\n\n"
              "**Raises:**\n\n"
              "- IndexError for an index out of range; what the factory raises."),
          noargs_method("invocations", journal_rows<build_invocation_row>, "invocations($self)\n--\n\n"
              "Return the invocation row objects of every entry, in index order.\n\n"
              "**Returns:**\n\n"
              "- list: one row object per entry."),
          noargs_method("queues", journal_rows<build_queue_row>, "queues($self)\n--\n\n"
              "Return the queue row objects of every entry, in index order.\n\n"
              "**Returns:**\n\n"
              "- list: one row object per entry."),
          fastcall_method("set_invocation", journal_set_invocation, "set_invocation($self, index, value)\n--\n\n"
              "Replace an entry's invocation row; `value` becomes its cached row object.\n\n"
              "**Args:**\n\n"
              "- index (int): the entry.\n"
              "- value (tuple): the fourteen invocation fields.\n\n"
              "**Raises:**\n\n"
              "- TypeError if `value` is not a tuple; ValueError if it does not hold fourteen items;\n"
              "  IndexError for an index out of range."),
          fastcall_method("set_queue", journal_set_queue, "set_queue($self, index, value)\n--\n\n"
              "Replace an entry's queue row; `value` becomes its cached row object.\n\n"
              "**Args:**\n\n"
              "- index (int): the entry.\n"
              "- value (tuple): the six queue fields (items 0 and 2 come from the invocation row).\n\n"
              "**Raises:**\n\n"
              "- TypeError if `value` is not a tuple; ValueError if it does not hold six items;\n"
              "  IndexError for an index out of range."),
      },
  };
  return def;
}

JournalState& journal_state(PyObject* self) { return record<JournalState>(self); }

namespace {
// Guarded by the interpreter lock.
std::vector<Ref> g_deferred;
// Number of ReleaseScope objects alive on the stack.
std::size_t g_release_depth = 0;
// Set while release_deferred drains the queue, so nested drains return at once.
bool g_releasing = false;

// Pops from the back until empty, and each reset may deallocate another Journal or RecordTable.
// Its ReleaseScope raises the depth from 0, releases directly up to the limit and queues beyond
// it. Back at depth 0 it calls here and returns at once, since g_releasing is set. The loop then
// picks up what was queued, so the C stack stays near the limit however long the chain.
void release_deferred() noexcept {
  if (g_releasing) return;  // already draining further up the stack
  g_releasing = true;
  while (!g_deferred.empty()) {
    Ref last = std::move(g_deferred.back());
    g_deferred.pop_back();
    last.reset();  // may deallocate more of our objects, which release or queue in turn
  }
  g_releasing = false;
  // Frees the buffer after a large drain instead of keeping it for the rest of the process.
  if (g_deferred.capacity() > 4096) std::vector<Ref>().swap(g_deferred);
}
}  // namespace

// Decided on entry: with a limit of L, a scope opened while L others are alive queues its
// references, and one opened with fewer releases directly.
ReleaseScope::ReleaseScope() noexcept : too_deep_(g_release_depth >= limits::kMaxDirectReleaseDepth) {
  ++g_release_depth;
}

ReleaseScope::~ReleaseScope() {
  // Only the outermost scope, which brings the depth back to 0, drains the queue.
  if (--g_release_depth == 0) release_deferred();
}

// Null references are skipped rather than queued.
void defer_release(Ref& ref) noexcept {
  if (!ref) return;
  try {
    g_deferred.push_back(std::move(ref));
  } catch (...) {
    ref.reset();  // out of memory: release at once rather than not at all
  }
}

// With a constructor the call is constructor(factory, fields); otherwise fields is unpacked as the
// factory's positional arguments. A null factory becomes None, whose call raises TypeError instead
// of receiving null.
Ref make_row_object(const Ref& factory, PyObject* fields, const Ref& tuple_constructor) {
  // Hold our own references: the call may drop the caller's.
  Ref f = factory ? factory.copy() : none();
  if (tuple_constructor) {
    Ref tc = tuple_constructor.copy();
    return Ref::check(PyObject_CallFunctionObjArgs(tc.get(), f.get(), fields, nullptr));
  }
  return Ref::check(PyObject_CallObject(f.get(), fields));
}

Ref retire_journal_rows(JournalState& st, const std::vector<uint64_t>& indexes, PyObject* order, PyObject* retired,
                        PyObject* queue_retired, PyObject* queue_failed) {
  // Every index is checked before any Python call, so an out-of-range index raises with nothing
  // compared or written.
  for (uint64_t index : indexes)
    if (index >= st.entries.size()) raise_index_error(kIndexOutOfRange);

  // First pass: run every comparison and addition, in the order a one-by-one
  // retirement would, against the queue states that retirement would see.
  // A repeated index sees the state its earlier occurrence left behind.
  std::vector<Ref> new_orders(indexes.size());
  velmo::ownership::U64Set queue_retired_already;  // only consulted when an index repeats
  Ref current = Ref::borrow(order);
  Ref one;
  for (std::size_t k = 0; k < indexes.size(); ++k) {
    uint64_t index = indexes[k];
    // A repeat of an index that already got a new order in this call sees queue_retired, the state
    // its first occurrence will write. With a single index the set is never used.
    bool retired_before = indexes.size() > 1 && queue_retired_already.contains(index);
    Ref state = retired_before ? Ref::borrow(queue_retired) : st.entries[index].queue_state.copy();
    // A row whose state equals queue_failed keeps its state and gets no order. Example: order 10,
    // indexes [3, 5, 3], entry 3 not failed, entry 5 failed. Entry 3 gets 11, 5 is skipped, and
    // the repeat of 3 compares queue_retired, gets 12, and 12 is returned.
    Ref eq = Ref::check(PyObject_RichCompare(state.get(), queue_failed, Py_EQ));
    int truth = PyObject_IsTrue(eq.get());
    if (truth < 0) throw ErrorAlreadySet{};
    if (truth) continue;
    // Made once, and only when an addition is actually needed.
    if (!one) one = from_u64(1);
    // PyNumber_Add lets order be any object supporting + with an int; an exception here or in the
    // comparison leaves the journal untouched.
    current = Ref::check(PyNumber_Add(current.get(), one.get()));
    new_orders[k] = current.copy();
    if (!retired_before && indexes.size() > 1) queue_retired_already.insert(index);
  }

  // Second pass: write. Nothing here calls back into Python code that could fail.
  for (std::size_t k = 0; k < indexes.size(); ++k) {
    JournalEntry& e = st.entries[indexes[k]];
    e.invocation[13] = Ref::borrow(retired);
    e.invocation_object.reset();
    if (new_orders[k]) {
      e.settle_order = std::move(new_orders[k]);
      e.queue_state = Ref::borrow(queue_retired);
      e.queue_object.reset();
    }
  }
  // The last order given out, or order itself when indexes is empty or every row was failed.
  return current;
}

}  // namespace velmo::py::ownership

VELMO_REGISTER_CLASS(::velmo::py::ownership::journal_class());
