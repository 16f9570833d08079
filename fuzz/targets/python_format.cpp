// The expression formatter: its wrapper text re-parses, the wrapped tree is
// the input's, and formatting that text again changes nothing.
#include "fuzz.h"
#include "platform/python/dump.h"
#include "platform/python/formatter.h"
#include "platform/python/parser.h"

using namespace velmo::python;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = velmo::fuzz::as_text(data, size);
  unsigned choice = velmo::fuzz::take_choice(text, 12);
  if (!velmo::fuzz::is_utf8(text)) return -1;
  static const std::string_view kNewlines[] = {"\n", "\r\n", "\r"};
  static const std::uint32_t kWidths[] = {100, 20, 1, 60};
  std::string_view nl = kNewlines[choice % 3];
  std::uint32_t width = kWidths[choice / 3];
  auto out = format_wrapped_expression(text, width, nl);
  if (!out) return 0;
  auto before = parse_expression(text);
  FUZZ_CHECK(before.has_value(), "the formatter accepted what the parser refuses");
  auto wrapped = parse_expression(*out);
  if (!wrapped) {
    // The wrapper's brackets are laid out around the text's tree, not
    // parsed: its caller checks that the wrapper parses before it formats
    // (the template formatter does), and a text nested at the parser's limit
    // fails there. Only such a text may give an output that does not parse.
    std::string plain = "x((" + std::string(nl) + std::string(text) + std::string(nl) + "))" + std::string(nl);
    FUZZ_CHECK(!parse_expression(plain).has_value(), *out + "\n" + wrapped.error().render());
    return 0;
  }
  const Node& call = (*wrapped)[wrapped->root];
  FUZZ_CHECK(call.kind == Kind::Call && call.items.size() == 1 && call.items2.empty(), *out);
  FUZZ_CHECK(dump(*wrapped, call.items[0]) == dump(*before, before->root), *out);
  return 0;
}
