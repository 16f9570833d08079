// RecordTable: fixed-width records of Python objects, replaced whole or patched
// field by field, read back as cached row objects made by the table's factory.
#include <algorithm>

#include "platform/strings.h"

#include "velmo_core_py/ownership/internal.h"
#include "velmo_core_py/pyapi/args.h"
#include "velmo_core_py/pyapi/methods.h"
#include "velmo_core_py/pyapi/registry.h"

namespace velmo::py::ownership {
namespace {

// The flag the interpreter uses to treat instances as sequences in pattern
// matching; the limited API does not name it, its value is fixed since 3.10.
constexpr unsigned long kSequenceFlag = 1UL << 5;

// Shared messages for an index past either end and for a tuple of the wrong length.
constexpr const char* kRecordOutOfRange = "record index is out of range";
constexpr const char* kWrongWidth = "unexpected stored record width";

TableState& receiver(PyObject* self) {
  if (!is_instance(self, record_table_class())) raise_cannot_cast(self, "RecordTable");
  return table_state(self);
}

// Conversion errors are reported as errors of the named argument.
int64_t convert_record_index(PyObject* obj, const char* name) {
  return argument(name, [&] { return to_i64(obj); });
}

// Python-style indexing: with 5 records, -1 resolves to 4, while -6 becomes -1 and raises
// IndexError.
uint64_t resolve_record_index(std::size_t count, int64_t index) {
  auto n = static_cast<int64_t>(count);
  if (index < 0) index += n;
  if (index < 0 || index >= n) raise_index_error(kRecordOutOfRange);
  return static_cast<uint64_t>(index);
}

// A tuple of exactly `width` items, else the width ValueError.
void require_width(const TableState& st, PyObject* tuple) {
  if (static_cast<uint64_t>(PyTuple_Size(tuple)) != st.width) raise_value_error(kWrongWidth);
}

// cache_tuple makes the given tuple the record's row object. Otherwise the slot stays empty and
// build_record_row makes the object on first read.
void append_record(TableState& st, PyObject* tuple, bool cache_tuple) {
  auto width = static_cast<std::size_t>(st.width);
  // Make room first so that a failed allocation leaves the table unchanged.
  ensure_room(st.rows, 1);
  ensure_room(st.cells, width);
  // Both vectors already have room, so these push_backs do not reallocate and cannot leave a
  // half-added record.
  for (std::size_t i = 0; i < width; ++i)
    st.cells.push_back(Ref::borrow(PyTuple_GetItem(tuple, static_cast<Py_ssize_t>(i))));
  st.rows.push_back(cache_tuple ? Ref::borrow(tuple) : Ref());
}

// A cache hit returns a new reference to the cached object. A miss copies the record's fields into
// a fresh tuple, passes it to make_row_object with the factory and tuple constructor, and caches
// the result.
Ref build_record_row(TableState& st, uint64_t record) {
  if (st.rows[record]) return st.rows[record].copy();
  auto width = static_cast<std::size_t>(st.width);
  Ref fields = new_tuple(static_cast<Py_ssize_t>(width));
  for (std::size_t i = 0; i < width; ++i)
    tuple_set(fields.get(), static_cast<Py_ssize_t>(i), st.cells[record * width + i].copy());
  Ref row = make_row_object(st.factory, fields.get(), st.tuple_constructor);
  st.rows[record] = row.copy();  // the table is taken exclusively: no record moved meanwhile
  return row;
}

// ---- slots ----

const Param kNewParams[] = {{"factory"}, {"width"}};
const Signature kNewSig{"RecordTable.__new__()", kNewParams, 2, 2};

// Takes exactly two arguments. The factory may be any object, and the width only has to convert to
// an unsigned 64-bit int.
PyObject* table_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guard([&] {
    auto a = bind<2>(kNewSig, args, kwargs);
    TableState st;
    st.factory = Ref::borrow(a[0]);
    st.width = argument("width", [&] { return to_u64(a[1]); });
    return wrap<TableState>(type, std::move(st));
  });
}

// Untracked first so the collector cannot visit a half-destroyed table.
void table_dealloc(PyObject* self) {
  PyObject_GC_UnTrack(self);
  PyTypeObject* tp = Py_TYPE(self);
  TableState& st = record<TableState>(self);
  ReleaseScope scope;
  // When release nesting is too deep, every held reference is handed to defer_release instead of
  // being dropped inside this call.
  if (scope.too_deep()) {
    defer_release(st.factory);
    defer_release(st.tuple_constructor);
    for (Ref& r : st.cells) defer_release(r);
    for (Ref& r : st.rows) defer_release(r);
  }
  // The state lives inside the object's memory, so it is destroyed by hand before tp_free releases
  // that memory.
  st.~TableState();
  auto fr = reinterpret_cast<freefunc>(PyType_GetSlot(tp, Py_tp_free));
  fr(self);
  // Instances of a heap type own a reference to their type, released last.
  Py_DECREF(tp);
}

int table_traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  TableState& st = record<TableState>(self);
  if (st.borrow < 0) return 0;  // mid-change on the stack: report nothing
  Py_VISIT(st.factory.get());
  Py_VISIT(st.tuple_constructor.get());
  // Visits every cell and every cached row; empty Refs are null, which Py_VISIT skips.
  std::size_t width = static_cast<std::size_t>(st.width);
  for (std::size_t r = 0; r < st.rows.size(); ++r) {
    for (std::size_t i = 0; i < width; ++i) Py_VISIT(st.cells[r * width + i].get());
    Py_VISIT(st.rows[r].get());
  }
  return 0;
}

int table_clear(PyObject* self) {
  TableState& st = record<TableState>(self);
  // Any borrow, shared or exclusive, means a method is using the vectors, so nothing is cleared.
  if (st.borrow != 0) return 0;
  // The references are moved into locals so the table is already empty when they are released at
  // return, since releasing them can run Python code that reaches this table.
  std::vector<Ref> cells = std::move(st.cells);
  std::vector<Ref> rows = std::move(st.rows);
  st.cells.clear();
  st.rows.clear();
  Ref factory = std::move(st.factory);
  Ref constructor = std::move(st.tuple_constructor);
  // The factory becomes None rather than null; the tuple constructor is left empty.
  st.factory = none();
  return 0;
}

Py_ssize_t table_len(PyObject* self) {
  return guard_with<Py_ssize_t>(-1, [&] {
    TableState& st = receiver(self);
    // A shared borrow suffices because only the count is read.
    SharedBorrow borrow(self, st.borrow);
    return static_cast<Py_ssize_t>(st.count());
  });
}

// `adjusted` is true on the sequence-protocol path. There, with 3 records, Python index -1 arrives
// as 2, and -5 arrives as -2. A value that is still negative must raise and not be counted from
// the end a second time.
PyObject* get_item(PyObject* self, int64_t index, bool adjusted) {
  TableState& st = table_state(self);
  // Sequence-protocol callers have already counted a negative index from the end.
  if (adjusted && index < 0) raise_index_error(kRecordOutOfRange);
  return build_record_row(st, resolve_record_index(st.count(), index)).release();
}

PyObject* table_subscript(PyObject* self, PyObject* key) {
  return guard_with<PyObject*>(nullptr, [&] {
    TableState& st = receiver(self);
    // Exclusive even though it only reads, because building a row writes the cache and runs the
    // factory.
    ExclusiveBorrow borrow(self, st.borrow);
    return get_item(self, convert_record_index(key, "index"), false);
  });
}

PyObject* table_sq_item(PyObject* self, Py_ssize_t index) {
  return guard_with<PyObject*>(nullptr, [&] {
    TableState& st = receiver(self);
    ExclusiveBorrow borrow(self, st.borrow);
    return get_item(self, index, true);
  });
}

// The tuple type, width and index are all checked before any cell is written. The new tuple also
// becomes the cached row object, as with append.
void set_item(PyObject* self, int64_t index, PyObject* value, bool adjusted) {
  TableState& st = table_state(self);
  argument("value", [&] { require_tuple(value); });
  require_width(st, value);
  if (adjusted && index < 0) raise_index_error(kRecordOutOfRange);
  uint64_t record = resolve_record_index(st.count(), index);
  auto width = static_cast<std::size_t>(st.width);
  for (std::size_t i = 0; i < width; ++i)
    st.cells[record * width + i] = Ref::borrow(PyTuple_GetItem(value, static_cast<Py_ssize_t>(i)));
  st.rows[record] = Ref::borrow(value);
}

int table_ass_subscript(PyObject* self, PyObject* key, PyObject* value) {
  return guard_with<int>(-1, [&] {
    // A null value means deletion, which records do not support.
    if (!value) raise(PyExc_NotImplementedError, "can't delete item");
    TableState& st = receiver(self);
    ExclusiveBorrow borrow(self, st.borrow);
    set_item(self, convert_record_index(key, "index"), value, false);
    return 0;
  });
}

int table_sq_ass_item(PyObject* self, Py_ssize_t index, PyObject* value) {
  return guard_with<int>(-1, [&] {
    if (!value) raise(PyExc_NotImplementedError, "can't delete item");
    TableState& st = receiver(self);
    ExclusiveBorrow borrow(self, st.borrow);
    set_item(self, index, value, true);
    return 0;
  });
}

// Every row object is built up front under the borrow and a list iterator is returned. Later
// changes to the table do not affect an iteration already in progress.
PyObject* table_iter(PyObject* self) {
  return guard([&] {
    TableState& st = receiver(self);
    ExclusiveBorrow borrow(self, st.borrow);
    std::size_t n = st.count();
    Ref list = new_list(static_cast<Py_ssize_t>(n));
    for (std::size_t r = 0; r < n; ++r)
      check_status(PyList_SetItem(list.get(), static_cast<Py_ssize_t>(r), build_record_row(st, r).release()));
    return Ref::check(PyObject_GetIter(list.get()));
  });
}

// ---- methods ----

const Param kAppendParams[] = {{"value"}};
const Signature kAppendSig{"RecordTable.append()", kAppendParams, 1, 1};
const Param kAppendValuesParams[] = {{"values"}};
const Signature kAppendValuesSig{"RecordTable.append_values()", kAppendValuesParams, 1, 1};

// `append` caches the passed tuple as its row object, while `append_values` leaves the row to the
// factory. Otherwise both share the same checks.
template <bool CacheTuple>
PyObject* table_append(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    TableState& st = receiver(self);
    ExclusiveBorrow borrow(self, st.borrow);
    const Signature& sig = CacheTuple ? kAppendSig : kAppendValuesSig;
    auto a = bind<1>(sig, args, nargs, kwnames);
    argument(sig.params[0].name, [&] { require_tuple(a[0]); });
    require_width(st, a[0]);
    append_record(st, a[0], CacheTuple);
    return none();
  });
}

const Param kPatchParams[] = {{"index"}, {"fields"}};
const Signature kPatchSig{"RecordTable.patch()", kPatchParams, 2, 2};

struct FieldPatch {
  uint64_t field;
  Ref value;
};

PyObject* table_patch(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    TableState& st = receiver(self);
    ExclusiveBorrow borrow(self, st.borrow);
    auto a = bind<2>(kPatchSig, args, nargs, kwnames);
    int64_t index = convert_record_index(a[0], "index");
    // Every pair is converted before the record index is resolved; a field index below 0 fails in
    // to_u64.
    std::vector<FieldPatch> patches = argument("fields", [&] {
      return to_vector(a[1], [](PyObject* item) {
        require_tuple(item);
        Py_ssize_t n = PyTuple_Size(item);
        if (n != 2) raise_value_error(format("expected tuple of length 2, but got tuple of length {}", n));
        uint64_t field = to_u64(PyTuple_GetItem(item, 0));
        return FieldPatch{field, Ref::borrow(PyTuple_GetItem(item, 1))};
      });
    });
    uint64_t record = resolve_record_index(st.count(), index);
    // All field indexes are checked before the first write, so an IndexError leaves the record
    // untouched. A repeated field takes its last value.
    for (const FieldPatch& p : patches)
      if (p.field >= st.width) raise_index_error("field index is out of range");
    for (const FieldPatch& p : patches) write_record_field(st, record, p.field, p.value.get());
    return none();
  });
}

const Param kRegionParams[] = {{"fills"}, {"fill_index"}, {"parent_index"}, {"ids"}, {"site"}, {"active"},
                               {"captured"}};
const Signature kRegionSig{"RecordTable.begin_slot_region()", kRegionParams, 7, 7};

constexpr uint64_t kRegionWidth = 11;
constexpr uint64_t kFillWidth = 13;

// The region table is borrowed exclusively and the fill table shared, because only the region
// table is appended to.
PyObject* table_begin_slot_region(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    TableState& regions = receiver(self);
    ExclusiveBorrow borrow(self, regions.borrow);
    auto a = bind<7>(kRegionSig, args, nargs, kwnames);
    PyObject* fills_obj = a[0];
    argument("fills", [&] {
      if (!is_instance(fills_obj, record_table_class())) raise_cannot_cast(fills_obj, "RecordTable");
    });
    TableState& fills = table_state(fills_obj);
    SharedBorrow fills_borrow(fills_obj, fills.borrow);
    int64_t fill_index = convert_record_index(a[1], "fill_index");
    std::optional<int64_t> parent_index;
    if (a[2] != Py_None) parent_index = convert_record_index(a[2], "parent_index");
    PyObject* ids = a[3];
    argument("ids", [&] { require_tuple(ids); });
    PyObject* site = a[4];
    if (site != Py_None) argument("site", [&] { require_tuple(site); });
    PyObject* active = a[5];
    PyObject* captured = a[6];

    if (regions.width != kRegionWidth || fills.width != kFillWidth)
      raise_value_error("expected region and logical fill tables");
    if (PyTuple_Size(ids) != 4 || (site != Py_None && PyTuple_Size(site) != 2))
      raise_value_error("unexpected region IDs or outlet fields");
    // Fill field 12 is the fill state. A fill not equal to `active` yields None and appends
    // nothing.
    uint64_t fill = resolve_record_index(fills.count(), fill_index);

    Ref fill_state = read_record_field(fills, fill, 12);
    Ref eq = Ref::check(PyObject_RichCompare(fill_state.get(), active, Py_EQ));
    int truth = PyObject_IsTrue(eq.get());
    if (truth < 0) throw ErrorAlreadySet{};
    if (!truth) return none();

    Ref outlet0, outlet1;
    // The two outlet values come from `site` when given, otherwise from fill fields 9 and 11.
    if (site != Py_None) {
      outlet0 = Ref::borrow(PyTuple_GetItem(site, 0));
      outlet1 = Ref::borrow(PyTuple_GetItem(site, 1));
    } else {
      outlet0 = read_record_field(fills, fill, 9);
      outlet1 = read_record_field(fills, fill, 11);
    }
    // The parent is field 5 of the parent region, or outlet 0 when there is no parent index.
    Ref parent = parent_index ? read_record_field(regions, resolve_record_index(regions.count(), *parent_index), 5)
                              : outlet0.copy();
    // Field order: IDs 0-2, outlets 0 and 1, fill fields 5 and 7, ID 3, parent, None, `captured`.
    // The retirement walk reads field 3 as owner, field 7 as parent region ID and field 10 as
    // state.
    Ref record = make_tuple({PyTuple_GetItem(ids, 0), PyTuple_GetItem(ids, 1), PyTuple_GetItem(ids, 2),
                             outlet0.get(), outlet1.get(), read_record_field(fills, fill, 5).get(),
                             read_record_field(fills, fill, 7).get(), PyTuple_GetItem(ids, 3), parent.get(),
                             Py_None, captured});
    // Returns the new record's index; the record is stored uncached, so its row object comes from
    // the factory.
    std::size_t index = regions.count();
    append_record(regions, record.get(), false);
    return from_u64(index);
  });
}

const Param kConstructorParams[] = {{"constructor"}};
const Signature kSetConstructorSig{"RecordTable.set_tuple_constructor()", kConstructorParams, 1, 1};

PyObject* table_set_tuple_constructor(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    TableState& st = receiver(self);
    ExclusiveBorrow borrow(self, st.borrow);
    auto a = bind<1>(kSetConstructorSig, args, nargs, kwnames);
    // None clears the constructor. Rows already cached keep the objects made with the old one.
    st.tuple_constructor = a[0] == Py_None ? Ref() : Ref::borrow(a[0]);
    return none();
  });
}

}  // namespace

// The mapping and sequence slots share one length function; the subscript and item slots differ
// only in how negative indexes arrive.
ClassDef& record_table_class() {
  static ClassDef def{
      "RecordTable",
      "velmo_core._ownership",
      nullptr,
      "RecordTable(factory, width)\n--\n\n",
      static_cast<int>(sizeof(Box<TableState>)),
      kSequenceFlag,
      {
          {Py_tp_new, reinterpret_cast<void*>(table_new)},
          {Py_tp_dealloc, reinterpret_cast<void*>(table_dealloc)},
          {Py_tp_traverse, reinterpret_cast<void*>(table_traverse)},
          {Py_tp_clear, reinterpret_cast<void*>(table_clear)},
          {Py_tp_iter, reinterpret_cast<void*>(table_iter)},
          {Py_mp_length, reinterpret_cast<void*>(table_len)},
          {Py_mp_subscript, reinterpret_cast<void*>(table_subscript)},
          {Py_mp_ass_subscript, reinterpret_cast<void*>(table_ass_subscript)},
          {Py_sq_length, reinterpret_cast<void*>(table_len)},
          {Py_sq_item, reinterpret_cast<void*>(table_sq_item)},
          {Py_sq_ass_item, reinterpret_cast<void*>(table_sq_ass_item)},
      },
      {
          fastcall_method("set_tuple_constructor", table_set_tuple_constructor,
           kSetTupleConstructorDoc),
          fastcall_method("append", table_append<true>, "append($self, value)\n--\n\n"
              "Append a record whose row object is `value` itself.\n\n"
              "**Args:**\n\n"
              "- value (tuple): exactly `width` field values.\n\n"
              "**Raises:**\n\n"
              "- TypeError if `value` is not a tuple; ValueError if its length is not the table's width."),
          fastcall_method("append_values", table_append<false>, "append_values($self, values)\n--\n\n"
              "Append a record; its row object is made by the factory when first read.\n\n"
              "**Args:**\n\n"
              "- values (tuple): exactly `width` field values.\n\n"
              "**Raises:**\n\n"
              "- TypeError if `values` is not a tuple; ValueError if its length is not the table's width."),
          fastcall_method("patch", table_patch, "patch($self, index, fields)\n--\n\n"
              "Write some fields of one record, in the given order; the record's row object is remade on its next read.\n\n"
              "**Args:**\n\n"
              "- index (int): the record (negative counts from the end).\n"
              "- fields (sequence of (int, object)): field index and new value pairs.\n\n"
              "**Raises:**\n\n"
              "- IndexError for a record or field index out of range (then nothing is written);\n"
              "  TypeError or ValueError for `fields` of the wrong shape."),
          fastcall_method("begin_slot_region", table_begin_slot_region,
           "begin_slot_region($self, fills, fill_index, parent_index, ids, site, active, captured)\n--\n\n"
           "Resolve and append one active fill placement without exporting source rows."),
      },
  };
  return def;
}

// No type check is done here; every caller shown has already checked is_instance.
TableState& table_state(PyObject* self) { return record<TableState>(self); }

// Returns a new reference; an index outside the table is an internal error, not an IndexError.
Ref read_record_field(const TableState& table, uint64_t record, uint64_t field) {
  if (record >= table.count() || field >= table.width) throw InternalFault("record field out of range");
  return table.cells[record * table.width + field].copy();
}

void write_record_field(TableState& table, uint64_t record, uint64_t field, PyObject* value) {
  if (record >= table.count() || field >= table.width) throw InternalFault("record field out of range");
  table.cells[record * table.width + field] = Ref::borrow(value);
  // The cached row object no longer matches the cells, so it is dropped and remade on the next
  // read.
  table.rows[record].reset();
}

}  // namespace velmo::py::ownership

VELMO_REGISTER_CLASS(::velmo::py::ownership::record_table_class());
