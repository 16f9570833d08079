/*
 * Converts the arguments of CompiledCatalog's value methods into C++ values. Each conversion runs
 * inside argument() under the parameter's name, so type errors name the parameter. Integers are
 * read as int64 first and then checked against the target type's range. It also reaches the
 * receiver's format registry and turns a core FormatResult into a new str or a raised compile
 * error.
 */
#include "velmo_core_py/i18n/value_frame.h"

#include "velmo_core_py/i18n/compile_error.h"
#include "velmo_core_py/i18n/compiled_catalog.h"
#include "velmo_core_py/pyapi/convert.h"
#include "velmo_core_py/pyapi/errors.h"

namespace velmo::py {
namespace {

// The OverflowError text shared by every narrowed integer conversion below.
constexpr const char* kOutOfRange = "out of range integral type conversion attempted";

int64_t ranged_integer(const char* name, PyObject* obj, int64_t low, int64_t high) {
  int64_t v = argument(name, [&] { return to_i64(obj); });
  // For example, uint8_argument given 300 reads 300 through to_i64, finds it above 255 and raises
  // OverflowError. Given -1, it fails the low bound of 0.
  if (v < low || v > high) raise(PyExc_OverflowError, kOutOfRange);
  return v;
}

}  // namespace

std::string_view str_argument(const char* name, PyObject* obj) {
  return argument(name, [&] { return str_view(obj); });
}

std::optional<std::string_view> optional_str_argument(const char* name, PyObject* obj) {
  // Only Py_None means absent. Every other object, including non-str values, goes through
  // str_argument and its named type error.
  if (obj == Py_None) return std::nullopt;
  return str_argument(name, obj);
}

std::vector<std::string> str_sequence_argument(const char* name, PyObject* obj) {
  return argument(name, [&] { return to_vector(obj, [](PyObject* item) { return to_string(item); }); });
}

int32_t int32_argument(const char* name, PyObject* obj) {
  return static_cast<int32_t>(ranged_integer(name, obj, INT32_MIN, INT32_MAX));
}

uint8_t uint8_argument(const char* name, PyObject* obj) {
  return static_cast<uint8_t>(ranged_integer(name, obj, 0, UINT8_MAX));
}

uint32_t uint32_argument(const char* name, PyObject* obj) {
  return static_cast<uint32_t>(ranged_integer(name, obj, 0, UINT32_MAX));
}

// No range check is added: the whole int64 range that to_i64 accepts is allowed.
int64_t int64_argument(const char* name, PyObject* obj) {
  return argument(name, [&] { return to_i64(obj); });
}

const i18n::FormatRegistry& format_registry_of(PyObject* self) {
  return compiled_catalog_of(self).state.format_registry;
}

Ref value_method_result(i18n::FormatResult<std::string> result) {
  if (!result) raise_compile_error(std::move(result).error());
  return from_str(*result);
}

}  // namespace velmo::py
