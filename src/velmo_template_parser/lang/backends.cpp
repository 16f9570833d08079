// The five backends. Only Python works; the others refuse every operation
// with a fixed text, whatever their input.
#include <utility>

#include "velmo_template_parser/lang/language.h"

namespace velmo::lang {
namespace {

// Every operation is forwarded unchanged to the free python_* functions, so results through a
// handle match direct calls.
class PythonLanguage final : public TemplateLanguage {
 public:
  LangResult<ExpressionAnalysis> parse_expression(std::string_view text) const override {
    return python_parse_expression(text);
  }
  LangResult<LoopVariables> extract_loop_variables(std::string_view text) const override {
    return python_extract_loop_variables(text);
  }
  // python_generate_code returns a plain string, which becomes the success value here, so
  // generation through this backend has no failure path.
  LangResult<std::string> generate_code(std::vector<GeneratedValue> values) const override {
    return python_generate_code(std::move(values));
  }
};

// A backend that refuses each operation with the fixed texts of `Texts`.
template <class Texts>
class RefusingLanguage final : public TemplateLanguage {
 public:
  // The input is ignored. The same fixed text comes back for every expression, so callers cannot
  // tell one input from another by the result.
  LangResult<ExpressionAnalysis> parse_expression(std::string_view) const override {
    return unexpected(std::string(Texts::kParse));
  }
  LangResult<LoopVariables> extract_loop_variables(std::string_view) const override {
    return unexpected(std::string(Texts::kLoop));
  }
  // The vector is taken by value, so the caller's tree has already been moved in by the time the
  // refusal is built.
  LangResult<std::string> generate_code(std::vector<GeneratedValue> values) const override {
    // Clearing releases the moved-in tree here, before returning. This keeps the interface's
    // promise that the values are consumed even on refusal.
    values.clear();
    return unexpected(std::string(Texts::kGenerate));
  }
};

// Each texts struct must define all three names kParse, kLoop and kGenerate, because
// RefusingLanguage reads them by name. A missing one fails to compile rather than falling back to
// anything.
struct PhpTexts {
  static constexpr std::string_view kParse = "PHP expression parsing is not yet implemented";
  static constexpr std::string_view kLoop = "PHP foreach loop variable extraction is not yet implemented";
  static constexpr std::string_view kGenerate = "PHP code generation is not yet implemented";
};
struct JavaScriptTexts {
  static constexpr std::string_view kParse = "JavaScript/TypeScript expression parsing is not yet implemented";
  static constexpr std::string_view kLoop = "JavaScript for-loop variable extraction is not yet implemented";
  static constexpr std::string_view kGenerate = "JavaScript code generation is not yet implemented";
};
struct GoTexts {
  static constexpr std::string_view kParse =
      "Go expression parsing is not yet implemented. Expressions use Expr or CEL-Go syntax, not raw Go code.";
  static constexpr std::string_view kLoop =
      "Go for-loop variable extraction is not yet implemented. Expressions use Expr or CEL-Go syntax, not raw "
      "Go code.";
  static constexpr std::string_view kGenerate = "Go code generation is not yet implemented";
};
struct RustTexts {
  static constexpr std::string_view kParse =
      "Rust expression parsing is not yet implemented. Expressions use CEL-Rust, fasteval, or evalexpr syntax, "
      "not raw Rust code.";
  static constexpr std::string_view kLoop =
      "Rust for-loop variable extraction is not yet implemented. Expressions use CEL-Rust, fasteval, or "
      "evalexpr syntax, not raw Rust code.";
  static constexpr std::string_view kGenerate = "Rust code generation is not yet implemented";
};

}  // namespace

// Each call builds a new instance, so two calls never share a backend object. An index of 5 falls
// through to the Python case.
LanguageHandle language_provider_for(LanguageIndex index) {
  switch (index) {
    case kPython:
    case kLanguageNotGiven:
      return std::make_shared<PythonLanguage>();
    case kPhp:
      return std::make_shared<RefusingLanguage<PhpTexts>>();
    case kJavaScript:
      return std::make_shared<RefusingLanguage<JavaScriptTexts>>();
    case kGo:
      return std::make_shared<RefusingLanguage<GoTexts>>();
    case kRust:
      return std::make_shared<RefusingLanguage<RustTexts>>();
    // An index above 5 throws instead of returning a null handle, so callers never receive an
    // empty LanguageHandle from this function.
    default:
      throw InternalFault("language_provider_for: no backend for this language index");
  }
}

}  // namespace velmo::lang
