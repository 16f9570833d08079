// template_parser.compile_template(template, lang=None)
#include <memory>
#include <optional>
#include <string_view>

#include "platform/strings.h"
#include "velmo_core_py/pyapi/args.h"
#include "velmo_core_py/pyapi/convert.h"
#include "velmo_core_py/pyapi/errors.h"
#include "velmo_core_py/pyapi/methods.h"
#include "velmo_core_py/pyapi/registry.h"
#include "velmo_core_py/template_model.h"
#include "velmo_template_parser/compiler.h"
#include "velmo_template_parser/lang/language.h"

namespace velmo::py {

namespace tp = velmo::template_parser;

namespace {

const Param kParams[] = {{"template"}, {"lang", false}};
const Signature kSignature{"compile_template()", kParams, 2, 2};

[[noreturn]] void raise_compile_error(const tp::CompileError& error) {
  std::string message = format("Compile error: {}", error.message);
  raise(error.kind == tp::CompileErrorKind::Syntax ? PyExc_SyntaxError : PyExc_ValueError, message);
}

PyObject* compile_template_entry(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard([&] {
    auto bound = bind<2>(kSignature, args, nargsf, kwnames);
    // The record is copied out (iteratively, at any depth); the Python
    // object is never changed by compiling. The copy is placed in an arena
    // of its own, as a parse result is: its records and texts cost a bump
    // each, and are released at once.
    auto arena = std::make_unique<tp::RecordArena>();
    tp::Template copy = [&] {
      tp::RecordArena::Scope scope(arena.get());
      // The copy lives for this call only, and the object it is made from
      // (an argument) at least as long: its comment and variable lists are
      // shared with it rather than copied.
      tp::SharedListBorrowScope borrow;
      return model::convert_arg<tp::Template>("template", bound[0]);
    }();
    copy.arena = std::move(arena);
    std::optional<std::string_view> lang_name;
    if (bound.present(1)) lang_name = argument("lang", [&] { return str_view(bound[1]); });
    lang::LanguageIndex language = model::parse_language_name(lang_name);
    lang::LanguageHandle backend = lang::language_provider_for(language);
    auto values = tp::compile_template_ast(std::move(copy));
    if (!values) raise_compile_error(values.error());
    auto code = backend->generate_code(std::move(values).value());
    if (!code) raise_value_error(format("Compile error: {}", code.error()));
    return from_str(*code);
  });
}

PyMethodDef kCompileTemplateDef = fastcall_method(
    "compile_template", compile_template_entry,
    "compile_template(template, lang=None)\n--\n\n"
    "Compile a parsed Template AST into host-language source code.\n\n"
    "For Python (the default), the output is a `generate_template()` function\n"
    "that returns a list of runtime node objects.\n\n"
    "**Args:**\n\n"
    "- template (Template): The parsed AST from `parse_template`.\n"
    "- lang (str, optional): Target language. One of \"python\" (default),\n"
    "  \"js\", \"php\", \"go\", \"rust\".\n\n"
    "**Returns:**\n\n"
    "- str: The generated source code.\n\n"
    "**Raises:**\n\n"
    "- ValueError: If compilation fails or an unknown language is specified.");
VELMO_REGISTER_FUNCTION(kCompileTemplateDef);

}  // namespace
}  // namespace velmo::py
