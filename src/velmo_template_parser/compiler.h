// The template compiler: a parsed Template becomes a list of runtime values
// (lang::GeneratedValue) that an expression-language backend renders as
// host-language source. The compiler itself knows no host language.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/expected.h"
#include "velmo_template_parser/ast.h"
#include "velmo_template_parser/lang/generated_value.h"

namespace velmo::template_parser {

using lang::GeneratedValue;

// `Value` is raised as ValueError, `Syntax` as SyntaxError by the binding.
enum class CompileErrorKind : std::uint8_t { Value, Syntax };

struct CompileError {
  CompileErrorKind kind = CompileErrorKind::Value;
  std::string message;  // without the "Compile error: " prefix

  bool operator==(const CompileError&) const = default;
};

using CompileValues = std::vector<GeneratedValue>;
using CompileResult = Expected<CompileValues, CompileError>;

// Compiles a whole template (consumed). The walk keeps its own stack, so a
// template of any nesting depth compiles without deep C++ recursion.
CompileResult compile_template_ast(Template tmpl);

// The ForeignNode call of one foreign source part.
GeneratedValue compile_foreign_node(const ForeignSourcePart& part);

// Joins every run of adjacent Str values (and of adjacent QuotedName values)
// into one value of the run's variant.
CompileValues merge_string_runs(CompileValues values);

// The NFKC forms of the tokens' contents, first occurrences only, in order.
std::vector<std::string> unique_normalized_names(std::span<const Token> tokens);

}  // namespace velmo::template_parser
