// Python rendering of the compiler's value tree, wrapped in generate_template().
#include <string>
#include <utility>

#include "velmo_template_parser/lang/language.h"

namespace velmo::lang {
namespace {

void render_str(std::string& out, const std::string& text) {
  out += "\"\"\"";
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out.push_back(c);
    }
  }
  out += "\"\"\"";
}

// Iterative so that a deep value tree cannot exhaust the stack.
void render(std::string& out, const GeneratedValue& root) {
  struct Frame {
    const GeneratedValue* value;
    std::size_t next;
  };
  std::vector<Frame> stack;
  auto open = [&](const GeneratedValue& v) {
    switch (v.kind) {
      case GeneratedValue::Kind::Code:
        out += v.text;
        return;
      case GeneratedValue::Kind::Str:
        render_str(out, v.text);
        return;
      case GeneratedValue::Kind::QuotedName:
        out += '"';
        out += v.text;
        out += '"';
        return;
      case GeneratedValue::Kind::Int:
        out += std::to_string(v.integer);
        return;
      case GeneratedValue::Kind::Bool:
        out += v.boolean ? "True" : "False";
        return;
      case GeneratedValue::Kind::Tuple:
        out += '(';
        break;
      case GeneratedValue::Kind::List:
        out += '[';
        break;
      case GeneratedValue::Kind::Call:
        out += v.text;
        out += '(';
        break;
    }
    stack.push_back({&v, 0});
  };
  open(root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    const GeneratedValue& v = *f.value;
    if (f.next < v.items.size()) {
      if (f.next > 0) out += ", ";
      const GeneratedValue& child = v.items[f.next++];
      open(child);
      continue;
    }
    bool trailing_comma = v.kind != GeneratedValue::Kind::Call && !v.items.empty();
    if (trailing_comma) out += ',';
    out += v.kind == GeneratedValue::Kind::List ? ']' : ')';
    stack.pop_back();
  }
}

}  // namespace

std::string python_generate_code(std::vector<GeneratedValue> values) {
  std::string out = "def generate_template():\n    body = ";
  GeneratedValue list = GeneratedValue::list(std::move(values));
  render(out, list);
  out += "\n    return body\n";
  return out;
}

}  // namespace velmo::lang
