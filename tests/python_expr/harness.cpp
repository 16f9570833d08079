// Test-only C interface to the Python expression parser, source generator and
// sandbox transform, loaded by the differential tests and the benchmark through ctypes. It is not
// part of the extension module.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/python/dump.h"
#include "platform/python/generator.h"
#include "platform/python/parser.h"
#include "python_safe_eval/transformer.h"

using namespace velmo::python;

namespace {

void json_string(std::string& out, std::string_view s) {
  out.push_back('"');
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(char(c));
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out.push_back(char(c));
    }
  }
  out.push_back('"');
}

void ranges(const Tree& t, NodeId id, std::string& out, bool& first) {
  const Node& n = t[id];
  if (has_range(n.kind)) {
    if (!first) out.push_back(',');
    first = false;
    out += "[\"";
    out += kind_name(n.kind);
    out += "\"," + std::to_string(n.start) + "," + std::to_string(n.end) + "]";
  }
  for_each_child(n, [&](NodeId c) { ranges(t, c, out, first); });
}

char* finish(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  return p;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) char* velmo_pyexpr_analyze(const char* src, std::size_t len) {
  std::string out;
  auto tree = parse_expression(std::string_view(src, len));
  if (!tree) {
    const ParseError& e = tree.error();
    out = "{\"ok\":false,\"error\":";
    json_string(out, e.message);
    out += ",\"start\":" + std::to_string(e.start) + ",\"end\":" + std::to_string(e.end) + ",\"rendered\":";
    json_string(out, e.render());
    out += "}";
    return finish(out);
  }
  out = "{\"ok\":true,\"dump\":";
  json_string(out, dump_expression(*tree));
  out += ",\"ranges\":[";
  bool first = true;
  ranges(*tree, tree->root, out, first);
  out += "],\"unparse\":";
  auto text = unparse(*tree, tree->root);
  if (text) json_string(out, *text);
  else {
    out += "null,\"unparse_error\":";
    json_string(out, text.error());
  }
  out += "}";
  return finish(out);
}

// Parse and generate, returning the length of the generated text or -1.
__attribute__((visibility("default"))) long velmo_pyexpr_roundtrip(const char* src, std::size_t len) {
  auto tree = parse_expression(std::string_view(src, len));
  if (!tree) return -1;
  auto text = unparse(*tree, tree->root);
  return text ? long(text->size()) : -1;
}

// The same over many sources separated by NUL bytes; returns the number parsed.
__attribute__((visibility("default"))) long velmo_pyexpr_roundtrip_many(const char* src, std::size_t len) {
  long ok = 0;
  std::string_view all(src, len);
  while (!all.empty()) {
    std::size_t z = all.find('\0');
    std::string_view one = all.substr(0, z);
    auto tree = parse_expression(one);
    if (tree && unparse(*tree, tree->root)) ++ok;
    if (z == std::string_view::npos) break;
    all.remove_prefix(z + 1);
  }
  return ok;
}

// Runs the expression transform in both modes over many sources separated by
// NUL bytes and returns {"count": n, "refused": r, "mismatches": [i...]}: the
// indices whose analysis-only result (lists or message) differs from the full
// transform's.
__attribute__((visibility("default"))) char* velmo_transform_compare_many(const char* src, std::size_t len) {
  using velmo::safe_eval::TransformMode;
  using velmo::safe_eval::transform_expression;
  long count = 0, refused = 0;
  std::string mismatches;
  std::string_view all(src, len);
  while (true) {
    std::size_t z = all.find('\0');
    std::string_view one = all.substr(0, z);
    auto full = transform_expression(one, TransformMode::kFull);
    auto analysis = transform_expression(one, TransformMode::kAnalysisOnly);
    bool same;
    if (!full || !analysis) {
      same = !full && !analysis && full.error() == analysis.error();
      if (!full) ++refused;
    } else {
      same = full->used_variables == analysis->used_variables &&
             full->assigned_variables == analysis->assigned_variables && full->comments == analysis->comments;
    }
    if (!same) {
      if (!mismatches.empty()) mismatches.push_back(',');
      mismatches += std::to_string(count);
    }
    ++count;
    if (z == std::string_view::npos) break;
    all.remove_prefix(z + 1);
  }
  return finish("{\"count\":" + std::to_string(count) + ",\"refused\":" + std::to_string(refused) +
                ",\"mismatches\":[" + mismatches + "]}");
}

__attribute__((visibility("default"))) void velmo_pyexpr_free(char* p) { std::free(p); }
}
