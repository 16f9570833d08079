// The template parser with every expression language, then the compiler and
// the language's code generator on the parsed tree. A copied tree equals its
// original.
#include "fuzz.h"
#include "velmo_template_parser/compiler.h"
#include "velmo_template_parser/parser.h"

using namespace velmo::template_parser;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = velmo::fuzz::as_text(data, size);
  auto index = static_cast<velmo::lang::LanguageIndex>(velmo::fuzz::take_choice(text, 6));
  if (!velmo::fuzz::is_utf8(text)) return -1;
  auto language = velmo::lang::language_provider_for(index);
  auto parsed = parse_template_source(text, language, nullptr);
  if (!parsed) {
    (void)to_parse_diagnostic(parsed.error());
    return 0;
  }
  Template copy = *parsed;
  FUZZ_CHECK(copy == *parsed, "a copied template differs from its original");
  auto compiled = compile_template_ast(std::move(copy));
  if (!compiled) return 0;
  (void)language->generate_code(std::move(compiled).value());
  return 0;
}
