// Journal.retire_output: converts the journal and the four ownership tables
// into plain records, runs the retirement walk and writes its plan back.
// Everything the native path cannot take is refused with UnsupportedRetirement
// before anything changes, so that the caller can fall back.
#include <optional>
#include <string_view>
#include <unordered_map>

#include "velmo_core_py/ownership/internal.h"
#include "velmo_core_py/pyapi/args.h"
#include "velmo_core_py/pyapi/registry.h"
#include "velmo_ownership/retirement.h"

namespace velmo::py::ownership {
namespace {

namespace core = velmo::ownership;

constexpr uint64_t kRelationshipWidth = 8;
constexpr uint64_t kLinkWidth = 5;
constexpr uint64_t kFillWidth = 13;
constexpr uint64_t kRegionWidth = 11;

[[noreturn]] void unsupported(std::string_view message) {
  raise(get_exception_type(unsupported_retirement_exception()), message);
}

// Accepts only an exact int, with no subclasses such as bool. PyLong_AsUnsignedLongLong returns -1
// cast to unsigned and sets OverflowError for a negative value or one above 2**64-1, so -1 with an
// error pending is the only failure sign. The pending error is cleared so that
// UnsupportedRetirement replaces it.
uint64_t extract_exact_u64(PyObject* obj) {
  if (!PyLong_CheckExact(obj)) unsupported("relationship IDs and orders require exact int values");
  unsigned long long v = PyLong_AsUnsignedLongLong(obj);
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    PyErr_Clear();
    unsupported("relationship IDs and orders must fit u64");
  }
  return v;
}

std::optional<uint64_t> extract_optional_u64(PyObject* obj) {
  if (obj == Py_None) return std::nullopt;
  return extract_exact_u64(obj);
}

// Keyed SipHash-1-3 over the UTF-8 bytes; each interner draws its own two random keys.
struct TextHash {
  uint64_t k0, k1;
  std::size_t operator()(std::string_view s) const noexcept { return core::siphash13(k0, k1, s.data(), s.size()); }
};

// Dense numbers for relationship ID strings. The first str object seen for a
// text is kept (it backs the key's bytes and is what goes back to Python).
class RelationshipInterner {
 public:
  // Starts with 16 buckets and fresh random hash keys, so bucket placement differs between calls.
  RelationshipInterner() : numbers_(16, TextHash{core::random_hash_key(), core::random_hash_key()}) {}

  // Numbers are dense from 0 in first-seen text order. For example, "a" gets 0, "b" gets 1, and a
  // second str object holding "a" maps to 0. That second object is remembered by address but is
  // not the one `object(0)` returns.
  uint64_t intern(PyObject* obj) {
    if (!PyUnicode_CheckExact(obj)) unsupported("relationship IDs require exact str values");
    // Rows usually share their str objects: look the object up before its text.
    auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(obj));
    // A known address skips UTF-8 conversion and hashing entirely, and the object is not added to
    // held_ again.
    if (const uint64_t* known = by_object_.find(address)) return *known;
    Py_ssize_t n = 0;
    const char* s = PyUnicode_AsUTF8AndSize(obj, &n);
    if (!s) {
      PyErr_Clear();
      unsupported("relationship ID is not representable as UTF-8");
    }
    std::string_view text(s, static_cast<std::size_t>(n));
    uint64_t number;
    auto it = numbers_.find(text);
    if (it != numbers_.end()) {
      number = it->second;
    } else {
      // A new text's number is the count of texts seen so far.
      number = objects_.size();
      objects_.push_back(Ref::borrow(obj));
      numbers_.emplace(text, number);
    }
    // The address stays a valid key only while we hold the object.
    held_.push_back(Ref::borrow(obj));
    by_object_.insert_or_assign(address, number);
    return number;
  }
  std::optional<uint64_t> intern_optional(PyObject* obj) {
    if (obj == Py_None) return std::nullopt;
    return intern(obj);
  }
  PyObject* object(uint64_t number) const {
    // Every valid number came from intern, so a larger one is a bug and not a user error.
    if (number >= objects_.size()) throw InternalFault("relationship number out of range");
    return objects_[number].get();
  }

 private:
  std::vector<Ref> objects_;  // the first object of each number
  std::vector<Ref> held_;     // every object in by_object_
  core::U64Map<uint64_t> by_object_;
  std::unordered_map<std::string_view, uint64_t, TextHash> numbers_;
};

// May run arbitrary Python `__eq__` and `__bool__`; a raised exception propagates as
// ErrorAlreadySet.
bool python_equal(PyObject* left, PyObject* right) {
  Ref eq = Ref::check(PyObject_RichCompare(left, right, Py_EQ));
  int truth = PyObject_IsTrue(eq.get());
  if (truth < 0) throw ErrorAlreadySet{};
  return truth != 0;
}

// PySet_Check accepts set and its subclasses, but not frozenset.
PyObject* require_set(PyObject* obj) {
  if (!PySet_Check(obj)) raise_cannot_cast(obj, "set");
  return obj;
}

template <class F>
void for_each_item(PyObject* iterable, F&& f) {
  // PyIter_Next returns null both at exhaustion and on error; only a pending exception tells them
  // apart after the loop.
  Ref it = Ref::check(PyObject_GetIter(iterable));
  while (Ref item = Ref::steal(PyIter_Next(it.get()))) f(item.get());
  if (PyErr_Occurred()) throw ErrorAlreadySet{};
}

// Turns numbers back into the first str object seen for each text, so the host sees its own
// objects.
Ref relationship_set(const RelationshipInterner& interner, const core::U64Set& set) {
  Ref out = Ref::check(PySet_New(nullptr));
  set.for_each([&](uint64_t n) { check_status(PySet_Add(out.get(), interner.object(n))); });
  return out;
}

Ref call_method(PyObject* obj, const char* name, PyObject* arg) {
  Ref method_name = Ref::check(PyUnicode_InternFromString(name));
  return Ref::check(PyObject_CallMethodObjArgs(obj, method_name.get(), arg, nullptr));
}

// Cells are row-major: with width 8, row 2, field 7 is cell 2*8+7 = 23. There is no bounds check
// here; callers stay below count() and the width checked in step 2.
struct Table {
  TableState* state;
  PyObject* cell(uint64_t row, uint64_t field) const { return state->cells[row * state->width + field].get(); }
  std::size_t count() const { return state->count(); }
};

const Param kParams[] = {{"tables"}, {"inputs"}, {"order"}, {"states"}};
const Signature kSig{"Journal.retire_output()", kParams, 4, 4};

// Steps 1 to 13 only read and build; nothing observable changes until step 14. Any raise before
// that leaves the journal and tables untouched, so the caller can fall back.
Ref retire_output_core(JournalState& journal, PyObject* tables, PyObject* inputs, PyObject* order,
                       PyObject* states) {
  // 1. Shapes.
  if (PyTuple_Size(tables) != 4 || PyTuple_Size(inputs) != 5 || PyTuple_Size(states) != 5)
    raise_value_error("retirement needs four tables, five inputs and five states");

  // 2. The tables, each held exclusively until we return.
  static constexpr uint64_t kWidths[4] = {kRelationshipWidth, kLinkWidth, kFillWidth, kRegionWidth};
  // Reserving four slots means none of the emplace_back calls reallocates while borrows are held.
  std::vector<ExclusiveBorrow> borrows;
  borrows.reserve(4);
  Table t[4];
  for (Py_ssize_t k = 0; k < 4; ++k) {
    PyObject* obj = PyTuple_GetItem(tables, k);
    if (!is_instance(obj, record_table_class())) raise_cannot_cast(obj, "RecordTable");
    TableState& st = table_state(obj);
    // The borrow is taken before the width check, so a failing check still releases it on unwind.
    borrows.emplace_back(obj, st.borrow);
    if (st.width != kWidths[k]) raise_value_error("unexpected ownership table width");
    t[k] = Table{&st};
  }
  const Table& relationships = t[0];
  const Table& links = t[1];
  const Table& fills = t[2];
  const Table& regions = t[3];

  // 3-6. Order counter and inputs.
  extract_exact_u64(order);
  RelationshipInterner interner;
  PyObject* candidates = PyTuple_GetItem(inputs, 2);
  // The output is interned first, so it always gets number 0.
  uint64_t output = interner.intern(PyTuple_GetItem(inputs, 0));
  uint64_t cutoff = extract_exact_u64(PyTuple_GetItem(inputs, 1));
  // Candidates are interned only so their texts get numbers; the set object itself is reused in
  // step 10.
  for_each_item(require_set(candidates), [&](PyObject* item) { interner.intern(item); });
  core::U64Set kept;
  for_each_item(require_set(PyTuple_GetItem(inputs, 3)), [&](PyObject* item) { kept.insert(interner.intern(item)); });
  core::U64Set kept_regions;
  for_each_item(require_set(PyTuple_GetItem(inputs, 4)),
                [&](PyObject* item) { kept_regions.insert(extract_exact_u64(item)); });

  // The journal is held exclusively, so this borrowed pointer stays valid for the whole call.
  PyObject* active_state = journal.active.get();
  PyObject* active_region_state = PyTuple_GetItem(states, 0);

  // 7. Records, in journal and row order.
  core::RetirementWorkspace ws;
  ws.invocations.reserve(journal.entries.size());
  for (const JournalEntry& e : journal.entries) {
    core::InvocationRecord rec;
    // Invocation tuple positions used are 0 (ID), 1 (order), 2 (relationship), 9 (render), 10
    // (region) and 12 (selector tuple).
    rec.invocation_id = extract_exact_u64(e.invocation[0].get());
    rec.order = extract_exact_u64(e.invocation[1].get());
    rec.relationship = interner.intern(e.invocation[2].get());
    rec.render = interner.intern_optional(e.invocation[9].get());
    rec.region_id = extract_optional_u64(e.invocation[10].get());
    PyObject* selectors = e.invocation[12].get();
    require_tuple(selectors);
    Py_ssize_t n = PyTuple_Size(selectors);
    rec.selectors.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) rec.selectors.push_back(interner.intern(PyTuple_GetItem(selectors, i)));
    ws.invocations.push_back(std::move(rec));
  }
  ws.relationships.reserve(relationships.count());
  for (uint64_t r = 0; r < relationships.count(); ++r) {
    core::RelationshipRecord rec;
    rec.order = extract_exact_u64(relationships.cell(r, 0));
    rec.relationship = interner.intern(relationships.cell(r, 1));
    rec.parent = interner.intern_optional(relationships.cell(r, 5));
    // Holds its own reference across the comparison, which can run Python code.
    Ref state = Ref::borrow(relationships.cell(r, 7));
    rec.active = python_equal(state.get(), active_state);
    ws.relationships.push_back(rec);
  }
  ws.links.reserve(links.count());
  for (uint64_t r = 0; r < links.count(); ++r) {
    core::LinkRecord rec;
    rec.order = extract_exact_u64(links.cell(r, 0));
    rec.invocation_id = extract_exact_u64(links.cell(r, 1));
    rec.linked = interner.intern(links.cell(r, 2));
    rec.linking = interner.intern(links.cell(r, 3));
    ws.links.push_back(rec);
  }
  ws.fills.reserve(fills.count());
  for (uint64_t r = 0; r < fills.count(); ++r) {
    // The slot name is only type-checked here; step 13 copies it into the returned rebinding
    // tuples.
    if (!PyUnicode_CheckExact(fills.cell(r, 3))) unsupported("slot names require exact str values");
    core::FillRecord rec;
    rec.fill_id = extract_exact_u64(fills.cell(r, 0));
    rec.order = extract_exact_u64(fills.cell(r, 1));
    rec.owner = interner.intern_optional(fills.cell(r, 5));
    rec.binder = interner.intern_optional(fills.cell(r, 9));
    ws.fills.push_back(rec);
  }
  ws.regions.reserve(regions.count());
  for (uint64_t r = 0; r < regions.count(); ++r) {
    core::RegionRecord rec;
    rec.region_id = extract_exact_u64(regions.cell(r, 0));
    rec.order = extract_exact_u64(regions.cell(r, 1));
    rec.fill_id = extract_exact_u64(regions.cell(r, 2));
    rec.owner = interner.intern_optional(regions.cell(r, 3));
    rec.parent_region = extract_optional_u64(regions.cell(r, 7));
    Ref state = Ref::borrow(regions.cell(r, 10));
    rec.active = python_equal(state.get(), active_region_state);
    ws.regions.push_back(rec);
  }

  // 8-9. Indexes and protected sets.
  if (auto duplicate = core::index_ownership_tables(ws)) raise_value_error(*duplicate);
  core::ProtectedSets protected_sets = core::collect_protected_sets(ws, output, cutoff, kept, std::move(kept_regions));

  // 10. Orphaned relationships: candidates not kept and not part of the output.
  Ref copy = Ref::check(PyObject_CallMethod(candidates, "copy", nullptr));
  Ref kept_objects = relationship_set(interner, protected_sets.kept_relationships);
  Ref without_kept = call_method(copy.get(), "difference", kept_objects.get());
  Ref output_objects = relationship_set(interner, protected_sets.output_relationships);
  Ref orphaned_objects = call_method(without_kept.get(), "difference", output_objects.get());
  std::vector<uint64_t> orphaned;
  for_each_item(require_set(orphaned_objects.get()), [&](PyObject* item) { orphaned.push_back(interner.intern(item)); });

  // 11. The walk.
  core::RetirementPlan plan = core::walk_retirement(ws, output, cutoff, kept, protected_sets, orphaned);

  // 12. Entries retire in the host's set order of their invocation IDs.
  Ref id_set = Ref::check(PySet_New(nullptr));
  core::U64Map<uint64_t> index_by_id;
  for (uint64_t j : plan.journal_indexes) {
    uint64_t id = ws.invocations.at(j).invocation_id;
    index_by_id.insert_or_assign(id, j);
    check_status(PySet_Add(id_set.get(), from_u64(id).get()));
  }
  std::vector<uint64_t> journal_order;
  journal_order.reserve(plan.journal_indexes.size());
  for_each_item(id_set.get(), [&](PyObject* item) {
    const uint64_t* j = index_by_id.find(to_u64(item));
    // Each item is an int made by from_u64 above, so a miss means inconsistent state.
    if (!j) throw InternalFault("retired invocation ID has no journal entry");
    journal_order.push_back(*j);
  });

  // 13. Everything the write-back needs is made now, so that it cannot fail halfway.
  struct Rebinding {
    uint64_t fill_row;
    // This owner pointer is valid only while the interner lives, which is until this function
    // returns.
    PyObject* owner;  // held by the interner
    Ref owner_value;
  };
  std::vector<Rebinding> rebindings;
  rebindings.reserve(plan.rebindings.size());
  Ref rebound = new_list(static_cast<Py_ssize_t>(plan.rebindings.size()));
  for (std::size_t k = 0; k < plan.rebindings.size(); ++k) {
    const core::FillRebinding& rb = plan.rebindings[k];
    PyObject* owner = interner.object(rb.owner);
    // Field 2 of the owner's active relationship row, or None when the plan found no active row.
    Ref value = rb.has_active_row ? read_record_field(*relationships.state, rb.active_row, 2) : none();
    // Each reported item is (owner, slot name, fill ID), taken from fill fields 3 and 0.
    Ref item = make_tuple({owner, fills.cell(rb.fill_row, 3), fills.cell(rb.fill_row, 0)});
    // PyList_SetItem steals the reference, hence release().
    check_status(PyList_SetItem(rebound.get(), static_cast<Py_ssize_t>(k), item.release()));
    rebindings.push_back({rb.fill_row, owner, std::move(value)});
  }
  std::vector<std::pair<uint64_t, PyObject*>> reowners;
  reowners.reserve(plan.reowners.size());
  for (const core::RegionReowner& ro : plan.reowners) reowners.emplace_back(ro.region_row, interner.object(ro.owner));
  // The result tuple is allocated before the journal changes, so no allocation can fail after it.
  Ref result = new_tuple(3);

  // 14. The journal: this is the only step that runs Python code (queue-state
  // equality, order addition); it changes nothing when that code raises.
  PyObject* retired = PyTuple_GetItem(states, 1);
  // Uses states 1, 2 and 3; per the note above, a raise here leaves the journal unchanged. No
  // table has been written yet.
  Ref final_order = retire_journal_rows(journal, journal_order, order, retired, PyTuple_GetItem(states, 2),
                                        PyTuple_GetItem(states, 3));

  // 15-19. The tables.
  for (uint64_t row : plan.relationship_rows) write_record_field(*relationships.state, row, 7, retired);
  for (uint64_t row : plan.link_rows) write_record_field(*links.state, row, 4, retired);
  for (const Rebinding& rb : rebindings) {
    write_record_field(*fills.state, rb.fill_row, 9, rb.owner);
    write_record_field(*fills.state, rb.fill_row, 10, rb.owner_value.get());
    // Field 12 is the fill state. A row that is also in plan.fill_rows is set to `retired` below,
    // because that loop runs later.
    write_record_field(*fills.state, rb.fill_row, 12, active_state);
  }
  for (const auto& [row, owner] : reowners) {
    write_record_field(*regions.state, row, 3, owner);
    // Field 7 is the parent region ID read in step 7. Only a parent-less region also has field 8
    // set to the new owner, matching begin_slot_region, which fills field 8 from outlet 0 when
    // there is no parent.
    if (regions.cell(row, 7) == Py_None) write_record_field(*regions.state, row, 8, owner);
  }
  for (uint64_t row : plan.fill_rows) write_record_field(*fills.state, row, 12, retired);
  PyObject* retired_region = PyTuple_GetItem(states, 4);
  for (uint64_t row : plan.region_rows) write_record_field(*regions.state, row, 10, retired_region);

  // 20.
  tuple_set(result.get(), 0, std::move(final_order));
  tuple_set(result.get(), 1, std::move(rebound));
  // True when at least one region changed owner.
  tuple_set(result.get(), 2, from_bool(!reowners.empty()));
  return result;
}

}  // namespace

// The journal's exclusive borrow is taken before the tables' borrows and released after them.
// `order` is not type-checked here; step 3 checks it.
PyObject* journal_retire_output(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    if (!is_instance(self, journal_class())) raise_cannot_cast(self, "Journal");
    JournalState& journal = journal_state(self);
    ExclusiveBorrow borrow(self, journal.borrow);
    auto a = bind<4>(kSig, args, nargs, kwnames);
    argument("tables", [&] { require_tuple(a[0]); });
    argument("inputs", [&] { require_tuple(a[1]); });
    argument("states", [&] { require_tuple(a[3]); });
    // The journal's own `active` may not be replaced during the call (it is held exclusively).
    return retire_output_core(journal, a[0], a[1], a[2], a[3]);
  });
}

}  // namespace velmo::py::ownership
