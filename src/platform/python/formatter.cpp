#include "platform/python/formatter.h"

#include <algorithm>

#include "platform/python/format_builder.h"
#include "platform/python/parser.h"
#include "platform/python/tokenizer.h"

namespace velmo::python {

Expected<std::string, ParseError> format_wrapped_expression(std::string_view text, std::uint32_t width,
                                                            std::string_view newline) {
  // The text alone first: a text such as "a\n))\n((b" makes a wrapper that
  // parses, but it is not one expression.
  if (auto alone = parse_expression(text); !alone) return unexpected(std::move(alone).error());
  std::string wrapper;
  wrapper.reserve(text.size() + 16);
  wrapper.append("x((").append(newline).append(text).append(newline).append("))").append(newline);
  auto tree = parse_expression(wrapper);
  if (!tree) return unexpected(std::move(tree).error());
  auto tokens = tokenize_with_comments(wrapper);
  if (!tokens) return unexpected(std::move(tokens).error());
  // Comments are not laid out yet: such text keeps its layout.
  for (const Token& t : *tokens)
    if (t.kind == Tok::Comment) return wrapper;
  layout::Doc doc = build_layout(wrapper, *tree, *tokens);
  std::string out = doc.print(width + 2, 2, newline);
  out.append(newline);
  return out;
}

}  // namespace velmo::python
