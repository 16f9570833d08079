// The template parser with foreign-span claims and projected windows built
// from the input's leading bytes: claims anywhere, of any length, with any
// flags. Claim checks refuse what they must; nothing else may break.
#include <vector>

#include "fuzz.h"
#include "velmo_template_parser/compiler.h"
#include "velmo_template_parser/parser.h"

using namespace velmo::template_parser;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Header: claim count and window flag, then 4 bytes a claim, then the text.
  if (size < 1) return 0;
  unsigned head = data[0];
  std::size_t claims = head % 5, header = 1 + 4 * claims + 2;
  if (size < header) return 0;
  std::string_view root = velmo::fuzz::as_text(data + header, size - header);
  if (!velmo::fuzz::is_utf8(root)) return -1;
  ParseOptions options;
  std::string_view source = root;
  if (head & 0x80) {
    // A projected parse of a window of the root text.
    std::size_t from = data[1 + 4 * claims] % (root.size() + 1);
    std::size_t len = data[2 + 4 * claims] % (root.size() - from + 1);
    options.root_source = std::string(root);
    options.source_offset = from;
    source = root.substr(from, len);
  }
  static const char* kProviders[] = {"p", "q", "", "python"};
  for (std::size_t i = 0; i < claims; ++i) {
    const std::uint8_t* c = data + 1 + 4 * i;
    ForeignSpan span;
    span.start_byte = c[0] % (root.size() + 2);
    span.end_byte = span.start_byte + c[1] % 16;
    span.provider = kProviders[c[2] % 4];
    span.ordinal = c[3] >> 2;
    span.may_control_body = c[3] & 1;
    options.foreign_spans.push_back(std::move(span));
  }
  auto index = static_cast<velmo::lang::LanguageIndex>((head >> 3) % 6);
  auto parsed = parse_template_with_options(source, index, nullptr, options);
  if (!parsed) {
    (void)to_parse_diagnostic(parsed.error());
    return 0;
  }
  (void)compile_template_ast(std::move(parsed).value());
  return 0;
}
