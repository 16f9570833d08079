// The Python expression parser and the source generator: generated source
// re-parses to the same tree (up to the `u` marks of f-string parts, which
// no source form keeps, as with the interpreter's own ast.unparse).
#include "fuzz.h"
#include "platform/python/dump.h"
#include "platform/python/generator.h"
#include "platform/python/parser.h"

using namespace velmo::python;

namespace {

std::string without_u_marks(std::string dump) {
  static constexpr std::string_view kMark = ", kind='u'";
  for (std::size_t at = dump.find(kMark); at != std::string::npos; at = dump.find(kMark, at)) dump.erase(at, kMark.size());
  return dump;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = velmo::fuzz::as_text(data, size);
  if (!velmo::fuzz::is_utf8(text)) return -1;
  auto tree = parse_expression(text);
  if (!tree) {
    (void)tree.error().render();
    return 0;
  }
  std::string want = without_u_marks(dump_expression(*tree));
  auto source = unparse(*tree, tree->root);
  if (!source) return 0;
  auto again = parse_expression(*source);
  FUZZ_CHECK(again.has_value(), *source + "\n" + (again ? std::string() : again.error().render()));
  FUZZ_CHECK(without_u_marks(dump_expression(*again)) == want, *source);
  return 0;
}
