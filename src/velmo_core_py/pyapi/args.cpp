/*
 * Binds Python call arguments into a slot array in Signature order, with TypeError texts worded
 * like the interpreter's. bind_fastcall and bind_tuple follow the same order: clear every slot,
 * copy positional values up to sig.positional, bind each keyword through bind_keyword, then run
 * the surplus check and last the missing check. Slots hold borrowed references, and nullptr marks
 * an omitted argument. Surplus positional values are never copied, so writes stay within sig.count
 * slots.
 */
#include "velmo_core_py/pyapi/args.h"

#include <string>
#include <string_view>
#include <vector>

#include "platform/strings.h"
#include "velmo_core_py/pyapi/errors.h"

namespace velmo::py {
namespace {

// Quotes and joins names in English list form: one name gives 'a', two give 'a' and 'b', three
// give 'a', 'b', and 'c'.
std::string join_names(const std::vector<const char*>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      if (names.size() == 2) out += " and ";
      else if (i + 1 == names.size()) out += ", and ";
      else out += ", ";
    }
    out += '\'';
    out += names[i];
    out += '\'';
  }
  return out;
}

// The surplus message. Keyword-only arguments that were given are counted
// the way the interpreter counts them; the first part keeps "arguments" for
// every parameter count.
[[noreturn]] void too_many_positional(const Signature& sig, std::size_t given, PyObject* const* out) {
  // Counting the required positionals picks the message form. For parse_template, 1 of 3 is
  // required, which gives "takes from 1 to 3".
  std::size_t required = 0;
  for (std::size_t i = 0; i < sig.positional; ++i) required += sig.params[i].required;
  std::size_t kwonly_given = 0;
  // Keywords are bound before this runs, so filled keyword-only slots show which keyword-only
  // arguments were given.
  for (std::size_t i = sig.positional; i < sig.count; ++i) kwonly_given += out[i] != nullptr;
  std::string given_text = std::to_string(given);
  if (kwonly_given > 0)
    given_text += format(" positional argument{} (and {} keyword-only argument{})", given != 1 ? "s" : "",
                         kwonly_given, kwonly_given != 1 ? "s" : "");
  // Example: 4 positionals plus options= gives "4 positional arguments (and 1 keyword-only
  // argument) were given".
  const char* verb = given == 1 && kwonly_given == 0 ? "was" : "were";
  if (required == sig.positional)
    raise_type_error(format("{} takes {} positional arguments but {} {} given", sig.display, sig.positional, given_text,
                            verb));
  raise_type_error(format("{} takes from {} to {} positional arguments but {} {} given", sig.display, required,
                          sig.positional, given_text, verb));
}

std::string_view keyword_text(PyObject* key) {
  if (!PyUnicode_Check(key)) return {};
  Py_ssize_t n = 0;
  // The UTF-8 text is cached in the str. A string with lone surrogates fails here and leaves the
  // encoding error pending.
  const char* s = PyUnicode_AsUTF8AndSize(key, &n);
  if (!s) throw ErrorAlreadySet{};
  return {s, static_cast<std::size_t>(n)};
}

void bind_keyword(const Signature& sig, PyObject* key, PyObject* value, PyObject** out) {
  if (!PyUnicode_Check(key)) raise_type_error(format("{} keywords must be strings", sig.display));
  std::string_view name = keyword_text(key);
  for (std::size_t i = 0; i < sig.count; ++i) {
    // Compares text, not pointers. The first matching parameter wins.
    if (name == sig.params[i].name) {
      // Catches a keyword that repeats a positional value, such as parse_template("x", input="y"),
      // or the same keyword twice in a dict.
      if (out[i])
        raise_type_error(format("{} got multiple values for argument '{}'", sig.display, name));
      out[i] = value;
      return;
    }
  }
  raise_type_error(format("{} got an unexpected keyword argument '{}'", sig.display, name));
}

void check_missing(const Signature& sig, PyObject** out) {
  std::vector<const char*> missing;
  // Missing positionals are reported first. Keyword-only gaps are checked only when no positional
  // is missing, because the raise leaves the function.
  for (std::size_t i = 0; i < sig.positional; ++i)
    if (sig.params[i].required && !out[i]) missing.push_back(sig.params[i].name);
  if (!missing.empty())
    raise_type_error(format("{} missing {} required positional {}: {}", sig.display, missing.size(),
                            missing.size() == 1 ? "argument" : "arguments", join_names(missing)));
  // missing is still empty here, since a non-empty list would already have raised.
  for (std::size_t i = sig.positional; i < sig.count; ++i)
    if (sig.params[i].required && !out[i]) missing.push_back(sig.params[i].name);
  if (!missing.empty())
    raise_type_error(format("{} missing {} required keyword-only {}: {}", sig.display, missing.size(),
                            missing.size() == 1 ? "argument" : "arguments", join_names(missing)));
}

}  // namespace

// Keyword errors come before the surplus check, and the surplus check before
// the missing one, as in the interpreter's own argument binding.
void bind_fastcall(const Signature& sig, PyObject* const* args, Py_ssize_t nargs_s, PyObject* kwnames, PyObject** out) {
  auto nargs = static_cast<std::size_t>(nargs_s);
  for (std::size_t i = 0; i < sig.count; ++i) out[i] = nullptr;
  // Values beyond the positional count are left out of out and reported later by
  // too_many_positional.
  std::size_t bound = nargs < sig.positional ? nargs : sig.positional;
  for (std::size_t i = 0; i < bound; ++i) out[i] = args[i];
  if (kwnames) {
    Py_ssize_t nk = PyTuple_Size(kwnames);
    for (Py_ssize_t k = 0; k < nk; ++k)
      bind_keyword(sig, PyTuple_GetItem(kwnames, k), args[nargs_s + k], out);
  }
  if (nargs > sig.positional) too_many_positional(sig, nargs, out);
  check_missing(sig, out);
}

void bind_tuple(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out) {
  for (std::size_t i = 0; i < sig.count; ++i) out[i] = nullptr;
  // A null args tuple counts as no positional arguments.
  auto nargs = static_cast<std::size_t>(args ? PyTuple_Size(args) : 0);
  std::size_t bound = nargs < sig.positional ? nargs : sig.positional;
  for (std::size_t i = 0; i < bound; ++i) out[i] = PyTuple_GetItem(args, static_cast<Py_ssize_t>(i));
  if (kwargs) {
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(kwargs, &pos, &key, &value)) bind_keyword(sig, key, value, out);
  }
  if (nargs > sig.positional) too_many_positional(sig, nargs, out);
  check_missing(sig, out);
}

}  // namespace velmo::py
