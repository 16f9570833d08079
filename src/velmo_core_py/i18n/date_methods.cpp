// CompiledCatalog's date and time methods: arguments bound and converted in
// declaration order, then the cores over the catalog's format registry; a
// refusal is raised as I18nCompileError, typed input is answered in JSON.
#include "velmo_core_py/i18n/value_frame.h"
#include "velmo_core_py/pyapi/args.h"
#include "velmo_core_py/pyapi/errors.h"
#include "velmo_core_py/pyapi/methods.h"
#include "velmo_core_py/pyapi/registry.h"
#include "velmo_i18n/format/datetime/date_format.h"
#include "velmo_i18n/format/datetime/date_input.h"

namespace velmo::py {
namespace {

// Every method here reads the spec of the format registry that format_registry_of gives for
// `self`. The format methods pass its date, time or datetime member; the parsers pass the whole
// spec.
const i18n::FormatRegistrySpec& registry_of(PyObject* self) { return format_registry_of(self).spec; }

// The single exit for every method in this file, so formatted text and parse JSON both reach
// Python through value_method_result.
Ref finish(i18n::FormatResult<std::string> result) { return value_method_result(std::move(result)); }

// The Param order is the positional order and matches the docstring signature; all five are
// required.
const Param kFormatDateParams[] = {{"locale"}, {"profile"}, {"year"}, {"month"}, {"day"}};
const Signature kFormatDate{"CompiledCatalog.format_date()", kFormatDateParams, 5, 5};

// Arguments are converted in declaration order, so a bad `locale` is reported before any later
// argument is looked at. Year is int32, while month and day are uint8. A month of 300 does not fit
// 8 bits and is refused by the converter; a month of 13 fits, so whether it is accepted is left to
// format_date_value.
PyObject* format_date(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard([&] {
    auto b = bind<5>(kFormatDate, args, nargsf, kwnames);
    auto locale = str_argument("locale", b[0]);
    auto profile = str_argument("profile", b[1]);
    auto year = int32_argument("year", b[2]);
    auto month = uint8_argument("month", b[3]);
    auto day = uint8_argument("day", b[4]);
    return finish(i18n::format_date_value(registry_of(self).date, locale, profile, year, month, day));
  });
}

// Six required parameters: two strings, then the four time fields.
const Param kFormatTimeParams[] = {{"locale"}, {"profile"}, {"hour"}, {"minute"}, {"second"}, {"nanosecond"}};
const Signature kFormatTime{"CompiledCatalog.format_time()", kFormatTimeParams, 6, 6};

// Hour, minute and second are converted as uint8 and nanosecond as uint32. A full 999999999
// nanoseconds fits, but a negative value is refused by the converter before the core runs.
PyObject* format_time(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard([&] {
    auto b = bind<6>(kFormatTime, args, nargsf, kwnames);
    auto locale = str_argument("locale", b[0]);
    auto profile = str_argument("profile", b[1]);
    auto hour = uint8_argument("hour", b[2]);
    auto minute = uint8_argument("minute", b[3]);
    auto second = uint8_argument("second", b[4]);
    auto nanosecond = uint32_argument("nanosecond", b[5]);
    return finish(i18n::format_time_value(registry_of(self).time, locale, profile, hour, minute, second, nanosecond));
  });
}

// Twelve required parameters in one fixed order; format_datetime passes them to the core in this
// same order.
const Param kFormatDateTimeParams[] = {{"locale"}, {"profile"}, {"year"},       {"month"},
                                       {"day"},    {"hour"},    {"minute"},     {"second"},
                                       {"nanosecond"}, {"time_zone"}, {"offset_seconds"}, {"epoch_seconds"}};
const Signature kFormatDateTime{"CompiledCatalog.format_datetime()", kFormatDateTimeParams, 12, 12};

// offset_seconds is int32 and signed, so a zone west of UTC passes a negative value, such as
// -18000 for five hours. epoch_seconds is int64, so instants well outside the 32-bit range are
// accepted. The local fields, zone, offset and epoch are all passed together, and the core is
// given every one of them.
PyObject* format_datetime(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard([&] {
    auto b = bind<12>(kFormatDateTime, args, nargsf, kwnames);
    auto locale = str_argument("locale", b[0]);
    auto profile = str_argument("profile", b[1]);
    auto year = int32_argument("year", b[2]);
    auto month = uint8_argument("month", b[3]);
    auto day = uint8_argument("day", b[4]);
    auto hour = uint8_argument("hour", b[5]);
    auto minute = uint8_argument("minute", b[6]);
    auto second = uint8_argument("second", b[7]);
    auto nanosecond = uint32_argument("nanosecond", b[8]);
    auto zone = str_argument("time_zone", b[9]);
    auto offset = int32_argument("offset_seconds", b[10]);
    auto epoch = int64_argument("epoch_seconds", b[11]);
    return finish(i18n::format_datetime_value(registry_of(self).datetime, locale, profile, year, month, day, hour,
                                              minute, second, nanosecond, zone, offset, epoch));
  });
}

// The three text parsers take the same three parameters, so they share one Param list.
const Param kParseParams[] = {{"locale"}, {"profile"}, {"input"}};
// Each parser has its own Signature so that binding errors name the method that was called.
const Signature kParseDate{"CompiledCatalog.parse_date_json()", kParseParams, 3, 3};
const Signature kParseTime{"CompiledCatalog.parse_time_json()", kParseParams, 3, 3};
const Signature kParseDateTime{"CompiledCatalog.parse_datetime_json()", kParseParams, 3, 3};

using TextParser = i18n::FormatResult<std::string> (*)(const i18n::FormatRegistrySpec&, std::string_view,
                                                         std::string_view, std::string_view);

// The shared body of the three text parsers. It binds locale, profile and input, hands the whole
// registry spec and the raw input to the chosen parser, and returns its JSON through finish.
PyObject* parse_text(const Signature& sig, TextParser parser, PyObject* self, PyObject* const* args,
                     Py_ssize_t nargsf, PyObject* kwnames) {
  return guard([&] {
    auto b = bind<3>(sig, args, nargsf, kwnames);
    auto locale = str_argument("locale", b[0]);
    auto profile = str_argument("profile", b[1]);
    auto input = str_argument("input", b[2]);
    return finish(parser(registry_of(self), locale, profile, input));
  });
}

// These thin wrappers differ only in Signature and parser; each parser must match TextParser
// exactly to be passed here.
PyObject* parse_date_json(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return parse_text(kParseDate, i18n::parse_date_json, self, args, nargsf, kwnames);
}
PyObject* parse_time_json(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return parse_text(kParseTime, i18n::parse_time_json, self, args, nargsf, kwnames);
}
PyObject* parse_datetime_json(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return parse_text(kParseDateTime, i18n::parse_datetime_json, self, args, nargsf, kwnames);
}

// The segment fields are bound as strings, not ints, so a user's text such as "07" reaches the
// core exactly as typed.
const Param kDateSegmentParams[] = {{"locale"}, {"profile"}, {"year"}, {"month"}, {"day"}};
const Signature kDateSegments{"CompiledCatalog.parse_date_segments_json()", kDateSegmentParams, 5, 5};

// All five arguments are converted with str_argument, and the field texts go to
// parse_date_segments_json in year, month, day order.
PyObject* parse_date_segments_json(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard([&] {
    auto b = bind<5>(kDateSegments, args, nargsf, kwnames);
    auto locale = str_argument("locale", b[0]);
    auto profile = str_argument("profile", b[1]);
    auto year = str_argument("year", b[2]);
    auto month = str_argument("month", b[3]);
    auto day = str_argument("day", b[4]);
    return finish(i18n::parse_date_segments_json(registry_of(self), locale, profile, year, month, day));
  });
}

// second and day_period are the last two slots and, unlike the other fields, may be None.
const Param kTimeSegmentParams[] = {{"locale"}, {"profile"}, {"hour"}, {"minute"}, {"second"}, {"day_period"}};
const Signature kTimeSegments{"CompiledCatalog.parse_time_segments_json()", kTimeSegmentParams, 6, 6};

PyObject* parse_time_segments_json(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard([&] {
    auto b = bind<6>(kTimeSegments, args, nargsf, kwnames);
    auto locale = str_argument("locale", b[0]);
    auto profile = str_argument("profile", b[1]);
    auto hour = str_argument("hour", b[2]);
    auto minute = str_argument("minute", b[3]);
    // optional_str_argument also accepts None, which the core receives as an absent field; hour
    // and minute stay mandatory strings.
    auto second = optional_str_argument("second", b[4]);
    auto day_period = optional_str_argument("day_period", b[5]);
    return finish(
        i18n::parse_time_segments_json(registry_of(self), locale, profile, hour, minute, second, day_period));
  });
}

// Nine parameters: the date fields, then the same time fields as parse_time_segments_json, with no
// zone or offset.
const Param kDateTimeSegmentParams[] = {{"locale"}, {"profile"}, {"year"},   {"month"},     {"day"},
                                        {"hour"},   {"minute"},  {"second"}, {"day_period"}};
const Signature kDateTimeSegments{"CompiledCatalog.parse_datetime_segments_json()", kDateTimeSegmentParams, 9, 9};

// The same binding as the date and time segment parsers combined: seven required string fields
// with second and day_period optional, passed to the core in declaration order.
PyObject* parse_datetime_segments_json(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                       PyObject* kwnames) {
  return guard([&] {
    auto b = bind<9>(kDateTimeSegments, args, nargsf, kwnames);
    auto locale = str_argument("locale", b[0]);
    auto profile = str_argument("profile", b[1]);
    auto year = str_argument("year", b[2]);
    auto month = str_argument("month", b[3]);
    auto day = str_argument("day", b[4]);
    auto hour = str_argument("hour", b[5]);
    auto minute = str_argument("minute", b[6]);
    auto second = optional_str_argument("second", b[7]);
    auto day_period = optional_str_argument("day_period", b[8]);
    return finish(i18n::parse_datetime_segments_json(registry_of(self), locale, profile, year, month, day, hour,
                                                     minute, second, day_period));
  });
}

PyMethodDef kDateMethods[] = {
    fastcall_method("format_date", format_date, "format_date($self, locale, profile, year, month, day)\n--\n\n"
        "Format a calendar date with a date profile.\n\n"
        "**Args:**\n\n"
        "- locale (str): a Unicode BCP 47 locale identifier; its extension keywords apply.\n"
        "- profile (str): the name of a date profile of the catalog's format registry.\n"
        "- year, month, day (int): the ISO calendar date.\n\n"
        "**Returns:**\n\n"
        "- str: the formatted date.\n\n"
        "**Raises:**\n\n"
        "- I18nCompileError: an unknown profile (I18N_FORMAT_PROFILE_UNKNOWN), a malformed locale (I18N_FORMAT_LOCALE) or a value the method refuses.\n"
        "- TypeError (or OverflowError) for an argument of the wrong type or range."),
    fastcall_method("format_time", format_time,
                    "format_time($self, locale, profile, hour, minute, second, nanosecond)\n--\n\n"
                    "Format a time of day with a time profile.\n\n"
                    "**Args:**\n\n"
                    "- locale (str): a Unicode BCP 47 locale identifier; its extension keywords apply.\n"
                    "- profile (str): the name of a time profile of the catalog's format registry.\n"
                    "- hour, minute, second, nanosecond (int): the time.\n\n"
                    "**Returns:**\n\n"
                    "- str: the formatted time.\n\n"
                    "**Raises:**\n\n"
                    "- I18nCompileError: an unknown profile (I18N_FORMAT_PROFILE_UNKNOWN), a malformed locale (I18N_FORMAT_LOCALE) or a value the method refuses.\n"
                    "- TypeError (or OverflowError) for an argument of the wrong type or range."),
    fastcall_method("format_datetime", format_datetime,
                    "format_datetime($self, locale, profile, year, month, day, hour, minute, second, nanosecond, "
                    "time_zone, offset_seconds, epoch_seconds)\n--\n\n"
                    "Format a date and time with a datetime profile.\n\n"
                    "**Args:**\n\n"
                    "- locale (str): a Unicode BCP 47 locale identifier; its extension keywords apply.\n"
                    "- profile (str): the name of a datetime profile of the catalog's format registry.\n"
                    "- year, month, day, hour, minute, second, nanosecond (int): the local date and time.\n"
                    "- time_zone (str), offset_seconds (int): the zone and its offset from UTC at that instant.\n"
                    "- epoch_seconds (int): the instant, in seconds since 1970-01-01 UTC, whose zone names are used.\n\n"
                    "**Returns:**\n\n"
                    "- str: the formatted date and time.\n\n"
                    "**Raises:**\n\n"
                    "- I18nCompileError: an unknown profile (I18N_FORMAT_PROFILE_UNKNOWN), a malformed locale (I18N_FORMAT_LOCALE) or a value the method refuses.\n"
                    "- TypeError (or OverflowError) for an argument of the wrong type or range."),
    fastcall_method("parse_date_json", parse_date_json, "parse_date_json($self, locale, profile, input)\n--\n\n"
        "Parse a date a user typed, with a date profile.\n\n"
        "**Args:**\n\n"
        "- locale (str): a Unicode BCP 47 locale identifier; its extension keywords apply.\n"
        "- profile (str): the name of a date profile of the catalog's format registry.\n"
        "- input (str): the user's text.\n\n"
        "**Returns:**\n\n"
        "- str: JSON of the parse result: the date, or the issues that refused it.\n\n"
        "**Raises:**\n\n"
        "- I18nCompileError: an unknown profile (I18N_FORMAT_PROFILE_UNKNOWN), a malformed locale (I18N_FORMAT_LOCALE) or a value the method refuses.\n"
        "- TypeError (or OverflowError) for an argument of the wrong type or range."),
    fastcall_method("parse_time_json", parse_time_json, "parse_time_json($self, locale, profile, input)\n--\n\n"
        "Parse a time a user typed, with a time profile.\n\n"
        "**Args:**\n\n"
        "- locale (str): a Unicode BCP 47 locale identifier; its extension keywords apply.\n"
        "- profile (str): the name of a time profile of the catalog's format registry.\n"
        "- input (str): the user's text.\n\n"
        "**Returns:**\n\n"
        "- str: JSON of the parse result: the time, or the issues that refused it.\n\n"
        "**Raises:**\n\n"
        "- I18nCompileError: an unknown profile (I18N_FORMAT_PROFILE_UNKNOWN), a malformed locale (I18N_FORMAT_LOCALE) or a value the method refuses.\n"
        "- TypeError (or OverflowError) for an argument of the wrong type or range."),
    fastcall_method("parse_datetime_json", parse_datetime_json,
                    "parse_datetime_json($self, locale, profile, input)\n--\n\n"
                    "Parse a date and time a user typed, with a datetime profile.\n\n"
                    "**Args:**\n\n"
                    "- locale (str): a Unicode BCP 47 locale identifier; its extension keywords apply.\n"
                    "- profile (str): the name of a datetime profile of the catalog's format registry.\n"
                    "- input (str): the user's text.\n\n"
                    "**Returns:**\n\n"
                    "- str: JSON of the parse result: the date and time, or the issues that refused them.\n\n"
                    "**Raises:**\n\n"
                    "- I18nCompileError: an unknown profile (I18N_FORMAT_PROFILE_UNKNOWN), a malformed locale (I18N_FORMAT_LOCALE) or a value the method refuses.\n"
                    "- TypeError (or OverflowError) for an argument of the wrong type or range."),
    fastcall_method("parse_date_segments_json", parse_date_segments_json,
                    "parse_date_segments_json($self, locale, profile, year, month, day)\n--\n\n"
                    "Parse a date typed in separate fields, with a date profile.\n\n"
                    "**Args:**\n\n"
                    "- locale (str): a Unicode BCP 47 locale identifier; its extension keywords apply.\n"
                    "- profile (str): the name of a date profile of the catalog's format registry.\n"
                    "- year, month, day (str): the user's text of each field.\n\n"
                    "**Returns:**\n\n"
                    "- str: JSON of the parse result: the date, or the issues that refused it.\n\n"
                    "**Raises:**\n\n"
                    "- I18nCompileError: an unknown profile (I18N_FORMAT_PROFILE_UNKNOWN), a malformed locale (I18N_FORMAT_LOCALE) or a value the method refuses.\n"
                    "- TypeError (or OverflowError) for an argument of the wrong type or range."),
    fastcall_method("parse_time_segments_json", parse_time_segments_json,
                    "parse_time_segments_json($self, locale, profile, hour, minute, second, day_period)\n--\n\n"
                    "Parse a time typed in separate fields, with a time profile.\n\n"
                    "**Args:**\n\n"
                    "- locale (str): a Unicode BCP 47 locale identifier; its extension keywords apply.\n"
                    "- profile (str): the name of a time profile of the catalog's format registry.\n"
                    "- hour, minute (str): the user's text of each field.\n"
                    "- second, day_period (str or None): the optional fields.\n\n"
                    "**Returns:**\n\n"
                    "- str: JSON of the parse result: the time, or the issues that refused it.\n\n"
                    "**Raises:**\n\n"
                    "- I18nCompileError: an unknown profile (I18N_FORMAT_PROFILE_UNKNOWN), a malformed locale (I18N_FORMAT_LOCALE) or a value the method refuses.\n"
                    "- TypeError (or OverflowError) for an argument of the wrong type or range."),
    fastcall_method("parse_datetime_segments_json", parse_datetime_segments_json,
                    "parse_datetime_segments_json($self, locale, profile, year, month, day, hour, minute, second, "
                    "day_period)\n--\n\n"
                    "Parse a date and time typed in separate fields, with a datetime profile.\n\n"
                    "**Args:**\n\n"
                    "- locale (str): a Unicode BCP 47 locale identifier; its extension keywords apply.\n"
                    "- profile (str): the name of a datetime profile of the catalog's format registry.\n"
                    "- year, month, day, hour, minute (str): the user's text of each field.\n"
                    "- second, day_period (str or None): the optional fields.\n\n"
                    "**Returns:**\n\n"
                    "- str: JSON of the parse result: the date and time, or the issues that refused them.\n\n"
                    "**Raises:**\n\n"
                    "- I18nCompileError: an unknown profile (I18N_FORMAT_PROFILE_UNKNOWN), a malformed locale (I18N_FORMAT_LOCALE) or a value the method refuses.\n"
                    "- TypeError (or OverflowError) for an argument of the wrong type or range."),
};
// Registered under the same class name as browser_artifact_json's table, so these methods join one
// CompiledCatalog class.
VELMO_REGISTER_CLASS_METHODS("CompiledCatalog", kDateMethods);

}  // namespace
}  // namespace velmo::py
