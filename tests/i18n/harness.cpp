// Test-only C interface to the Fluent parser and the JSON reader, loaded by
// the differential tests and the benchmark through ctypes. It is not part of
// the extension module.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/fluent/parser.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

using namespace velmo;
using namespace velmo::fluent;

namespace {

// Walks a parsed Resource and writes it as JSON through the writer. It holds references to both,
// so they must outlive the single run call.
struct Dumper {
  const Resource& res;
  json::Writer& w;

  // Spans are written as [start, end].
  void span(Span s) {
    w.begin_array();
    w.uint(s.start);
    w.uint(s.end);
    w.end_array();
  }
  // Writes the span's source text under key and the span under key plus "_span"; for example "id"
  // yields "id" and "id_span".
  void name(const char* key, Span s) {
    w.key(key);
    w.string(res.text(s));
    // The temporary key string lives until the end of this full expression, which covers the key
    // call.
    w.key((std::string(key) + "_span").c_str());
    span(s);
  }
  // Text elements carry their source slice as "value"; placeables recurse through expression.
  void pattern(const Pattern& p) {
    w.begin_array();
    for (const PatternElement& el : p.elements) {
      w.begin_object();
      w.key("type");
      w.string(el.is_text ? "Text" : "Placeable");
      w.key("span");
      span(el.span);
      if (el.is_text) {
        w.key("value");
        w.string(res.text(el.span));
      } else {
        w.key("expression");
        expression(*el.expression);
      }
      w.end_object();
    }
    w.end_array();
  }
  void expression(const Expression& e) {
    // A non-select expression is written as its inline expression directly, with no wrapping
    // object.
    if (!e.is_select) return inline_expression(e.inline_expression);
    w.begin_object();
    w.key("type");
    w.string("Select");
    w.key("selector");
    inline_expression(e.inline_expression);
    w.key("variants");
    w.begin_array();
    for (const Variant& v : e.variants) {
      w.begin_object();
      w.key("key_type");
      w.string(v.key_kind == VariantKeyKind::Identifier ? "Identifier" : "NumberLiteral");
      name("key", v.key);
      w.key("default");
      w.boolean(v.is_default);
      w.key("value");
      pattern(v.value);
      w.end_object();
    }
    w.end_array();
    w.end_object();
  }
  void inline_expression(const InlineExpression& e) {
    // Indexed by the InlineKind value, so the seven names must stay in the enum's order.
    static const char* kinds[] = {"StringLiteral",     "NumberLiteral",     "FunctionReference", "MessageReference",
                                  "TermReference",     "VariableReference", "Placeable"};
    w.begin_object();
    w.key("type");
    w.string(kinds[static_cast<int>(e.kind)]);
    // A nested placeable records its inner expression and its braces span; every other kind writes
    // its value name.
    if (e.kind == InlineKind::Placeable) {
      w.key("expression");
      expression(*e.expression);
      w.key("braces");
      span(e.braces);
    } else {
      name("value", e.value);
    }
    // The attribute and the arguments are added for any kind that has them.
    if (e.attribute) name("attribute", *e.attribute);
    if (e.arguments) {
      w.key("arguments");
      w.begin_object();
      w.key("parens");
      span(e.arguments->parens);
      w.key("positional");
      w.begin_array();
      for (const InlineExpression& a : e.arguments->positional) inline_expression(a);
      w.end_array();
      w.key("named");
      w.begin_array();
      for (const NamedArgument& a : e.arguments->named) {
        w.begin_object();
        name("name", a.name);
        w.key("value");
        inline_expression(a.value);
        w.end_object();
      }
      w.end_array();
      w.end_object();
    }
    w.end_object();
  }
  void comment(const std::optional<Comment>& c) {
    w.key("comment");
    // An absent comment is written as null, not as an empty array.
    if (!c) return w.null();
    w.begin_array();
    for (Span s : c->lines) w.string(res.text(s));
    w.end_array();
  }
  void attributes(const std::vector<Attribute>& attrs) {
    w.key("attributes");
    w.begin_array();
    for (const Attribute& a : attrs) {
      w.begin_object();
      name("id", a.id);
      w.key("value");
      pattern(a.value);
      w.end_object();
    }
    w.end_array();
  }
  void run() {
    w.begin_object();
    w.key("body");
    w.begin_array();
    // Entries are written in source order; e.index points into messages, terms or comments
    // depending on the kind.
    for (const Entry& e : res.body) {
      w.begin_object();
      w.key("type");
      switch (e.kind) {
        case EntryKind::Message: {
          const Message& m = res.messages[e.index];
          w.string("Message");
          name("id", m.id);
          comment(m.comment);
          w.key("value");
          // A message may have no value and then gets null; a term's value is always written.
          if (m.value) pattern(*m.value);
          else w.null();
          attributes(m.attributes);
          break;
        }
        case EntryKind::Term: {
          const Term& t = res.terms[e.index];
          w.string("Term");
          name("id", t.id);
          comment(t.comment);
          w.key("value");
          pattern(t.value);
          attributes(t.attributes);
          break;
        }
        default: {
          // Any kind other than Comment or GroupComment is labelled ResourceComment.
          w.string(e.kind == EntryKind::Comment ? "Comment"
                   : e.kind == EntryKind::GroupComment ? "GroupComment" : "ResourceComment");
          w.key("lines");
          w.begin_array();
          for (Span s : res.comments[e.index].lines) w.string(res.text(s));
          w.end_array();
        }
      }
      w.end_object();
    }
    w.end_array();
    w.end_object();
  }
};

// The result is malloc'd and must be released with velmo_i18n_free.
char* finish(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  return p;
}

}  // namespace

extern "C" {

// {"body": [...]} or {"error": message, "start": n, "end": n}.
__attribute__((visibility("default"))) char* velmo_fluent_dump(const char* src, std::size_t len) {
  // The source is copied into a shared string, so embedded NULs are kept and the parsed Resource
  // can keep referring to it.
  auto parsed = parse_resource(std::make_shared<const std::string>(src, len));
  std::string out;
  // On failure, the message and its byte range are returned in place of a body.
  if (!parsed) {
    json::Writer w(out);
    w.begin_object();
    w.key("error");
    w.string(parsed.error().message());
    w.key("start");
    w.uint(parsed.error().range.start);
    w.key("end");
    w.uint(parsed.error().range.end);
    w.end_object();
    return finish(out);
  }
  json::Writer w(out);
  Dumper{*parsed, w}.run();
  return finish(out);
}

// Parses only; returns 1 when the text parses, 0 otherwise (for timing).
__attribute__((visibility("default"))) int velmo_fluent_parse(const char* src, std::size_t len) {
  // The tree is discarded; only success is reported.
  return parse_resource(std::make_shared<const std::string>(src, len)).has_value() ? 1 : 0;
}

// "" when the text is one JSON value, else the reader's error text.
__attribute__((visibility("default"))) char* velmo_json_check(const char* src, std::size_t len) {
  json::Reader r(std::string_view(src, len));
  // Success requires both reading one value and a successful finish; otherwise the reader's error
  // text is returned.
  if (r.skip_value() && r.finish()) return finish("");
  return finish(r.error().text());
}

// Frees strings from velmo_fluent_dump and velmo_json_check, which were allocated with malloc.
__attribute__((visibility("default"))) void velmo_i18n_free(char* p) { std::free(p); }
}
