// template_formatter.format_template(source, *, options=None) and the making
// of TemplateFormatError.
#include "velmo_core_py/template_formatter.h"

#include <optional>

#include "velmo_core_py/pyapi/args.h"
#include "velmo_core_py/pyapi/convert.h"
#include "velmo_core_py/pyapi/errors.h"
#include "velmo_core_py/pyapi/methods.h"
#include "velmo_core_py/pyapi/registry.h"
#include "velmo_core_py/template_model.h"
#include "velmo_template_formatter/format_pass.h"

namespace velmo::py {

namespace tf = velmo::template_formatter;
namespace tp = velmo::template_parser;

namespace {

// Calls TemplateFormatError with the message as its only argument, then attaches code, message,
// range and diagnostic as attributes.
Ref make_template_format_error(std::string_view code, std::string_view message, std::optional<tf::ByteRange> range,
                               std::unique_ptr<tp::ParseDiagnostic> diagnostic) {
  // The type is created on first use; its failure throws InternalFault before anything is built.
  PyObject* type = get_exception_type(template_format_error_exception());
  Ref text = from_str(message);
  // If construction fails, its pending exception propagates as ErrorAlreadySet; no attributes are
  // attempted.
  Ref exc = Ref::check(PyObject_CallFunctionObjArgs(type, text.get(), nullptr));
  // A failure while setting the attributes replaces the exception itself.
  auto set = [&](const char* name, Ref value) {
    // Every failed set throws, so the first failure skips the remaining attributes.
    if (PyObject_SetAttrString(exc.get(), name, value.get()) < 0) throw ErrorAlreadySet{};
  };
  try {
    set("code", from_str(code));
    set("message", from_str(message));
    // A range {3, 7} becomes the tuple (3, 7); an absent range becomes None.
    if (range) {
      set("range", make_tuple({from_u64(range->start).get(), from_u64(range->end).get()}));
    } else {
      set("range", none());
    }
    set("diagnostic", diagnostic ? model::parse_diagnostic_to_py(std::move(*diagnostic)) : none());
  } catch (const ErrorAlreadySet&) {
    // The pending error is taken out and normalized so its value is an instance; that instance
    // replaces exc as the exception to raise.
    SavedError saved = SavedError::fetch();
    saved.normalize();
    if (!saved.value()) throw InternalFault("attempted to fetch exception but none was set");
    // Borrow takes a new reference because saved still owns its own and drops it on destruction.
    return Ref::borrow(saved.value());
  }
  return exc;
}

// The second Param's false marks options as not required; the docstring lists it as keyword-only
// with default None.
const Param kFormatParams[] = {{"source"}, {"options", false}};
const Signature kFormatSignature{"format_template()", kFormatParams, 2, 1};

PyObject* format_template_entry(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard([&] {
    auto bound = bind<2>(kFormatSignature, args, nargsf, kwnames);
    std::string_view source = argument("source", [&] { return str_view(bound[0]); });
    tp::ParseOptions options;
    // Omitted or None keeps default ParseOptions; a bad value raises with the "argument 'options'"
    // prefix.
    if (bound.present(1) && bound[1] != Py_None) options = model::convert_arg<tp::ParseOptions>("options", bound[1]);
    auto result = tf::format_source(source, options);
    if (!result) {
      // Whether this is TemplateFormatError or the exception from a failed attribute set,
      // raise_object sets it and throws.
      Ref exc = format_error_to_python(std::move(result).error());
      raise_object(exc.get());
    }
    return from_str(*result);
  });
}

PyMethodDef kFormatTemplateDef = fastcall_method(
    "format_template", format_template_entry,
    "format_template(source, *, options=None)\n--\n\n"
    "Format authored Velmo template text without app discovery or global state.\n\n"
    "Raises `TemplateFormatError` with a stable `code`, optional UTF-8 byte\n"
    "`range`, and optional parser `diagnostic` when the formatter refuses the\n"
    "input.");
VELMO_REGISTER_FUNCTION(kFormatTemplateDef);

}  // namespace

// Moving into a local consumes the caller's error; its diagnostic is moved on to become a
// ParseDiagnostic object.
Ref format_error_to_python(tf::FormatError&& error) {
  tf::FormatError owned = std::move(error);
  return make_template_format_error(tf::format_error_code(owned.kind), owned.message, owned.range,
                                    std::move(owned.diagnostic));
}

// Provider refusals carry no range or diagnostic, so both attributes become None.
Ref provider_invalid_error_to_python(std::string_view message) {
  return make_template_format_error(tf::format_error_code(tf::FormatErrorKind::ProviderInvalid), message,
                                    std::nullopt, nullptr);
}

}  // namespace velmo::py
