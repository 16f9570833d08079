// client_graph.canonical_json_and_revision: one strict client-graph value as
// canonical JSON (object keys in UTF-16 code unit order, no whitespace) and
// the SHA-256 of exactly those bytes.
//
// The walk keeps an explicit stack, so nesting never consumes C stack; a
// container that contains itself is reported instead of looping.
//
// The call runs no Python code: the automatic collector is paused for its
// length (no finaliser can run), every call it makes into the interpreter
// reads or converts without calling back, and it drops no reference to a
// value. So the value cannot change or be freed while it is written, and the
// writer holds borrowed references only.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/digest/sha256.h"
#include "platform/json/canonical.h"
#include "platform/json/writer.h"
#include "platform/limits.h"
#include "platform/strings.h"
#include "platform/unicode/utf16.h"
#include "velmo_core_py/pyapi/args.h"
#include "velmo_core_py/pyapi/convert.h"
#include "velmo_core_py/pyapi/methods.h"
#include "velmo_core_py/pyapi/registry.h"

namespace velmo::py {
namespace {

constexpr int64_t kMaxSafeInteger = 9007199254740991;  // 2^53 - 1

[[noreturn]] void range_error() { raise_value_error("integer is outside the client-graph range"); }

// The UTF-16 units of any str, lone surrogates passed through as one unit
// each (read as code points: a codec call could run Python code).
void utf16_units(PyObject* s, std::u16string& out) {
  std::unique_ptr<Py_UCS4, void (*)(void*)> points(PyUnicode_AsUCS4Copy(s), PyMem_Free);
  if (!points) throw ErrorAlreadySet{};
  const Py_ssize_t n = PyUnicode_GetLength(s);
  if (n < 0) throw ErrorAlreadySet{};
  out.clear();
  for (Py_ssize_t i = 0; i < n; ++i) utf16::append(out, points.get()[i]);
}

// One dictionary entry awaiting output (borrowed references; the key keeps
// its UTF-8 alive). Plain data so that sorting moves cheaply. The key is
// written from its UTF-8, from its UTF-16 units, or, for a key of a cached
// shape, as the `"key":` already written out with its comma (units ==
// kRendered, `size` bytes at `rendered_at`), or not at all when it was
// written before the frame was opened (units == kKeyWritten).
struct Entry {
  PyObject* key;
  PyObject* value;
  const char* utf8;
  std::size_t size;
  uint32_t order;             // position in the dictionary, for a stable sort
  uint32_t units = kNone;     // index into the unit strings, for keys without UTF-8
  union {
    uint64_t prefix = 0;      // utf16::order_prefix of the key, set before sorting
    uint64_t rendered_at;     // with units == kRendered: where `"key":` starts in the rendered keys
  };
  static constexpr uint32_t kNone = static_cast<uint32_t>(-1);
  static constexpr uint32_t kRendered = kNone - 1;
  static constexpr uint32_t kKeyWritten = kNone - 2;  // the first entry of a frame whose key is out
  std::string_view text() const { return {utf8, size}; }
};

struct SortKey {
  uint64_t prefix;
  uint32_t index;  // position of the entry in the dictionary
};

struct Frame {
  PyObject* container;
  bool is_dict;
  std::size_t index = 0;
  std::size_t begin = 0, end = 0;  // the dict's entries in the shared arena
  Py_ssize_t size = 0;             // the list's length when it was opened
  PyObject* next = nullptr;        // the list's item at `index`
};

// The key order of a recently sorted dictionary. Dictionaries of one shape
// (the same key objects in the same insertion order, as literal and interned
// keys give) reuse it instead of reading and sorting their keys again. Every
// key stays alive for the call, so within a call an address cannot be reused
// by another key.
struct Shape {
  static constexpr std::size_t kMaxKeys = 32;
  std::size_t size = 0;  // 0: empty slot
  PyObject* keys[kMaxKeys];
  uint32_t rank[kMaxKeys];  // rank[i]: sorted position of the key inserted i-th
  // By sorted position: where the key's written form starts in the rendered
  // keys (`"key":`, with a comma before it but for the first key), and its
  // length.
  uint32_t rendered_at[kMaxKeys];
  uint32_t rendered_size[kMaxKeys];
  // By insertion position: where the key's UTF-8 starts, and its length.
  uint32_t text_at[kMaxKeys];
  uint32_t text_size[kMaxKeys];
  // Whether the keys at these addresses are known to be the shape's keys in
  // this call. A shape is kept between calls (without references): a later
  // call checks the texts of the keys it finds there once.
  bool verified = false;

  void clear() { size = 0; }
};

// Everything a call grows: kept per thread between calls so that a call
// allocates nothing once the thread has seen a value of that size.
struct Workspace {
  json::Buffer out;
  std::vector<Frame> stack;
  std::vector<Entry> entries;
  std::vector<std::u16string> units;  // keys and strings that hold lone surrogates
  Shape shapes[8];                    // by key count modulo 8
  uint64_t last_seen[8] = {};         // signature of the last shape sorted in each slot
  // The written form and the UTF-8 of the cached shapes' keys. It only grows
  // during a call, so entries can point into it while a shape is replaced;
  // it is kept between calls with the shapes, up to kKeptRendered bytes.
  json::Buffer rendered;
  static constexpr std::size_t kKeptRendered = 64 * 1024;
  std::vector<Entry> scratch;
  std::vector<SortKey> sort_keys, sort_other;  // the radix sort of large dictionaries
  digest::Sha256 sha;  // fed while the text is written, each stretch while it is in cache
  std::unordered_set<PyObject*> deep_path;  // containers of frames past the scanned ones

  // Forgets the call's values and gives back memory beyond what is worth keeping.
  void reset() {
    stack.clear();
    // Clearing a hash set touches all its buckets, even when it is empty.
    if (deep_path.bucket_count() > 1024) std::unordered_set<PyObject*>().swap(deep_path);
    else if (!deep_path.empty()) deep_path.clear();
    entries.clear();
    units.clear();
    scratch.clear();
    for (Shape& shape : shapes) {
      shape.verified = false;
      if (rendered.size() > kKeptRendered) shape.clear();
    }
    if (rendered.size() > kKeptRendered) rendered.clear();
    std::fill(std::begin(last_seen), std::end(last_seen), 0);
    out.clear();
    constexpr std::size_t kKeptBytes = std::size_t(64) << 20;
    if (out.capacity() > kKeptBytes) out.release();
    if (entries.capacity() * sizeof(Entry) > kKeptBytes) std::vector<Entry>().swap(entries);
    if (stack.capacity() * sizeof(Frame) > kKeptBytes) std::vector<Frame>().swap(stack);
    if (scratch.capacity() * sizeof(Entry) > kKeptBytes) std::vector<Entry>().swap(scratch);
    if (sort_keys.capacity() * sizeof(SortKey) > kKeptBytes) {
      std::vector<SortKey>().swap(sort_keys);
      std::vector<SortKey>().swap(sort_other);
    }
  }
};

class CanonicalWriter {
 public:
  explicit CanonicalWriter(Workspace& ws)
      : out(ws.out), stack_(ws.stack), entries_(ws.entries), units_(ws.units), ws_(ws) {}
  json::Buffer& out;

  // Writes the value and feeds the whole text to ws.sha.
  void run(PyObject* root) {
    ws_.sha.begin();
    write_value(root);
    // Each frame writes its items in a tight loop until one opens a container
    // (pushing a frame, which may move the stack: `f` is not touched again;
    // a container written whole pushes nothing).
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      if (f.is_dict) {
        while (true) {
          if (out.size() - hashed_ >= kHashChunk) feed();
          if (f.begin + f.index == f.end) {
            out.put('}');
            entries_.resize(f.begin);
            pop_frame();
            if (stack_.empty() || entries_.empty()) units_.clear();
            break;
          }
          const Entry& e = entries_[f.begin + f.index];
          // A cached key's written form holds its comma.
          if (f.index++ && e.units != Entry::kRendered) out.put(',');
          write_key(e);
          PyObject* v = e.value;
          if (write_value(v)) break;
        }
      } else {
        while (true) {
          if (out.size() - hashed_ >= kHashChunk) feed();
          if (static_cast<Py_ssize_t>(f.index) == f.size) {
            out.put(']');
            pop_frame();
            break;
          }
          // Each item is fetched one step ahead and its load started.
          PyObject* item = f.next;
          if (f.index++) out.put(',');
          if (static_cast<Py_ssize_t>(f.index) < f.size) {
            f.next = PyList_GetItem(f.container, static_cast<Py_ssize_t>(f.index));
            if (!f.next) throw ErrorAlreadySet{};
            __builtin_prefetch(f.next);
          }
          if (write_value(item)) break;
        }
      }
    }
    feed();
  }

 private:
  std::vector<Frame>& stack_;
  std::vector<Entry>& entries_;
  std::vector<std::u16string>& units_;
  Workspace& ws_;
  std::size_t hashed_ = 0;  // bytes of `out` already fed to the digest
  static constexpr std::size_t kHashChunk = 16 * 1024;

  // Values of the exact types str, int, bool and None, the common ones, are
  // written by the loops themselves.
  static bool is_plain(PyObject* v) {
    PyTypeObject* t = Py_TYPE(v);
    return t == &PyUnicode_Type || t == &PyLong_Type || v == Py_None || t == &PyBool_Type;
  }
  void write_plain(PyObject* v) {
    PyTypeObject* t = Py_TYPE(v);
    if (t == &PyUnicode_Type) write_string(v);
    else if (t == &PyLong_Type) write_int(v);
    else write_constant(v);
  }
  // One test, not three branches.
  static bool is_constant(PyObject* v) { return (v == Py_None) | (v == Py_True) | (v == Py_False); }
  // Writes null, true or false without a branch on which: values of mixed
  // types would mispredict it.
  void write_constant(PyObject* v) {
    static constexpr char kText[3][8] = {"null", "true", "false"};
    const std::size_t which = (v == Py_True) + 2 * (v == Py_False);
    char* d = out.ensure(8);
    std::memcpy(d, kText[which], 8);
    out.advance_to(d + 4 + (which >> 1));
  }

  // Writes `"key":`.
  void write_key(const Entry& e) {
    if (e.units == Entry::kNone) return put_key(e.utf8, e.size);
    if (e.units == Entry::kRendered) return copy_rendered(ws_.rendered.view().data() + e.rendered_at, e.size);
    if (e.units == Entry::kKeyWritten) return;
    const std::u16string& u = units_[e.units];
    json::append_string_utf16(out, u.data(), u.size());
    out.put(':');
  }

  // Opens a dictionary whose sorted entries are entries_[begin, end): the
  // leading entries with plain values are written here, and a frame is
  // needed only from the first other value on.
  bool write_dict(PyObject* d, std::size_t begin, std::size_t end) {
    out.put('{');
    std::size_t j = begin;
    for (; j < end; ++j) {
      if (out.size() - hashed_ >= kHashChunk) feed();
      const Entry& e = entries_[j];
      if (!is_plain(e.value)) break;
      if (j != begin) out.put(',');
      write_key(e);
      write_plain(e.value);
    }
    if (j == end) {
      out.put('}');
      entries_.resize(begin);
      if (entries_.empty()) units_.clear();
      return false;
    }
    push_frame(Frame{d, true, j - begin, begin, end});
    return true;
  }

  void feed() {
    ws_.sha.update(out.view().data() + hashed_, out.size() - hashed_);
    hashed_ = out.size();
  }

  void write_string(PyObject* v) {
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(v, &n);
    if (p) put_string({p, static_cast<std::size_t>(n)});
    else write_lone_surrogates(v);
  }

  // Writes a quoted string. One of 17 to 64 bytes that needs no escape (the
  // common case) is checked a word at a time and copied in 16-byte pieces.
  void put_string(std::string_view s) {
    const std::size_t n = s.size();
    const char* p = s.data();
    if (n > 16 && n <= 64) {
      auto word = [p](std::size_t i) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        return w;
      };
      bool escape = json::detail::any_escape8(word(n - 8));
      for (std::size_t i = 0; i + 8 < n; i += 8) escape |= json::detail::any_escape8(word(i));
      if (!escape) {
        char* d = out.ensure(n + 2);
        *d++ = '"';
        for (std::size_t i = 0; i + 16 < n; i += 16) std::memcpy(d + i, p + i, 16);
        std::memcpy(d + n - 16, p + n - 16, 16);
        d[n] = '"';
        out.advance_to(d + n + 1);
        return;
      }
    }
    json::append_string(out, s);
  }

  [[gnu::noinline]] void write_lone_surrogates(PyObject* v) {
    std::u16string u;
    lone_surrogate_units(v, u);
    json::append_string_utf16(out, u.data(), u.size());
  }

  // A str without a UTF-8 form holds lone surrogates: take its UTF-16 units.
  static void lone_surrogate_units(PyObject* v, std::u16string& u) {
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw ErrorAlreadySet{};
    PyErr_Clear();
    utf16_units(v, u);
  }

  // Writes a scalar and returns false, or opens a container (pushing its
  // frame) and returns true.
  [[gnu::always_inline]] bool write_value(PyObject* v) {
    PyTypeObject* t = Py_TYPE(v);
    // Exact built-in types first: the subclass checks cost a call each under
    // the stable ABI.
    if (t == &PyUnicode_Type) return write_string(v), false;
    if (t == &PyLong_Type) return write_int(v), false;
    if (is_constant(v)) return write_constant(v), false;
    if (t == &PyDict_Type) return open_dict(v);
    if (t == &PyList_Type) return open_list(v);
    return write_other(v);
  }

  [[gnu::noinline]] bool write_other(PyObject* v) {
    PyTypeObject* t = Py_TYPE(v);
    if (t == &PyFloat_Type) return write_float(v), false;
    // Subclasses, in the documented order.
    if (PyLong_Check(v)) return write_int(v), false;
    if (PyFloat_Check(v)) return write_float(v), false;
    if (PyUnicode_Check(v)) return write_string(v), false;
    if (PyList_Check(v)) return open_list(v);
    if (PyDict_Check(v)) return open_dict(v);
    Ref name = Ref::check(PyType_GetName(t));
    raise_value_error(format("unsupported client-graph JSON value {}", str_view(name.get())));
  }

  void write_int(PyObject* v) {
    int overflow = 0;
    long long x = PyLong_AsLongLongAndOverflow(v, &overflow);
    if (x == -1 && !overflow && PyErr_Occurred()) throw ErrorAlreadySet{};
    if (overflow || x < 0 || x > kMaxSafeInteger) range_error();
    json::append_uint(out, static_cast<uint64_t>(x));
  }

  void write_float(PyObject* v) {
    double d = PyFloat_AsDouble(v);
    if (d == -1.0 && PyErr_Occurred()) throw ErrorAlreadySet{};
    if (!std::isfinite(d) || d != std::trunc(d)) raise_value_error("number is not a decoded integer");
    if (d < 0 || d > static_cast<double>(kMaxSafeInteger)) range_error();
    json::append_uint(out, static_cast<uint64_t>(d));
  }

  bool open_list(PyObject* v) {
    enter(v);
    Py_ssize_t size = PyList_Size(v);
    if (size < 0) throw ErrorAlreadySet{};
    if (size == 0) return out.append("[]", 2), false;
    out.put('[');
    // Leading plain items are written here; a frame is needed only from the
    // first other item on.
    // Each item is fetched one step ahead and its load started, so that
    // writing one item overlaps loading the next.
    Py_ssize_t i = 0;
    PyObject* next = PyList_GetItem(v, 0);
    PyObject* item = nullptr;
    for (; i < size; ++i) {
      if (out.size() - hashed_ >= kHashChunk) feed();
      item = next;
      if (!item) throw ErrorAlreadySet{};
      if (i + 1 < size) {
        next = PyList_GetItem(v, i + 1);
        __builtin_prefetch(next);
      }
      if (!is_plain(item)) break;
      if (i) out.put(',');
      write_plain(item);
    }
    if (i == size) return out.put(']'), false;
    push_frame(Frame{v, false, static_cast<std::size_t>(i)});
    stack_.back().size = size;
    stack_.back().next = item;
    return true;
  }

  // Refuses a container that is already open on the current path (it would
  // contain itself) and bounds the nesting. The check runs when a container is
  // opened, before its items are collected, so a cycle through a wide
  // dictionary is found at once instead of after many levels of copies. Short
  // paths are scanned; frames past kScannedFrames are also kept in a set.
  void enter(PyObject* v) {
    const std::size_t depth = stack_.size();
    const std::size_t scanned = depth < kScannedFrames ? depth : kScannedFrames;
    for (std::size_t i = 0; i < scanned; ++i)
      if (stack_[i].container == v) cycle_error();
    if (depth > kScannedFrames && ws_.deep_path.count(v)) cycle_error();
    if (depth >= limits::kMaxClientGraphDepth)
      raise_value_error(format("client-graph value is nested more than {} levels deep", limits::kMaxClientGraphDepth));
  }
  [[noreturn]] static void cycle_error() {
    raise_value_error("client-graph value contains itself: a list or dict is nested in its own items");
  }
  void push_frame(Frame&& f) {
    if (stack_.size() >= kScannedFrames) ws_.deep_path.insert(f.container);
    stack_.push_back(std::move(f));
  }
  void pop_frame() {
    if (stack_.size() > kScannedFrames) ws_.deep_path.erase(stack_.back().container);
    stack_.pop_back();
  }
  static constexpr std::size_t kScannedFrames = 16;

  bool open_dict(PyObject* d) {
    enter(d);
    std::size_t begin = entries_.size();
    Py_ssize_t pos = 0;
    PyObject *k = nullptr, *val = nullptr;
    // Every key is checked before any value is looked at.
    uint32_t order = 0;
    bool all_utf8 = true;
    uint64_t signature = 0;  // of the key objects in insertion order
    auto count = static_cast<std::size_t>(PyDict_Size(d));
    if (count == 0) return out.append("{}", 2), false;
    Shape* shape = count >= 2 && count <= Shape::kMaxKeys ? &ws_.shapes[count & 7] : nullptr;
    // While every key matches the cached shape, the values go straight to
    // their sorted places; a dictionary of that shape is written from them.
    // At the first mismatch the keys seen are put back in insertion order.
    if (shape && shape->size == count) {
      PyObject* values[Shape::kMaxKeys];
      bool more = false;
      while ((more = PyDict_Next(d, &pos, &k, &val))) {
        __builtin_prefetch(val);
        if (shape->keys[order] != k || !(shape->verified || same_text(*shape, order, k))) break;
        values[shape->rank[order]] = val;
        if (++order == count) {
          shape->verified = true;
          return write_shaped(d, *shape, values);
        }
      }
      if (count <= kSmallDict) {
        // A small dictionary goes on from its first entry when that one
        // differs (as it does for dictionaries whose keys never repeat), else
        // it is read again from its start.
        if (order == 0 && more) return open_small(d, count, shape, pos, k, val);
        pos = 0;
        order = 0;
        more = false;
      }
      // Back from the rendered keys to their texts (a cached key has its UTF-8).
      for (uint32_t i = 0; i < order; ++i) {
        PyObject* key = shape->keys[i];
        signature = (signature ^ reinterpret_cast<uintptr_t>(key)) * kSignatureFactor;
        Py_ssize_t n = 0;
        const char* p = PyUnicode_AsUTF8AndSize(key, &n);
        if (!p) throw ErrorAlreadySet{};
        entries_.push_back(Entry{key, values[shape->rank[i]], p, static_cast<std::size_t>(n), i});
      }
      if (more) collect(k, val, order, signature, all_utf8, begin);
    }
    if (count <= kSmallDict && order == 0) return open_small(d, count, shape, 0, nullptr, nullptr);
    return open_large(d, count, shape, pos, order, signature, all_utf8, begin);
  }

  // A small dictionary from its stack arrays, or, where that path does not
  // take it, from the arena.
  bool open_small(PyObject* d, std::size_t count, Shape* shape, Py_ssize_t pos, PyObject* k, PyObject* v) {
    const SmallResult r = open_small_dict(d, count, shape, pos, k, v);
    if (r != SmallResult::kNotTaken) return r == SmallResult::kFramePushed;
    return open_large(d, count, shape, 0, 0, 0, true, entries_.size());
  }

  // Collects the entries from `pos` on (the `order` before it are in the
  // arena from `begin`), sorts them and opens the dictionary.
  bool open_large(PyObject* d, std::size_t count, Shape* shape, Py_ssize_t pos, uint32_t order, uint64_t signature,
                  bool all_utf8, std::size_t begin) {
    PyObject *k = nullptr, *val = nullptr;
    while (PyDict_Next(d, &pos, &k, &val)) {
      // The value is read only once every key is in and sorted: start
      // loading it now, so that large graphs do not wait for it then.
      __builtin_prefetch(val);
      collect(k, val, order, signature, all_utf8, begin);
    }
    Entry* first = entries_.data() + begin;
    Entry* last = entries_.data() + entries_.size();
    if (all_utf8) {
      for (Entry* e = first; e != last; ++e) e->prefix = utf16::order_prefix(e->text());
      auto less = [](const Entry& a, const Entry& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        int c = json::compare_utf16_order(a.text(), b.text());
        return c < 0 || (c == 0 && a.order < b.order);
      };
      if (last - first > kRadixMin) sort_by_prefix(first, last, less);
      else sort_entries(first, last, less);
    } else {
      for (Entry* e = first; e != last; ++e)
        if (e->units == Entry::kNone) {
          utf16::append_from_utf8(units_.emplace_back(), e->text());
          e->units = static_cast<uint32_t>(units_.size() - 1);
        }
      const auto& units = units_;
      sort_entries(first, last, [&units](const Entry& a, const Entry& b) {
        const std::u16string &x = units[a.units], &y = units[b.units];
        int c = json::compare_utf16_units(x.data(), x.size(), y.data(), y.size());
        return c < 0 || (c == 0 && a.order < b.order);
      });
      // A key with lone surrogates can spell the same UTF-16 text as another
      // key (U+D83D U+DE00 against U+1F600); writing both would give a text
      // whose readers silently drop one entry, so refuse it.
      for (Entry* e = first; e + 1 < last; ++e) {
        const std::u16string &x = units[e->units], &y = units[(e + 1)->units];
        if (json::compare_utf16_units(x.data(), x.size(), y.data(), y.size()) == 0) {
          entries_.resize(begin);
          raise_value_error("client-graph object has two keys with the same UTF-16 text");
        }
      }
    }
    // A shape takes an empty slot at once, but replaces another only when it
    // is sorted the second time: dictionaries whose keys never repeat would
    // otherwise rebuild the cache every time.
    if (shape && all_utf8 && entries_.size() - begin == count && (shape->size == 0 || adopt(count, signature))) {
      const Entry* sorted = entries_.data() + begin;
      remember_shape(*shape, count, [sorted](std::size_t j) {
        const Entry& e = sorted[j];
        return SortedKey{e.order, e.key, e.text()};
      });
    }
    return write_dict(d, begin, entries_.size());
  }

  // The j-th key of a sorted dictionary: its insertion position, object and UTF-8.
  struct SortedKey {
    uint32_t order;
    PyObject* key;
    std::string_view text;
  };

  // Keeps a dictionary's sorted keys as `shape`; key_at(j) gives the j-th.
  template <class KeyAt>
  void remember_shape(Shape& shape, std::size_t count, KeyAt key_at) {
    shape.clear();
    json::Buffer& rendered = ws_.rendered;
    for (std::size_t j = 0; j < count; ++j) {
      const SortedKey e = key_at(j);
      shape.rank[e.order] = static_cast<uint32_t>(j);
      shape.keys[e.order] = e.key;
      const std::size_t at = rendered.size();
      if (j) rendered.put(',');
      json::append_string(rendered, e.text);
      rendered.put(':');
      if (rendered.size() > UINT32_MAX) throw std::length_error("client-graph keys");
      shape.rendered_at[j] = static_cast<uint32_t>(at);
      shape.rendered_size[j] = static_cast<uint32_t>(rendered.size() - at);
      shape.text_at[e.order] = static_cast<uint32_t>(rendered.size());
      shape.text_size[e.order] = static_cast<uint32_t>(e.text.size());
      rendered.append(e.text);
      if (rendered.size() > UINT32_MAX) throw std::length_error("client-graph keys");
    }
    shape.size = count;
    shape.verified = true;
  }

  // Dictionaries of up to kSmallDict keys, all with a UTF-8 form, are read,
  // sorted and written from arrays on the stack. Each key is sorted by one
  // word: its order prefix with the low bits replaced by its position, so
  // that the words are distinct, their order is the prefixes' order with ties
  // in dictionary order, and moving one moves the entry. Only keys whose
  // words agree above those bits need their full texts compared.
  static constexpr std::size_t kSmallDict = 16;
  static constexpr uint64_t kPositionBits = 15;  // low bits of a word holding the position
  static_assert(kSmallDict - 1 <= kPositionBits);
  enum class SmallResult { kWritten, kFramePushed, kNotTaken };

  // `k` and `v`, when not null, are the entry PyDict_Next gave before `pos`.
  SmallResult open_small_dict(PyObject* d, std::size_t count, Shape* shape, Py_ssize_t pos, PyObject* k, PyObject* v) {
    PyObject* keys[kSmallDict];
    PyObject* values[kSmallDict];
    const char* texts[kSmallDict];
    std::size_t sizes[kSmallDict];
    uint64_t unsorted[kSmallDict];
    std::size_t n = 0;
    uint64_t signature = 0;
    for (; k || PyDict_Next(d, &pos, &k, &v); k = nullptr) {
      if (n == kSmallDict) return SmallResult::kNotTaken;
      __builtin_prefetch(v);
      signature = (signature ^ reinterpret_cast<uintptr_t>(k)) * kSignatureFactor;
      if (Py_TYPE(k) != &PyUnicode_Type && !PyUnicode_Check(k)) raise_value_error("client-graph object keys must be strings");
      Py_ssize_t size = 0;
      const char* p = PyUnicode_AsUTF8AndSize(k, &size);
      if (!p) {
        // Lone surrogates: the general path reads the keys as UTF-16 units.
        if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw ErrorAlreadySet{};
        PyErr_Clear();
        return SmallResult::kNotTaken;
      }
      keys[n] = k;
      values[n] = v;
      texts[n] = p;
      sizes[n] = static_cast<std::size_t>(size);
      unsorted[n] = (utf16::order_prefix({p, sizes[n]}) & ~kPositionBits) | n;
      ++n;
    }
    if (n != count) return SmallResult::kNotTaken;
    // The words are distinct, so each one's rank is the count of smaller
    // ones: no branch follows the keys, and every inner loop runs n times.
    uint64_t words[kSmallDict];
    for (std::size_t i = 0; i < n; ++i) {
      const uint64_t w = unsorted[i];
      std::size_t rank = 0;
      for (std::size_t j = 0; j < n; ++j) rank += unsorted[j] < w;
      words[rank] = w;
    }
    auto at = [&words](std::size_t j) { return static_cast<std::size_t>(words[j] & kPositionBits); };
    // Runs of words equal above the position bits, in dictionary order: sorted
    // by full text. Most dictionaries have none, found without a branch per key.
    bool ties = false;
    for (std::size_t j = 0; j + 1 < n; ++j) ties |= (words[j + 1] ^ words[j]) <= kPositionBits;
    for (std::size_t j = 0; ties && j + 1 < n;) {
      std::size_t e = j + 1;
      while (e < n && (words[e] ^ words[j]) <= kPositionBits) ++e;
      for (std::size_t i = j + 1; i < e; ++i) {
        const uint64_t w = words[i];
        const std::string_view t{texts[w & kPositionBits], sizes[w & kPositionBits]};
        std::size_t m = i;
        for (; m > j && json::compare_utf16_order(t, {texts[at(m - 1)], sizes[at(m - 1)]}) < 0; --m) words[m] = words[m - 1];
        words[m] = w;
      }
      j = e;
    }
    if (shape && (shape->size == 0 || adopt(count, signature)))
      remember_shape(*shape, count, [&](std::size_t j) {
        const std::size_t i = at(j);
        return SortedKey{static_cast<uint32_t>(i), keys[i], {texts[i], sizes[i]}};
      });
    // Hashed once per dictionary: a small one adds little to the stretch.
    if (out.size() - hashed_ >= kHashChunk) feed();
    out.put('{');
    for (std::size_t j = 0; j < n; ++j) {
      const std::size_t i = at(j);
      put_key(texts[i], sizes[i], j != 0);
      PyObject* value = values[i];
      if (write_scalar(value)) continue;
      // Its frame would sit above this dictionary's.
      PyObject* items[kFlatList];
      const Py_ssize_t flat = flat_list(value, stack_.size() + 1, items);
      if (flat >= 0) {
        write_flat_list(items, flat);
        continue;
      }
      // From the first other value on, the entries wait in the arena under a
      // frame; this one's key is written already.
      const std::size_t begin = entries_.size();
      entries_.push_back(Entry{keys[i], value, nullptr, 0, static_cast<uint32_t>(i), Entry::kKeyWritten});
      for (std::size_t r = j + 1; r < n; ++r) {
        const std::size_t x = at(r);
        entries_.push_back(Entry{keys[x], values[x], texts[x], sizes[x], static_cast<uint32_t>(x)});
      }
      push_frame(Frame{d, true, 0, begin, entries_.size()});
      return SmallResult::kFramePushed;
    }
    out.put('}');
    return SmallResult::kWritten;
  }

  // A short list value whose items are all of the plain types is written in
  // place, without a frame: returns its length, with its items in `items`, or
  // -1. `depth` is the depth of the frame it would otherwise open; at the
  // limit the frame is opened, which reports it. Such a list holds no
  // container, so it cannot contain itself.
  static constexpr Py_ssize_t kFlatList = 8;
  Py_ssize_t flat_list(PyObject* v, std::size_t depth, PyObject** items) {
    if (Py_TYPE(v) != &PyList_Type || depth >= limits::kMaxClientGraphDepth) return -1;
    const Py_ssize_t size = PyList_Size(v);
    if (size < 0) throw ErrorAlreadySet{};
    if (size > kFlatList) return -1;
    for (Py_ssize_t i = 0; i < size; ++i) {
      items[i] = PyList_GetItem(v, i);
      if (!items[i]) throw ErrorAlreadySet{};
      if (!is_plain(items[i])) return -1;
    }
    return size;
  }
  void write_flat_list(PyObject* const* items, Py_ssize_t size) {
    out.put('[');
    for (Py_ssize_t i = 0; i < size; ++i) {
      if (i) out.put(',');
      write_plain(items[i]);
    }
    out.put(']');
  }

  // Writes `"key":`, after a comma if `comma`; a short key without escapes
  // is copied whole, in line.
  [[gnu::always_inline]] void put_key(const char* p, std::size_t n, bool comma = false) {
    if (n <= 16) {
      char* d = out.ensure(20);
      *d = ',';
      d += comma;
      *d = '"';
      if (char* e = json::detail::copy_short_plain(d + 1, p, n)) {
        e[0] = '"';
        e[1] = ':';
        out.advance_to(e + 2);
        return;
      }
    }
    put_escaped_key(p, n, comma);
  }
  [[gnu::noinline]] void put_escaped_key(const char* p, std::size_t n, bool comma) {
    if (comma) out.put(',');
    put_string({p, n});
    out.put(':');
  }

  // Writes a value of the exact types str, int, bool or None and returns
  // true; returns false for any other value, writing nothing.
  bool write_scalar(PyObject* v) {
    PyTypeObject* t = Py_TYPE(v);
    if (t == &PyUnicode_Type) write_string(v);
    else if (t == &PyLong_Type) write_int(v);
    else if (is_constant(v)) write_constant(v);
    else return false;
    return true;
  }

  // Adds one entry in insertion order, its key read as UTF-8 or, for a key
  // with lone surrogates, as UTF-16 units.
  void collect(PyObject* k, PyObject* val, uint32_t& order, uint64_t& signature, bool& all_utf8, std::size_t begin) {
    signature = (signature ^ reinterpret_cast<uintptr_t>(k)) * kSignatureFactor;
    if (Py_TYPE(k) != &PyUnicode_Type && !PyUnicode_Check(k)) {
      entries_.resize(begin);
      raise_value_error("client-graph object keys must be strings");
    }
    Entry& e = entries_.emplace_back(Entry{k, val, nullptr, 0, order++});
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(k, &n);
    if (p) {
      e.utf8 = p;
      e.size = static_cast<std::size_t>(n);
    } else {
      lone_surrogate_units(k, units_.emplace_back());
      e.units = static_cast<uint32_t>(units_.size() - 1);
      all_utf8 = false;
    }
  }

  // Writes a dictionary of a cached shape from its values in key order: each
  // key's written form (with the comma before it) is copied. From the first
  // value that is a container on, the rest waits in the arena under a frame.
  bool write_shaped(PyObject* d, const Shape& shape, PyObject* const* values) {
    out.put('{');
    const char* rendered = ws_.rendered.view().data();
    const std::size_t count = shape.size;
    for (std::size_t j = 0; j < count; ++j) {
      if (out.size() - hashed_ >= kHashChunk) feed();
      PyObject* v = values[j];
      if (!is_plain(v)) {
        PyObject* items[kFlatList];
        const Py_ssize_t flat = flat_list(v, stack_.size() + 1, items);
        if (flat >= 0) {
          copy_rendered(rendered + shape.rendered_at[j], shape.rendered_size[j]);
          write_flat_list(items, flat);
          continue;
        }
        const std::size_t begin = entries_.size();
        for (std::size_t i = j; i < count; ++i) {
          Entry& e = entries_.emplace_back(Entry{nullptr, values[i], nullptr, shape.rendered_size[i], 0, Entry::kRendered});
          e.rendered_at = shape.rendered_at[i];
        }
        push_frame(Frame{d, true, 0, begin, entries_.size()});
        return true;
      }
      copy_rendered(rendered + shape.rendered_at[j], shape.rendered_size[j]);
      write_plain(v);
    }
    out.put('}');
    return false;
  }

  // Copies a key's written form: two overlapping copies of fixed size instead
  // of a call for the common lengths.
  void copy_rendered(const char* p, std::size_t n) {
    if (n < 4 || n > 16) return out.append(p, n);
    char* d = out.ensure(16);
    if (n >= 8) {
      std::memcpy(d, p, 8);
      std::memcpy(d + n - 8, p + n - 8, 8);
    } else {
      std::memcpy(d, p, 4);
      std::memcpy(d + n - 4, p + n - 4, 4);
    }
    out.advance_to(d + n);
  }

  // A shape kept from an earlier call holds addresses of keys that may have
  // been freed since, and another key may live there now: the key's text
  // decides whether the shape still fits.
  bool same_text(const Shape& shape, uint32_t i, PyObject* k) {
    if (!PyUnicode_Check(k)) return false;
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(k, &n);
    if (!p) {
      if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw ErrorAlreadySet{};
      PyErr_Clear();
      return false;
    }
    return static_cast<std::size_t>(n) == shape.text_size[i] &&
           std::memcmp(p, ws_.rendered.view().data() + shape.text_at[i], shape.text_size[i]) == 0;
  }

  static constexpr uint64_t kSignatureFactor = 0x100000001B3ull;
  bool adopt(std::size_t count, uint64_t signature) {
    uint64_t& last = ws_.last_seen[count & 7];
    if (last == signature) return true;
    last = signature;
    return false;
  }

  static constexpr std::ptrdiff_t kRadixMin = 64;  // below this, comparison sorts are faster

  // Large dictionaries: a radix sort of (prefix, position) pairs on the
  // prefix bytes that differ between keys, which takes no branch per
  // comparison; keys whose prefixes tie are then ordered by `less`, and the
  // entries are moved once, to their sorted places.
  template <class Less>
  void sort_by_prefix(Entry* first, Entry* last, Less less) {
    const auto n = static_cast<std::size_t>(last - first);
    std::vector<SortKey>& keys = ws_.sort_keys;
    std::vector<SortKey>& other = ws_.sort_other;
    keys.resize(n);
    other.resize(n);
    uint32_t counts[8][256] = {};
    for (std::size_t i = 0; i < n; ++i) {
      const uint64_t p = first[i].prefix;
      keys[i] = SortKey{p, static_cast<uint32_t>(i)};
      for (int b = 0; b < 8; ++b) ++counts[b][(p >> (8 * b)) & 0xFF];
    }
    for (int b = 0; b < 8; ++b) {
      uint32_t* c = counts[b];
      // A byte that is the same in every key does not order them.
      if (c[(keys[0].prefix >> (8 * b)) & 0xFF] == n) continue;
      uint32_t sum = 0;
      for (int v = 0; v < 256; ++v) {
        const uint32_t k = c[v];
        c[v] = sum;
        sum += k;
      }
      for (const SortKey& k : keys) other[c[(k.prefix >> (8 * b)) & 0xFF]++] = k;
      keys.swap(other);
    }
    // The pass is stable, so ties are still in dictionary order.
    for (std::size_t i = 0; i + 1 < n;) {
      std::size_t j = i + 1;
      while (j < n && keys[j].prefix == keys[i].prefix) ++j;
      if (j - i > 1)
        std::sort(keys.begin() + i, keys.begin() + j,
                  [first, &less](const SortKey& a, const SortKey& b) { return less(first[a.index], first[b.index]); });
      i = j;
    }
    std::vector<Entry>& sorted = ws_.scratch;
    sorted.clear();
    sorted.reserve(n);
    for (const SortKey& k : keys) sorted.push_back(first[k.index]);
    std::copy(sorted.begin(), sorted.end(), first);
  }

  // The comparators break ties by dictionary order, so any sort is stable.
  template <class Less>
  static void sort_entries(Entry* first, Entry* last, Less less) {
    if (last - first <= 16) {
      for (Entry* i = first + 1 < last ? first + 1 : last; i < last; ++i) {
        if (!less(*i, *(i - 1))) continue;
        Entry tmp = *i;
        Entry* j = i;
        do {
          *j = *(j - 1);
          --j;
        } while (j != first && less(tmp, *(j - 1)));
        *j = tmp;
      }
    } else {
      std::sort(first, last, less);
    }
  }
};

// A nested call on the same thread (from a finaliser) gets its own workspace.
// The thread's own is on the heap: thread-local storage of a module that links
// ICU statically must stay small (it is taken from the static TLS block).
thread_local std::unique_ptr<Workspace> t_workspace;
thread_local bool t_workspace_busy = false;

const Param kParams[] = {{"value"}};
const Signature kSig{"canonical_json_and_revision()", kParams, 1, 1};

PyObject* canonical_json_and_revision(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    auto bound = bind<1>(kSig, args, nargs, kwnames);
    std::unique_ptr<Workspace> own;
    bool shared = !t_workspace_busy;
    if (!shared) {
      own = std::make_unique<Workspace>();
    } else if (!t_workspace) {
      t_workspace = std::make_unique<Workspace>();
    }
    Workspace& ws = shared ? *t_workspace : *own;
    struct Release {
      Workspace& ws;
      bool shared;
      ~Release() {
        ws.reset();
        if (shared) t_workspace_busy = false;
      }
    } release{ws, shared};
    if (shared) t_workspace_busy = true;
    struct PauseCollector {
      const int was_enabled = PyGC_Disable();
      ~PauseCollector() {
        if (was_enabled) PyGC_Enable();
      }
    } pause;
    CanonicalWriter w(ws);
    w.run(bound[0]);
    const json::Buffer& out = ws.out;
    const digest::Sha256Digest sum = ws.sha.finish();
    char hex[2 * sizeof sum];
    digest::write_hex(sum.data(), sum.size(), hex);
    Ref text = from_str(out.view());
    Ref rev = from_str({hex, sizeof hex});
    return make_tuple({text.get(), rev.get()});
  });
}

PyMethodDef kCanonicalDef = fastcall_method(
    "canonical_json_and_revision", canonical_json_and_revision,
    "canonical_json_and_revision(value)\n--\n\n"
    "Canonicalize one strict client-graph JSON value and hash those exact bytes.\n\n"
    "Accepts None, bool, integers and whole floats from 0 to 2**53 - 1, str, list\n"
    "and dict with str keys. Object keys are sorted by UTF-16 code units; there is\n"
    "no whitespace. Returns (canonical JSON text, lower-case hex SHA-256 of its\n"
    "UTF-8 bytes). Raises ValueError for any other value.");
VELMO_REGISTER_FUNCTION(kCanonicalDef);

}  // namespace
}  // namespace velmo::py
