// client_graph.canonical_json_and_revision: one strict client-graph value as
// canonical JSON (object keys in UTF-16 code unit order, no whitespace) and
// the SHA-256 of exactly those bytes.
//
// The walk keeps an explicit stack, so nesting never consumes C stack; a
// container that contains itself is reported instead of looping.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "platform/digest/sha256.h"
#include "platform/json/canonical.h"
#include "platform/json/writer.h"
#include "platform/limits.h"
#include "platform/strings.h"
#include "platform/unicode/utf8.h"
#include "velmo_core_py/pyapi/args.h"
#include "velmo_core_py/pyapi/convert.h"
#include "velmo_core_py/pyapi/registry.h"

namespace velmo::py {
namespace {

constexpr int64_t kMaxSafeInteger = 9007199254740991;  // 2^53 - 1

[[noreturn]] void range_error() { raise_value_error("integer is outside the client-graph range"); }

void utf16_units(PyObject* s, std::u16string& out) {
  Ref bytes = Ref::check(PyUnicode_AsEncodedString(s, "utf-16-be", "surrogatepass"));
  char* data = nullptr;
  Py_ssize_t n = 0;
  check_status(PyBytes_AsStringAndSize(bytes.get(), &data, &n));
  out.resize(static_cast<std::size_t>(n) / 2);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>((static_cast<unsigned char>(data[2 * i]) << 8) |
                                   static_cast<unsigned char>(data[2 * i + 1]));
}

void to_units(std::string_view s, std::u16string& out) {
  out.clear();
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = utf8::decode(s, i);
    if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
}

struct Entry {
  Ref key;  // keeps the key's UTF-8 alive
  Ref value;
  std::string_view utf8;
  std::size_t order;          // position in the dictionary, for a stable sort
  std::size_t units = kNone;  // index into the writer's unit strings, for keys without UTF-8
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
};

struct Frame {
  Ref container;
  bool is_dict;
  std::size_t index = 0;
  std::size_t begin = 0, end = 0;  // the dict's entries in the shared arena
};

class CanonicalWriter {
 public:
  explicit CanonicalWriter(json::Buffer& out) : out(out) {}
  json::Buffer& out;

  void run(PyObject* root) {
    write_value(root);
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      if (f.is_dict) {
        if (f.begin + f.index == f.end) {
          out.put('}');
          entries_.resize(f.begin);
          stack_.pop_back();
          if (stack_.empty() || entries_.empty()) units_.clear();
          continue;
        }
        if (f.index) out.put(',');
        Entry& e = entries_[f.begin + f.index++];
        if (e.units == Entry::kNone) {
          json::append_string(out, e.utf8);
        } else {
          const std::u16string& u = units_[e.units];
          json::append_string_utf16(out, u.data(), u.size());
        }
        out.put(':');
        Ref value = e.value.copy();  // the arena may grow below
        write_value(value.get());
      } else {
        // The length is read afresh at every step: nothing here runs Python
        // code, but a list that changed anyway is never read out of bounds.
        if (static_cast<Py_ssize_t>(f.index) >= PyList_Size(f.container.get())) {
          out.put(']');
          stack_.pop_back();
          continue;
        }
        PyObject* borrowed = PyList_GetItem(f.container.get(), static_cast<Py_ssize_t>(f.index));
        if (!borrowed) throw ErrorAlreadySet{};
        if (f.index++) out.put(',');
        Ref item = Ref::borrow(borrowed);
        write_value(item.get());
      }
    }
  }

 private:
  std::vector<Frame> stack_;
  std::vector<Entry> entries_;
  std::vector<std::u16string> units_;  // keys and strings that hold lone surrogates

  void write_string(PyObject* v) {
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(v, &n);
    if (p) {
      json::append_string(out, {p, static_cast<std::size_t>(n)});
      return;
    }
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

  void write_value(PyObject* v) {
    PyTypeObject* t = Py_TYPE(v);
    // Exact built-in types first: the subclass checks below cost a call each
    // under the stable ABI.
    if (t == &PyUnicode_Type) return write_string(v);
    if (t == &PyLong_Type) return write_int(v);
    if (t == &PyDict_Type) return open_dict(v);
    if (t == &PyList_Type) return open_list(v);
    if (v == Py_None) return out.append("null", 4);
    if (t == &PyBool_Type) return v == Py_True ? out.append("true", 4) : out.append("false", 5);
    if (t == &PyFloat_Type) return write_float(v);
    // Subclasses, in the documented order.
    if (PyLong_Check(v)) return write_int(v);
    if (PyFloat_Check(v)) return write_float(v);
    if (PyUnicode_Check(v)) return write_string(v);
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

  void open_list(PyObject* v) {
    enter(v);
    out.put('[');
    stack_.push_back(Frame{Ref::borrow(v), false});
  }

  // Bounds the nesting. Any container that contains itself reaches the bound
  // (its path repeats forever), so at the bound a repeated container on the
  // path tells a cycle from honest depth.
  void enter(PyObject* v) {
    if (stack_.size() < limits::kMaxClientGraphDepth) return;
    std::vector<PyObject*> path;
    path.reserve(stack_.size() + 1);
    for (const Frame& f : stack_) path.push_back(f.container.get());
    path.push_back(v);
    std::sort(path.begin(), path.end());
    if (std::adjacent_find(path.begin(), path.end()) != path.end())
      raise_value_error("client-graph value contains itself: a list or dict is nested in its own items");
    raise_value_error(format("client-graph value is nested more than {} levels deep", limits::kMaxClientGraphDepth));
  }

  void open_dict(PyObject* d) {
    enter(d);
    std::size_t begin = entries_.size();
    Py_ssize_t pos = 0;
    PyObject *k = nullptr, *val = nullptr;
    // Every key is checked before any value is looked at.
    std::size_t order = 0;
    bool all_utf8 = true;
    while (PyDict_Next(d, &pos, &k, &val)) {
      if (!PyUnicode_Check(k)) {
        entries_.resize(begin);
        raise_value_error("client-graph object keys must be strings");
      }
      Entry& e = entries_.emplace_back(Entry{Ref::borrow(k), Ref::borrow(val), {}, order++});
      Py_ssize_t n = 0;
      const char* p = PyUnicode_AsUTF8AndSize(k, &n);
      if (p) {
        e.utf8 = {p, static_cast<std::size_t>(n)};
      } else {
        lone_surrogate_units(k, units_.emplace_back());
        e.units = units_.size() - 1;
        all_utf8 = false;
      }
    }
    Entry* first = entries_.data() + begin;
    Entry* last = entries_.data() + entries_.size();
    if (all_utf8) {
      sort_entries(first, last, [](const Entry& a, const Entry& b) {
        int c = json::compare_utf16_order(a.utf8, b.utf8);
        return c < 0 || (c == 0 && a.order < b.order);
      });
    } else {
      std::u16string scratch;
      for (Entry* e = first; e != last; ++e)
        if (e->units == Entry::kNone) {
          to_units(e->utf8, scratch);
          units_.push_back(scratch);
          e->units = units_.size() - 1;
        }
      const auto& units = units_;
      sort_entries(first, last, [&units](const Entry& a, const Entry& b) {
        const std::u16string &x = units[a.units], &y = units[b.units];
        int c = json::compare_utf16_units(x.data(), x.size(), y.data(), y.size());
        return c < 0 || (c == 0 && a.order < b.order);
      });
    }
    out.put('{');
    stack_.push_back(Frame{Ref::borrow(d), true, 0, begin, entries_.size()});
  }

  // The comparators break ties by dictionary order, so any sort is stable.
  template <class Less>
  static void sort_entries(Entry* first, Entry* last, Less less) {
    if (last - first <= 16) {
      for (Entry* i = first + 1 < last ? first + 1 : last; i < last; ++i) {
        if (!less(*i, *(i - 1))) continue;
        Entry tmp = std::move(*i);
        Entry* j = i;
        do {
          *j = std::move(*(j - 1));
          --j;
        } while (j != first && less(tmp, *(j - 1)));
        *j = std::move(tmp);
      }
    } else {
      std::sort(first, last, less);
    }
  }
};

// The output buffer is kept per thread between calls, so a large value does
// not pay for growing and faulting in fresh pages every time. A nested call on
// the same thread (from a finaliser) gets its own buffer.
constexpr std::size_t kKeptBufferCapacity = std::size_t(64) << 20;
thread_local json::Buffer t_buffer;
thread_local bool t_buffer_busy = false;

const Param kParams[] = {{"value"}};
const Signature kSig{"canonical_json_and_revision()", kParams, 1, 1};

PyObject* canonical_json_and_revision(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    auto bound = bind<1>(kSig, args, nargs, kwnames);
    json::Buffer local;
    bool shared = !t_buffer_busy;
    json::Buffer& out = shared ? t_buffer : local;
    struct Release {
      bool shared;
      ~Release() {
        if (!shared) return;
        t_buffer.clear();
        if (t_buffer.capacity() > kKeptBufferCapacity) t_buffer.release();
        t_buffer_busy = false;
      }
    } release{shared};
    if (shared) t_buffer_busy = true;
    CanonicalWriter w(out);
    w.run(bound[0]);
    std::string revision = digest::sha256_hex(out.view());
    Ref text = from_str(out.view());
    Ref rev = from_str(revision);
    return make_tuple({text.get(), rev.get()});
  });
}

PyMethodDef kCanonicalDef = {
    "canonical_json_and_revision", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(canonical_json_and_revision)),
    METH_FASTCALL | METH_KEYWORDS,
    "canonical_json_and_revision(value)\n--\n\n"
    "Canonicalize one strict client-graph JSON value and hash those exact bytes.\n\n"
    "Accepts None, bool, integers and whole floats from 0 to 2**53 - 1, str, list\n"
    "and dict with str keys. Object keys are sorted by UTF-16 code units; there is\n"
    "no whitespace. Returns (canonical JSON text, lower-case hex SHA-256 of its\n"
    "UTF-8 bytes). Raises ValueError for any other value."};
VELMO_REGISTER_FUNCTION(kCanonicalDef);

}  // namespace
}  // namespace velmo::py
