// The expression-language interface of templates: one backend per host
// language, chosen by index. The parser and the compiler see host-language
// syntax only through these three operations.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"
#include "python_safe_eval/records.h"
#include "velmo_template_parser/lang/generated_value.h"

namespace velmo::lang {

using safe_eval::ExpressionComment;
using safe_eval::ExpressionVariable;

// 0 Python, 1 PHP, 2 JavaScript, 3 Go, 4 Rust; 5 marks "not given" and
// selects Python.
using LanguageIndex = std::uint8_t;
inline constexpr LanguageIndex kPython = 0;
inline constexpr LanguageIndex kPhp = 1;
inline constexpr LanguageIndex kJavaScript = 2;
inline constexpr LanguageIndex kGo = 3;
inline constexpr LanguageIndex kRust = 4;
inline constexpr LanguageIndex kLanguageNotGiven = 5;

// What an expression reads, assigns with `:=`, and its `#` comments; positions
// relative to the text passed in.
struct ExpressionAnalysis {
  std::vector<ExpressionVariable> used_variables;
  std::vector<ExpressionVariable> assigned_variables;
  std::vector<ExpressionComment> comments;
};

// The names a loop clause binds, then the names its iterables and conditions read.
struct LoopVariables {
  std::vector<ExpressionVariable> loop_variables;
  std::vector<ExpressionVariable> used_variables;
};

// Failures are one message text, framed by the caller.
template <class T>
using LangResult = Expected<T, std::string>;

class TemplateLanguage {
 public:
  virtual ~TemplateLanguage() = default;
  virtual LangResult<ExpressionAnalysis> parse_expression(std::string_view text) const = 0;
  virtual LangResult<LoopVariables> extract_loop_variables(std::string_view text) const = 0;
  // Consumes the values whether it succeeds or refuses.
  virtual LangResult<std::string> generate_code(std::vector<GeneratedValue> values) const = 0;
};

using LanguageHandle = std::shared_ptr<const TemplateLanguage>;

// A new handle on the backend of `index` (0 to 4; 5 counts as Python).
LanguageHandle language_provider_for(LanguageIndex index);

// The Python backend's operations, also callable directly.
LangResult<ExpressionAnalysis> python_parse_expression(std::string_view text);
LangResult<LoopVariables> python_extract_loop_variables(std::string_view clause);
std::string python_generate_code(std::vector<GeneratedValue> values);

}  // namespace velmo::lang
