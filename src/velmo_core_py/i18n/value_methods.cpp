// The value methods of CompiledCatalog that format exact decimal text and
// read typed numbers: format_number, format_percent, format_currency,
// format_unit, format_list, format_relative_time, parse_number_json,
// parse_percent_json and browser_parser_artifact_json.
#include "velmo_core_py/i18n/value_frame.h"
#include "velmo_core_py/pyapi/args.h"
#include "velmo_core_py/pyapi/errors.h"
#include "velmo_core_py/pyapi/methods.h"
#include "velmo_core_py/pyapi/registry.h"
#include "velmo_i18n/format/browser_artifact.h"
#include "velmo_i18n/format/input_methods.h"
#include "velmo_i18n/format/number_format.h"

namespace velmo::py {
namespace {

const Param kValueParams[] = {{"locale"}, {"profile"}, {"value"}};
const Param kCurrencyParams[] = {{"locale"}, {"profile"}, {"value"}, {"currency"}};
const Param kUnitParams[] = {{"locale"}, {"profile"}, {"value"}, {"unit"}};
const Param kListParams[] = {{"locale"}, {"profile"}, {"values"}};
const Param kInputParams[] = {{"locale"}, {"profile"}, {"input"}};
const Param kLocaleParams[] = {{"locale"}};

const Signature kFormatNumber{"CompiledCatalog.format_number()", kValueParams, 3, 3};
const Signature kFormatPercent{"CompiledCatalog.format_percent()", kValueParams, 3, 3};
const Signature kFormatCurrency{"CompiledCatalog.format_currency()", kCurrencyParams, 4, 4};
const Signature kFormatUnit{"CompiledCatalog.format_unit()", kUnitParams, 4, 4};
const Signature kFormatList{"CompiledCatalog.format_list()", kListParams, 3, 3};
const Signature kFormatRelativeTime{"CompiledCatalog.format_relative_time()", kUnitParams, 4, 4};
const Signature kParseNumber{"CompiledCatalog.parse_number_json()", kInputParams, 3, 3};
const Signature kParsePercent{"CompiledCatalog.parse_percent_json()", kInputParams, 3, 3};
const Signature kBrowserArtifact{"CompiledCatalog.browser_parser_artifact_json()", kLocaleParams, 1, 1};

// The three texts every method but the artifact begins with, and a fourth
// when the method has one.
struct Texts {
  std::string_view locale, profile, value, extra;
};

template <std::size_t N>
Texts texts(const Signature& sig, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  auto bound = bind<N>(sig, args, nargsf, kwnames);
  Texts t;
  std::string_view* slots[] = {&t.locale, &t.profile, &t.value, &t.extra};
  for (std::size_t i = 0; i < N; ++i) *slots[i] = str_argument(sig.params[i].name, bound[i]);
  return t;
}

PyObject* format_number(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard([&] {
    Texts t = texts<3>(kFormatNumber, args, nargsf, kwnames);
    const auto& r = format_registry_of(self).spec;
    return value_method_result(i18n::format_number_value(r.number, t.locale, t.profile, t.value));
  });
}

PyObject* format_percent(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard([&] {
    Texts t = texts<3>(kFormatPercent, args, nargsf, kwnames);
    return value_method_result(i18n::format_percent(format_registry_of(self).spec, t.locale, t.profile, t.value));
  });
}

PyObject* format_currency(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard([&] {
    Texts t = texts<4>(kFormatCurrency, args, nargsf, kwnames);
    return value_method_result(
        i18n::format_currency(format_registry_of(self).spec, t.locale, t.profile, t.value, t.extra));
  });
}

PyObject* format_unit(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard([&] {
    Texts t = texts<4>(kFormatUnit, args, nargsf, kwnames);
    return value_method_result(
        i18n::format_unit(format_registry_of(self).spec, t.locale, t.profile, t.value, t.extra));
  });
}

PyObject* format_list(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard([&] {
    auto bound = bind<3>(kFormatList, args, nargsf, kwnames);
    std::string_view locale = str_argument("locale", bound[0]);
    std::string_view profile = str_argument("profile", bound[1]);
    std::vector<std::string> values = str_sequence_argument("values", bound[2]);
    return value_method_result(i18n::format_list(format_registry_of(self).spec, locale, profile, values));
  });
}

PyObject* format_relative_time(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard([&] {
    Texts t = texts<4>(kFormatRelativeTime, args, nargsf, kwnames);
    return value_method_result(
        i18n::format_relative_time(format_registry_of(self).spec, t.locale, t.profile, t.value, t.extra));
  });
}

PyObject* parse_number_json(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard([&] {
    Texts t = texts<3>(kParseNumber, args, nargsf, kwnames);
    return value_method_result(
        i18n::parse_number_json(format_registry_of(self).spec, t.locale, t.profile, t.value));
  });
}

PyObject* parse_percent_json(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard([&] {
    Texts t = texts<3>(kParsePercent, args, nargsf, kwnames);
    return value_method_result(
        i18n::parse_percent_json(format_registry_of(self).spec, t.locale, t.profile, t.value));
  });
}

PyObject* browser_parser_artifact_json(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                       PyObject* kwnames) {
  return guard([&] {
    Texts t = texts<1>(kBrowserArtifact, args, nargsf, kwnames);
    return value_method_result(i18n::browser_parser_artifact_json(format_registry_of(self), t.locale));
  });
}

PyMethodDef kValueMethods[] = {
    fastcall_method("format_number", format_number, "format_number($self, locale, profile, value)\n--\n\n"),
    fastcall_method("format_percent", format_percent, "format_percent($self, locale, profile, value)\n--\n\n"),
    fastcall_method("format_currency", format_currency,
                    "format_currency($self, locale, profile, value, currency)\n--\n\n"),
    fastcall_method("format_unit", format_unit, "format_unit($self, locale, profile, value, unit)\n--\n\n"),
    fastcall_method("format_list", format_list, "format_list($self, locale, profile, values)\n--\n\n"),
    fastcall_method("format_relative_time", format_relative_time,
                    "format_relative_time($self, locale, profile, value, unit)\n--\n\n"),
    fastcall_method("parse_number_json", parse_number_json,
                    "parse_number_json($self, locale, profile, input)\n--\n\n"),
    fastcall_method("parse_percent_json", parse_percent_json,
                    "parse_percent_json($self, locale, profile, input)\n--\n\n"),
    fastcall_method("browser_parser_artifact_json", browser_parser_artifact_json,
                    "browser_parser_artifact_json($self, locale)\n--\n\n"),
};
VELMO_REGISTER_CLASS_METHODS("CompiledCatalog", kValueMethods);

}  // namespace
}  // namespace velmo::py
