// template_parser.parse_template(input, lang=None, user_rules=None, *, options=None)
#include <optional>
#include <memory>

#include "platform/strings.h"
#include "velmo_core_py/pyapi/args.h"
#include "velmo_core_py/pyapi/convert.h"
#include "velmo_core_py/pyapi/errors.h"
#include "velmo_core_py/pyapi/methods.h"
#include "velmo_core_py/pyapi/registry.h"
#include "velmo_core_py/template_model.h"
#include "velmo_template_parser/parser.h"

namespace velmo::py {

namespace tp = velmo::template_parser;

namespace {

// Only input is required; lang, user_rules and options may be omitted, and each omitted slot binds
// to nullptr.
const Param kParams[] = {{"input"}, {"lang", false}, {"user_rules", false}, {"options", false}};
// Four parameters with three positional makes options keyword-only, so a fourth positional
// argument gets "parse_template() takes from 1 to 3 positional arguments but 4 were given".
const Signature kSignature{"parse_template()", kParams, 4, 3};

// PyObject_TypeCheck also accepts dict subclasses. A non-str key or a bad value raises inside the
// lambda, so argument() prefixes a TypeError with "argument 'user_rules': ".
std::shared_ptr<const tp::UserRules> convert_user_rules(PyObject* obj) {
  return argument("user_rules", [&] {
    if (!PyObject_TypeCheck(obj, &PyDict_Type)) raise_cannot_cast(obj, "dict");
    auto rules = std::make_shared<tp::UserRules>();
    rules->reserve(static_cast<std::size_t>(PyDict_Size(obj)));
    Py_ssize_t pos = 0;
    PyObject *key = nullptr, *value = nullptr;
    while (PyDict_Next(obj, &pos, &key, &value)) {
      // Owned references keep the key and value alive while they are converted, even if the
      // conversion runs Python code.
      Ref k = Ref::borrow(key), v = Ref::borrow(value);
      std::string name = to_string(k.get());
      (*rules)[std::move(name)] = model::tag_rules_from_py(v.get());
    }
    // The rules are built mutable and then handed on as a shared const pointer, so the parser
    // receives them read-only.
    return std::shared_ptr<const tp::UserRules>(std::move(rules));
  });
}

[[noreturn]] void raise_parse_error(const tp::ParseError& error) {
  // Errors for which is_value() holds become ValueError and all others SyntaxError, and both carry
  // the parser's diagnostic.
  model::raise_with_diagnostic(error.is_value() ? PyExc_ValueError : PyExc_SyntaxError,
                               tp::to_parse_diagnostic(error));
}

PyObject* parse_template_entry(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard([&] {
    // bind masks the vectorcall offset flag out of nargsf before counting positional arguments.
    auto bound = bind<4>(kSignature, args, nargsf, kwnames);
    // The view borrows the str's UTF-8 buffer, which stays valid while the caller's argument holds
    // the str.
    std::string_view input = argument("input", [&] { return str_view(bound[0]); });
    std::optional<std::string_view> lang_name;
    // present() is false for None as well as for an omitted argument, so lang=None leaves
    // lang_name empty just like leaving lang out.
    if (bound.present(1)) lang_name = argument("lang", [&] { return str_view(bound[1]); });
    std::shared_ptr<const tp::UserRules> rules;
    if (bound.present(2)) rules = convert_user_rules(bound[2]);
    std::optional<tp::ParseOptions> options;
    if (bound.present(3)) options = model::convert_arg<tp::ParseOptions>("options", bound[3]);
    // The name is resolved even when absent. Only the options path replaces the result with
    // kLanguageNotGiven when lang was not given.
    lang::LanguageIndex language = model::parse_language_name(lang_name);
    auto result = options ? tp::parse_template_with_options(input, lang_name ? language : lang::kLanguageNotGiven,
                                                            std::move(rules), *options)
                          : tp::parse_template_source(input, lang::language_provider_for(language), std::move(rules));
    // Any parse failure throws through guard; no partial Template is returned.
    if (!result) raise_parse_error(result.error());
    return model::template_to_py(std::move(result).value());
  });
}

PyMethodDef kParseTemplateDef = fastcall_method(
    "parse_template", parse_template_entry,
    "parse_template(input, lang=None, user_rules=None, *, options=None)\n--\n\n"
    "Parse a Velmo template string into a Template AST.\n\n"
    "**Args:**\n\n"
    "- input (str): The template string to parse.\n"
    "- lang (str, optional): Expression language. One of \"python\" (default),\n"
    "  \"js\", \"php\", \"go\", \"rust\".\n"
    "- user_rules (dict[str, TagRules], optional): Custom validation rules\n"
    "  keyed by tag name.\n\n"
    "**Returns:**\n\n"
    "- Template: The parsed AST.\n\n"
    "**Raises:**\n\n"
    "- SyntaxError: If the template has invalid syntax.\n"
    "- ValueError: If an unknown language is specified or a semantic error occurs.");
VELMO_REGISTER_FUNCTION(kParseTemplateDef);

}  // namespace
}  // namespace velmo::py
