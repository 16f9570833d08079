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

// texts() fills Texts by position: locale, profile, value, extra. Every list that goes through
// texts() must keep its parameters in this order.
const Param kValueParams[] = {{"locale"}, {"profile"}, {"value"}};
// The fourth parameter, currency, is stored in Texts::extra.
const Param kCurrencyParams[] = {{"locale"}, {"profile"}, {"value"}, {"currency"}};
// Used by both format_unit and format_relative_time. In both, "unit" is stored in Texts::extra.
const Param kUnitParams[] = {{"locale"}, {"profile"}, {"value"}, {"unit"}};
// values is a sequence rather than a text, so format_list binds it itself instead of going through
// texts().
const Param kListParams[] = {{"locale"}, {"profile"}, {"values"}};
// The user's input is stored in Texts::value.
const Param kInputParams[] = {{"locale"}, {"profile"}, {"input"}};
// With N = 1, texts() fills only locale and leaves profile, value and extra as empty views.
const Param kLocaleParams[] = {{"locale"}};

const Signature kFormatNumber{"CompiledCatalog.format_number()", kValueParams, 3, 3};
const Signature kFormatPercent{"CompiledCatalog.format_percent()", kValueParams, 3, 3};
const Signature kFormatCurrency{"CompiledCatalog.format_currency()", kCurrencyParams, 4, 4};
const Signature kFormatUnit{"CompiledCatalog.format_unit()", kUnitParams, 4, 4};
const Signature kFormatList{"CompiledCatalog.format_list()", kListParams, 3, 3};
// Shares kUnitParams with format_unit, so its fourth argument is also named "unit".
const Signature kFormatRelativeTime{"CompiledCatalog.format_relative_time()", kUnitParams, 4, 4};
const Signature kParseNumber{"CompiledCatalog.parse_number_json()", kInputParams, 3, 3};
const Signature kParsePercent{"CompiledCatalog.parse_percent_json()", kInputParams, 3, 3};
const Signature kBrowserArtifact{"CompiledCatalog.browser_parser_artifact_json()", kLocaleParams, 1, 1};

// The three texts every method but the artifact begins with, and a fourth
// when the method has one.
struct Texts {
  // The views point into the argument str objects and are valid only while the call runs. Fields
  // at positions N and beyond keep their empty default value.
  std::string_view locale, profile, value, extra;
};

template <std::size_t N>
Texts texts(const Signature& sig, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  // N must match the parameter count of sig and may not exceed the four slots below.
  auto bound = bind<N>(sig, args, nargsf, kwnames);
  Texts t;
  std::string_view* slots[] = {&t.locale, &t.profile, &t.value, &t.extra};
  // Arguments are converted in parameter order, so the first bad argument is the one reported,
  // labelled with sig.params[i].name.
  for (std::size_t i = 0; i < N; ++i) *slots[i] = str_argument(sig.params[i].name, bound[i]);
  return t;
}

// A method whose arguments are all texts: bind, convert in order, run the core.
using TextCore = i18n::FormatResult<std::string> (*)(const i18n::FormatRegistry&, const Texts&);

// One instantiation exists per method, with signature, arity and core fixed at compile time. For
// example, text_method<kFormatCurrency, 4, currency_core> binds four arguments, converts all four
// to views, and calls currency_core with the registry and the Texts.
template <const Signature& sig, std::size_t N, TextCore core>
PyObject* text_method(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard([&] {
    Texts t = texts<N>(sig, args, nargsf, kwnames);
    // The core receives the whole registry. Each core then picks the part it needs, and
    // value_method_result turns its answer into a str or a raised compile error.
    return value_method_result(core(format_registry_of(self), t));
  });
}

// Unlike the other format cores, this one passes only the number part of the spec.
i18n::FormatResult<std::string> number_core(const i18n::FormatRegistry& r, const Texts& t) {
  return i18n::format_number_value(r.spec.number, t.locale, t.profile, t.value);
}
i18n::FormatResult<std::string> percent_core(const i18n::FormatRegistry& r, const Texts& t) {
  return i18n::format_percent(r.spec, t.locale, t.profile, t.value);
}
// Currency code from extra; the amount stays in value.
i18n::FormatResult<std::string> currency_core(const i18n::FormatRegistry& r, const Texts& t) {
  return i18n::format_currency(r.spec, t.locale, t.profile, t.value, t.extra);
}
// The unit name comes from extra.
i18n::FormatResult<std::string> unit_core(const i18n::FormatRegistry& r, const Texts& t) {
  return i18n::format_unit(r.spec, t.locale, t.profile, t.value, t.extra);
}
// value is the signed count and extra the unit.
i18n::FormatResult<std::string> relative_time_core(const i18n::FormatRegistry& r, const Texts& t) {
  return i18n::format_relative_time(r.spec, t.locale, t.profile, t.value, t.extra);
}
// The parse cores return JSON text, which value_method_result returns as an ordinary str like the
// formatted results.
i18n::FormatResult<std::string> parse_number_core(const i18n::FormatRegistry& r, const Texts& t) {
  return i18n::parse_number_json(r.spec, t.locale, t.profile, t.value);
}
i18n::FormatResult<std::string> parse_percent_core(const i18n::FormatRegistry& r, const Texts& t) {
  return i18n::parse_percent_json(r.spec, t.locale, t.profile, t.value);
}
// Reads only the locale. This core receives the whole registry, not just the spec, and the empty
// profile, value and extra are never used.
i18n::FormatResult<std::string> artifact_core(const i18n::FormatRegistry& r, const Texts& t) {
  return i18n::browser_parser_artifact_json(r, t.locale);
}

// Binds by hand because values becomes a std::vector<std::string>. Each item is converted with
// to_string, and any conversion failure is reported under the name "values".
PyObject* format_list(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard([&] {
    auto bound = bind<3>(kFormatList, args, nargsf, kwnames);
    std::string_view locale = str_argument("locale", bound[0]);
    std::string_view profile = str_argument("profile", bound[1]);
    std::vector<std::string> values = str_sequence_argument("values", bound[2]);
    // The vector owns copies of the item strings. Only locale and profile are views into the
    // argument objects.
    return value_method_result(i18n::format_list(format_registry_of(self).spec, locale, profile, values));
  });
}

// Each docstring starts with the method's text signature followed by "--". The parameter names it
// shows match the Param lists bound by the entry functions.
PyMethodDef kValueMethods[] = {
    fastcall_method("format_number", text_method<kFormatNumber, 3, number_core>, "format_number($self, locale, profile, value)\n--\n\n"
        "Format a number with a number profile.\n\n"
        "**Args:**\n\n"
        "- locale (str): a Unicode BCP 47 locale identifier; its extension keywords apply.\n"
        "- profile (str): the name of a number profile of the catalog's format registry.\n"
        "- value (str): the number in canonical decimal syntax, such as \"-1234.5\".\n\n"
        "**Returns:**\n\n"
        "- str: the formatted number.\n\n"
        "**Raises:**\n\n"
        "- I18nCompileError: an unknown profile (I18N_FORMAT_PROFILE_UNKNOWN), a malformed locale (I18N_FORMAT_LOCALE) or a value the method refuses.\n"
        "- TypeError (or OverflowError) for an argument of the wrong type or range."),
    fastcall_method("format_percent", text_method<kFormatPercent, 3, percent_core>, "format_percent($self, locale, profile, value)\n--\n\n"
        "Format a ratio as a percentage with a percent profile.\n\n"
        "**Args:**\n\n"
        "- locale (str): a Unicode BCP 47 locale identifier; its extension keywords apply.\n"
        "- profile (str): the name of a percent profile of the catalog's format registry.\n"
        "- value (str): the ratio in canonical decimal syntax (\"0.25\" is 25 %).\n\n"
        "**Returns:**\n\n"
        "- str: the formatted percentage.\n\n"
        "**Raises:**\n\n"
        "- I18nCompileError: an unknown profile (I18N_FORMAT_PROFILE_UNKNOWN), a malformed locale (I18N_FORMAT_LOCALE) or a value the method refuses.\n"
        "- TypeError (or OverflowError) for an argument of the wrong type or range."),
    fastcall_method("format_currency", text_method<kFormatCurrency, 4, currency_core>,
                    "format_currency($self, locale, profile, value, currency)\n--\n\n"
                    "Format an amount of money with a currency profile.\n\n"
                    "**Args:**\n\n"
                    "- locale (str): a Unicode BCP 47 locale identifier; its extension keywords apply.\n"
                    "- profile (str): the name of a currency profile of the catalog's format registry.\n"
                    "- value (str): the amount in canonical decimal syntax.\n"
                    "- currency (str): an ISO 4217 code, such as \"EUR\".\n\n"
                    "**Returns:**\n\n"
                    "- str: the formatted amount.\n\n"
                    "**Raises:**\n\n"
                    "- I18nCompileError: an unknown profile (I18N_FORMAT_PROFILE_UNKNOWN), a malformed locale (I18N_FORMAT_LOCALE) or a value the method refuses.\n"
                    "- TypeError (or OverflowError) for an argument of the wrong type or range."),
    fastcall_method("format_unit", text_method<kFormatUnit, 4, unit_core>, "format_unit($self, locale, profile, value, unit)\n--\n\n"
        "Format a measure with a unit profile.\n\n"
        "**Args:**\n\n"
        "- locale (str): a Unicode BCP 47 locale identifier; its extension keywords apply.\n"
        "- profile (str): the name of a unit profile of the catalog's format registry.\n"
        "- value (str): the number in canonical decimal syntax.\n"
        "- unit (str): the unit, such as \"kilometer\".\n\n"
        "**Returns:**\n\n"
        "- str: the formatted measure.\n\n"
        "**Raises:**\n\n"
        "- I18nCompileError: an unknown profile (I18N_FORMAT_PROFILE_UNKNOWN), a malformed locale (I18N_FORMAT_LOCALE) or a value the method refuses.\n"
        "- TypeError (or OverflowError) for an argument of the wrong type or range."),
    fastcall_method("format_list", format_list, "format_list($self, locale, profile, values)\n--\n\n"
        "Join texts into a list with a list profile (\"a, b and c\").\n\n"
        "**Args:**\n\n"
        "- locale (str): a Unicode BCP 47 locale identifier; its extension keywords apply.\n"
        "- profile (str): the name of a list profile of the catalog's format registry.\n"
        "- values (sequence of str): the items.\n\n"
        "**Returns:**\n\n"
        "- str: the formatted list.\n\n"
        "**Raises:**\n\n"
        "- I18nCompileError: an unknown profile (I18N_FORMAT_PROFILE_UNKNOWN), a malformed locale (I18N_FORMAT_LOCALE) or a value the method refuses.\n"
        "- TypeError (or OverflowError) for an argument of the wrong type or range."),
    fastcall_method("format_relative_time", text_method<kFormatRelativeTime, 4, relative_time_core>,
                    "format_relative_time($self, locale, profile, value, unit)\n--\n\n"
                    "Format a relative time (\"in 3 days\") with a relative-time profile.\n\n"
                    "**Args:**\n\n"
                    "- locale (str): a Unicode BCP 47 locale identifier; its extension keywords apply.\n"
                    "- profile (str): the name of a relative time profile of the catalog's format registry.\n"
                    "- value (str): the signed count in canonical decimal syntax.\n"
                    "- unit (str): the unit, such as \"day\".\n\n"
                    "**Returns:**\n\n"
                    "- str: the formatted relative time.\n\n"
                    "**Raises:**\n\n"
                    "- I18nCompileError: an unknown profile (I18N_FORMAT_PROFILE_UNKNOWN), a malformed locale (I18N_FORMAT_LOCALE) or a value the method refuses.\n"
                    "- TypeError (or OverflowError) for an argument of the wrong type or range."),
    fastcall_method("parse_number_json", text_method<kParseNumber, 3, parse_number_core>,
                    "parse_number_json($self, locale, profile, input)\n--\n\n"
                    "Parse a number a user typed, with a number profile.\n\n"
                    "**Args:**\n\n"
                    "- locale (str): a Unicode BCP 47 locale identifier; its extension keywords apply.\n"
                    "- profile (str): the name of a number profile of the catalog's format registry.\n"
                    "- input (str): the user's text.\n\n"
                    "**Returns:**\n\n"
                    "- str: JSON of the parse result: the number in canonical syntax, or the issues that refused it.\n\n"
                    "**Raises:**\n\n"
                    "- I18nCompileError: an unknown profile (I18N_FORMAT_PROFILE_UNKNOWN), a malformed locale (I18N_FORMAT_LOCALE) or a value the method refuses.\n"
                    "- TypeError (or OverflowError) for an argument of the wrong type or range."),
    fastcall_method("parse_percent_json", text_method<kParsePercent, 3, parse_percent_core>,
                    "parse_percent_json($self, locale, profile, input)\n--\n\n"
                    "Parse a percentage a user typed, with a percent profile.\n\n"
                    "**Args:**\n\n"
                    "- locale (str): a Unicode BCP 47 locale identifier; its extension keywords apply.\n"
                    "- profile (str): the name of a percent profile of the catalog's format registry.\n"
                    "- input (str): the user's text.\n\n"
                    "**Returns:**\n\n"
                    "- str: JSON of the parse result: the ratio in canonical syntax, or the issues that refused it.\n\n"
                    "**Raises:**\n\n"
                    "- I18nCompileError: an unknown profile (I18N_FORMAT_PROFILE_UNKNOWN), a malformed locale (I18N_FORMAT_LOCALE) or a value the method refuses.\n"
                    "- TypeError (or OverflowError) for an argument of the wrong type or range."),
    fastcall_method("browser_parser_artifact_json", text_method<kBrowserArtifact, 1, artifact_core>,
                    "browser_parser_artifact_json($self, locale)\n--\n\n"
                    "Describe a locale's number data for the browser-side input parser.\n\n"
                    "**Args:**\n\n"
                    "- locale (str): a Unicode BCP 47 locale identifier; its extension keywords apply.\n\n"
                    "**Returns:**\n\n"
                    "- str: the parser artifact JSON.\n\n"
                    "**Raises:**\n\n"
                    "- I18nCompileError: a malformed locale (I18N_FORMAT_LOCALE).\n"
                    "- TypeError (or OverflowError) for an argument of the wrong type or range."),
};
// Registered under the same class name as kResolveMethods, so CompiledCatalog carries both groups
// of methods.
VELMO_REGISTER_CLASS_METHODS("CompiledCatalog", kValueMethods);

}  // namespace
}  // namespace velmo::py
