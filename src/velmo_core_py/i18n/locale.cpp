// i18n.canonicalize_locale(value) and i18n.locale_direction(value).
#include "velmo_core_py/pyapi/args.h"
#include "velmo_core_py/pyapi/convert.h"
#include "velmo_core_py/pyapi/errors.h"
#include "velmo_core_py/pyapi/methods.h"
#include "velmo_core_py/pyapi/registry.h"
#include "velmo_i18n/format/locale_id.h"

namespace velmo::py {
namespace {

// Both functions share this one-entry parameter list, so each takes a single argument named value,
// by position or by keyword.
const Param kParams[] = {{"value"}};
const Signature kCanonicalizeSignature{"canonicalize_locale()", kParams, 1, 1};
const Signature kDirectionSignature{"locale_direction()", kParams, 1, 1};

// Binds the one argument, reads it as a string view, asks the core to canonicalize it, and returns
// the canonical identifier as a new str.
PyObject* canonicalize_locale_entry(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard([&] {
    auto bound = bind<1>(kCanonicalizeSignature, args, nargsf, kwnames);
    // The conversion runs inside argument(), so a value that is not a str is reported under the
    // parameter name "value".
    std::string_view value = argument("value", [&] { return str_view(bound[0]); });
    auto result = i18n::canonicalize_locale(value);
    // The dereference on the next line depends on raise_value_error not returning when the result
    // holds an error.
    if (!result) raise_value_error(result.error());
    return from_str(*result);
  });
}

PyObject* locale_direction_entry(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard([&] {
    auto bound = bind<1>(kDirectionSignature, args, nargsf, kwnames);
    std::string_view value = argument("value", [&] { return str_view(bound[0]); });
    auto result = i18n::locale_direction(value);
    if (!result) raise_value_error(result.error());
    // Ltr and Rtl map to their lowercase names. Direction::None breaks out of the switch, so the
    // caller gets Python None instead of a string.
    switch (*result) {
      case i18n::Direction::Ltr: return from_str("ltr");
      case i18n::Direction::Rtl: return from_str("rtl");
      case i18n::Direction::None: break;
    }
    // Reached for Direction::None and for any enum value the switch does not name.
    return none();
  });
}

// The docstring's first line followed by "--" and a blank line is the CPython text-signature
// convention, so introspection shows canonicalize_locale(value).
PyMethodDef kCanonicalizeDef = fastcall_method(
    "canonicalize_locale", canonicalize_locale_entry,
    "canonicalize_locale(value)\n--\n\n"
    "Parse a strict Unicode BCP 47 locale identifier and apply CLDR aliases.");
VELMO_REGISTER_FUNCTION(kCanonicalizeDef);

PyMethodDef kDirectionDef = fastcall_method(
    "locale_direction", locale_direction_entry,
    "locale_direction(value)\n--\n\n"
    "Return the writing direction derived from a canonical locale's likely script.");
VELMO_REGISTER_FUNCTION(kDirectionDef);

}  // namespace
}  // namespace velmo::py
