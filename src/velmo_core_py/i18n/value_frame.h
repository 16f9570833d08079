// The frame of CompiledCatalog's value methods: the conversion of each
// argument kind (the "argument '{}': {}" rule for type errors, machine
// ranges for integers), the catalog's registry, and the result or the
// I18nCompileError of a core's answer.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmo_core_py/pyapi/ref.h"
#include "velmo_i18n/common/registry.h"
#include "velmo_i18n/format/frame.h"

namespace velmo::py {

std::string_view str_argument(const char* name, PyObject* obj);
std::optional<std::string_view> optional_str_argument(const char* name, PyObject* obj);  // None: absent
std::vector<std::string> str_sequence_argument(const char* name, PyObject* obj);
int32_t int32_argument(const char* name, PyObject* obj);
uint8_t uint8_argument(const char* name, PyObject* obj);
uint32_t uint32_argument(const char* name, PyObject* obj);
int64_t int64_argument(const char* name, PyObject* obj);

// The format registry of a CompiledCatalog receiver.
const i18n::FormatRegistry& format_registry_of(PyObject* self);

// The text as a new str, or the error raised as I18nCompileError.
Ref value_method_result(i18n::FormatResult<std::string> result);

}  // namespace velmo::py
