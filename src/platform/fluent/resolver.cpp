/*
 * Turns a parsed pattern into text for a set of named arguments, and records errors instead of
 * stopping at them. format_pattern creates one Resolver per call, and that Resolver walks
 * elements, placeables, references and select expressions recursively. Three shared bounds (depth,
 * placeable count and output bytes) are checked throughout the walk. The first one exceeded stops
 * the walk, records one error and suppresses all further output. Messages and terms are looked up
 * through the Environment, possibly in other resources, and a stack of active patterns catches
 * cycles. Calls and selectors take values from stacks and owned buffers, which each of them
 * truncates back to where it began.
 */
#include "platform/fluent/resolver.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

#include "platform/limits.h"
#include "platform/small_vector.h"
#include "platform/strings.h"
#include "platform/unicode/utf8.h"

namespace velmo::fluent {
namespace {


// Parses a number literal's text ("-12.50"); its written fraction digits.
Value number_literal(std::string_view text) {
  // An out-of-range literal becomes an infinity of its sign. The fraction digits are counted from
  // the written text: "-12.50" gives -12.5 with 2 digits, which append_number later restores as
  // "-12.50".
  double n = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), n);
  if (r.ec == std::errc::result_out_of_range) n = text.starts_with('-') ? -HUGE_VAL : HUGE_VAL;
  std::size_t point = text.find('.');
  uint32_t digits = point == std::string_view::npos ? 0 : static_cast<uint32_t>(text.size() - point - 1);
  return Value::of_number(n, digits);
}

void append_shortest(std::string& out, double n) {
  if (std::isnan(n)) {
    out += "NaN";
    return;
  }
  if (std::isinf(n)) {
    out += n < 0 ? "-inf" : "inf";
    return;
  }
  // Plain notation of the shortest round-trip digits: at most 309 integer
  // digits plus sign, or a fraction of at most 325 digits.
  char buf[400];
  // The fixed format with no precision writes the shortest digits that read back to the same
  // double, so 0.1 is written "0.1" and 1e21 is written out in full.
  auto r = std::to_chars(buf, buf + sizeof buf, n, std::chars_format::fixed);
  out.append(buf, r.ptr);
}

// The key of an identifier variant or a number literal's value.
bool key_matches(const Environment& env, const Resource& res, const Variant& v, const Value& selector) {
  std::string_view key = res.text(v.key);
  if (selector.kind == ValueKind::String) return v.key_kind == VariantKeyKind::Identifier && key == selector.text;
  if (selector.kind != ValueKind::Number) return false;
  if (v.key_kind == VariantKeyKind::NumberLiteral) return number_literal(key).number == selector.number;
  std::string_view category = env.plural_category(selector);
  return !category.empty() && category == key;
}

// Patterns a placeable never isolates: the text of a reference or a literal
// string is placed as it stands.
bool never_isolated(const Expression& e) {
  if (e.is_select) return false;
  InlineKind k = e.inline_expression.kind;
  return k == InlineKind::MessageReference || k == InlineKind::TermReference || k == InlineKind::StringLiteral;
}

class Resolver {
 public:
  Resolver(const Environment& env, const ResolveOptions& options, std::span<const NamedValue> args,
           std::vector<ResolveError>& errors)
      : env_(env), options_(options), args_(args), errors_(errors) {}

  // The root is pushed onto active_, so a message that refers back to itself is reported as a
  // cycle.
  void top(const Resource& res, const Pattern& p, std::string& out) {
    active_.push_back(&p);
    write_pattern(res, p, out);
    active_.truncate(active_.size() - 1);
  }

 private:
  // ---- bounds ----

  void stop(ResolveErrorKind kind) {
    // Only the first limit error is recorded. After it, error() records nothing and put() appends
    // nothing.
    if (stopped_) return;
    stopped_ = true;
    errors_.push_back({kind, {}});
  }
  void error(ResolveErrorKind kind, std::string name) {
    if (!stopped_) errors_.push_back({kind, std::move(name)});
  }
  // Counts bytes produced by someone else into a buffer.
  bool produced(std::size_t n) {
    // The count covers every byte of the format, references included. Bytes a producer already
    // appended before a call here stay in out.
    bytes_ += n;
    if (bytes_ > limits::kMaxFluentResolveBytes) stop(ResolveErrorKind::TooLong);
    return !stopped_;
  }
  void put(std::string& out, std::string_view s) {
    if (produced(s.size())) out.append(s);
  }

  // ---- patterns and placeables ----

  void write_pattern(const Resource& res, const Pattern& p, std::string& out) {
    // Isolation applies only to patterns with more than one element, so a pattern that is just "{
    // $x }" is never wrapped.
    const bool isolating = options_.use_isolating && p.elements.size() > 1;
    for (const PatternElement& el : p.elements) {
      if (stopped_) return;
      if (el.is_text) {
        put(out, res.text(el.span));
        continue;
      }
      // The counter spans the whole format, so placeables inside referenced messages count as
      // well.
      if (++placeables_ > limits::kMaxFluentResolvePlaceables) return stop(ResolveErrorKind::TooManyPlaceables);
      const bool isolate = isolating && !never_isolated(*el.expression);
      if (isolate) put(out, kFsi);
      write_expression(res, *el.expression, out);
      if (isolate) put(out, kPdi);
    }
  }

  // Counts one level in; false (and stopped) beyond the bound.
  bool enter() {
    if (stopped_) return false;
    // On overflow the increment is undone, so each caller's own --depth_ stays paired with a
    // successful enter().
    if (++depth_ > limits::kMaxFluentResolveDepth) {
      --depth_;
      stop(ResolveErrorKind::TooDeep);
      return false;
    }
    return true;
  }

  // The recursive road of references (placeable, reference, pattern) keeps
  // its frames small: whatever needs locals of its own is out of line.
  void write_expression(const Resource& res, const Expression& e, std::string& out) {
    if (!enter()) return;
    if (!e.is_select) {
      write_inline(res, e.inline_expression, out);
    } else if (const Variant* v = select(res, e)) {
      write_pattern(res, v->value, out);
    }
    --depth_;
  }

  void write_value(const Value& v, std::string& out) {
    if (v.kind == ValueKind::String) return put(out, v.text);
    // None and Error values write nothing.
    if (v.kind != ValueKind::Number) return;
    std::size_t before = out.size();
    append_number(out, v.number, v.fraction_digits);
    produced(out.size() - before);
  }

  void write_inline(const Resource& res, const InlineExpression& x, std::string& out) {
    switch (x.kind) {
      case InlineKind::MessageReference:
      case InlineKind::TermReference:
        return write_reference(res, x, out);
      case InlineKind::Placeable:
        return write_expression(res, *x.expression, out);
      default:
        return write_leaf(res, x, out);
    }
  }

  [[gnu::noinline]] void write_leaf(const Resource& res, const InlineExpression& x, std::string& out) {
    std::string_view name = res.text(x.value);
    switch (x.kind) {
      case InlineKind::StringLiteral: {
        std::size_t before = out.size();
        append_unescaped(out, name);
        produced(out.size() - before);
        return;
      }
      case InlineKind::NumberLiteral:
        return write_value(number_literal(name), out);
      case InlineKind::VariableReference: {
        if (const Value* v = variable(name)) return write_value(*v, out);
        // An unknown variable is written back as "{$name}", even inside a term, where no error is
        // recorded.
        put(out, "{$");
        put(out, name);
        put(out, "}");
        return;
      }
      case InlineKind::MessageReference:
      case InlineKind::TermReference:
        return write_reference(res, x, out);
      case InlineKind::FunctionReference: {
        std::size_t before = out.size();
        Environment::Call result = call(res, x, out);
        if (result == Environment::Call::Done) {
          produced(out.size() - before);
          return;
        }
        // A function that refuses inside a placeable is a failure of the
        // whole format, not a quiet "NAME()" in the text.
        error(result == Environment::Call::Refused ? ResolveErrorKind::FunctionRefused
                                                   : ResolveErrorKind::UnknownFunction,
              std::string(name));
        // A failing function is written as "NAME()" after its error is recorded.
        put(out, name);
        put(out, "()");
        return;
      }
      case InlineKind::Placeable:
        return write_expression(res, *x.expression, out);
    }
  }

  // The argument `name`, or nullptr (an error outside a term's scope).
  const Value* variable(std::string_view name) {
    // args_ must be sorted by name for this binary search to be correct.
    auto it = std::lower_bound(args_.begin(), args_.end(), name,
                               [](const NamedValue& a, std::string_view n) { return a.name < n; });
    if (it != args_.end() && it->name == name) return &it->value;
    if (!in_term_) error(ResolveErrorKind::UnknownVariable, std::string(name));
    return nullptr;
  }

  // ---- references ----

  static std::string reference_name(const Resource& res, const InlineExpression& x) {
    // For example, a term reference with an attribute gives "-brand.short".
    std::string name;
    if (x.kind == InlineKind::TermReference) name.push_back('-');
    name.append(res.text(x.value));
    if (x.attribute) {
      name.push_back('.');
      name.append(res.text(*x.attribute));
    }
    return name;
  }

  static const Pattern* attribute(const std::vector<Attribute>& attrs, const Resource& res, std::string_view name) {
    // The search is linear and returns the first attribute with the name.
    for (const Attribute& a : attrs)
      if (res.text(a.id) == name) return &a.value;
    return nullptr;
  }

  void write_reference(const Resource& res, const InlineExpression& x, std::string& out) {
    Target target = reference_target(res, x, out);
    if (!target.pattern) return;
    if (x.kind == InlineKind::TermReference) return write_term(res, x, *target.resource, *target.pattern, out);
    active_.push_back(target.pattern);
    // The pattern is written against the target's resource, because its spans index into that
    // resource's text.
    write_pattern(*target.resource, *target.pattern, out);
    active_.truncate(active_.size() - 1);
  }

  struct Target {
    const Pattern* pattern = nullptr;
    const Resource* resource = nullptr;
  };

  // The pattern a reference names and its resource; no pattern when it cannot
  // be followed (an error, written in its place).
  [[gnu::noinline]] Target reference_target(const Resource& res, const InlineExpression& x, std::string& out) {
    const bool is_term = x.kind == InlineKind::TermReference;
    std::string_view id = res.text(x.value);
    Environment::Found found = is_term ? env_.term(id) : env_.message(id);
    const Pattern* pattern = nullptr;
    if (found.message || found.term) {
      // An attribute may be taken even from a message that has no value. A message read for its
      // value without having one writes "{id}".
      if (x.attribute) {
        pattern = attribute(found.message ? found.message->attributes : found.term->attributes, *found.resource,
                            res.text(*x.attribute));
      } else if (found.message) {
        if (!found.message->value) {
          error(ResolveErrorKind::NoValue, std::string(id));
          put(out, "{");
          put(out, id);
          put(out, "}");
          return {};
        }
        pattern = &*found.message->value;
      } else {
        pattern = &found.term->value;
      }
    }
    // A missing message, term or attribute writes its full name in braces, for example
    // "{-brand.short}".
    if (!pattern) {
      std::string name = reference_name(res, x);
      error(is_term ? ResolveErrorKind::UnknownTerm : ResolveErrorKind::UnknownMessage, name);
      put(out, "{");
      put(out, name);
      put(out, "}");
      return {};
    }
    if (std::find(active_.begin(), active_.end(), pattern) != active_.end()) {
      error(ResolveErrorKind::CyclicReference, reference_name(res, x));
      put(out, "{???}");
      return {};
    }
    return {pattern, found.resource};
  }

  // A term sees only the named arguments of its reference.
  [[gnu::noinline]] void write_term(const Resource& res, const InlineExpression& x, const Resource& target_res,
                                    const Pattern& pattern, std::string& out) {
    const std::size_t base = named_.size();
    if (x.arguments) {
      // The named values are evaluated as literals in the caller's resource, then sorted by name
      // for variable().
      for (const NamedArgument& a : x.arguments->named) named_.push_back({res.text(a.name), literal(res, a.value)});
      std::sort(named_.begin() + base, named_.end(),
                [](const NamedValue& a, const NamedValue& b) { return a.name < b.name; });
    }
    // Copied: the stack may grow while the term resolves.
    std::vector<NamedValue> local(named_.begin() + base, named_.end());
    named_.truncate(base);
    auto saved_args = args_;
    bool saved_scope = in_term_;
    // The caller's own arguments are hidden. In "-t(case: \"acc\")" the term sees only $case, and
    // unknown variables in it record no error.
    args_ = local;
    in_term_ = true;
    active_.push_back(&pattern);
    write_pattern(target_res, pattern, out);
    active_.truncate(active_.size() - 1);
    args_ = saved_args;
    in_term_ = saved_scope;
  }

  // ---- values of selectors and arguments ----

  // A string or number literal; a string with escapes is decoded into owned storage.
  Value literal(const Resource& res, const InlineExpression& x) {
    std::string_view raw = res.text(x.value);
    if (x.kind == InlineKind::NumberLiteral) return number_literal(raw);
    // A string without escapes stays a view into the resource. A decoded one lives in owned_, and
    // it remains valid until the enclosing call or select truncates owned_.
    if (raw.find('\\') == std::string_view::npos) return Value::string(raw);
    std::string& s = own();
    append_unescaped(s, raw);
    produced(s.size());
    return Value::string(s);
  }

  std::string& own() {
    // Each string sits behind its own pointer, so views into it survive owned_ growing.
    owned_.push_back(std::make_unique<std::string>());
    return *owned_.back();
  }

  Value evaluate(const Resource& res, const InlineExpression& x) {
    // Evaluation counts depth just as writing an expression does.
    if (!enter()) return {ValueKind::Error};
    Value v = evaluate_in(res, x);
    --depth_;
    return v;
  }

  [[gnu::noinline]] Value evaluate_in(const Resource& res, const InlineExpression& x) {
    switch (x.kind) {
      case InlineKind::StringLiteral:
      case InlineKind::NumberLiteral:
        return literal(res, x);
      case InlineKind::VariableReference: {
        const Value* v = variable(res.text(x.value));
        // An unknown variable evaluates to None.
        return v ? *v : Value{ValueKind::None};
      }
      case InlineKind::MessageReference:
      case InlineKind::TermReference: {
        std::string& s = own();
        write_reference(res, x, s);
        return Value::string(s);
      }
      case InlineKind::FunctionReference: {
        std::string& s = own();
        Environment::Call result = call(res, x, s);
        if (result == Environment::Call::Done) {
          produced(s.size());
          return Value::string(s);
        }
        // A refusal records no error here. The Error value that results lets the caller's function
        // decide what to do with it.
        if (result == Environment::Call::Unknown)
          error(ResolveErrorKind::UnknownFunction, std::string(res.text(x.value)));
        return {ValueKind::Error};
      }
      case InlineKind::Placeable: {
        const Expression& e = *x.expression;
        // A plain inline expression is evaluated directly; only a select is rendered to a string.
        if (!e.is_select) return evaluate(res, e.inline_expression);
        std::string& s = own();
        write_expression(res, e, s);
        return Value::string(s);
      }
    }
    return {ValueKind::Error};
  }

  // Calls the function of `x` with its evaluated arguments; a result goes to `out`.
  [[gnu::noinline]] Environment::Call call(const Resource& res, const InlineExpression& x, std::string& out) {
    // The shape compiled messages use: F($var) and F($var, name: literal).
    if (x.arguments && x.arguments->positional.size() == 1 && x.arguments->named.size() <= 1 &&
        x.arguments->positional[0].kind == InlineKind::VariableReference && !stopped_) {
      const Value* v = variable(res.text(x.arguments->positional[0].value));
      Value value = v ? *v : Value{ValueKind::None};
      NamedValue named;
      std::size_t named_count = 0;
      const std::size_t owned_base = owned_.size();
      if (!x.arguments->named.empty()) {
        const NamedArgument& a = x.arguments->named[0];
        named = {res.text(a.name), literal(res, a.value)};
        named_count = 1;
      }
      CallArgs args{std::span<const Value>(&value, 1), std::span<const NamedValue>(&named, named_count)};
      Environment::Call result = env_.call(res.text(x.value), args, out);
      // Strings decoded for the named literal are released after the call, because out already
      // holds the result.
      owned_.resize(owned_base);
      return result;
    }
    const std::size_t owned_base = owned_.size();
    const std::size_t pos_base = positional_.size();
    const std::size_t named_base = named_.size();
    if (x.arguments) {
      for (const InlineExpression& a : x.arguments->positional) {
        Value v = evaluate(res, a);
        positional_.push_back(v);
      }
      for (const NamedArgument& a : x.arguments->named) named_.push_back({res.text(a.name), literal(res, a.value)});
      std::sort(named_.begin() + named_base, named_.end(),
                [](const NamedValue& a, const NamedValue& b) { return a.name < b.name; });
    }
    Environment::Call result = Environment::Call::Refused;
    if (!stopped_) {
      CallArgs args{positional_.span().subspan(pos_base), named_.span().subspan(named_base)};
      result = env_.call(res.text(x.value), args, out);
    }
    positional_.truncate(pos_base);
    named_.truncate(named_base);
    owned_.resize(owned_base);
    return result;
  }

  // The variant a select expression chooses, or nullptr (MissingDefault).
  [[gnu::noinline]] const Variant* select(const Resource& res, const Expression& e) {
    // A function selector writes into scratch, which v then views until the variant is chosen. A
    // Refused call records nothing and leaves v default-constructed.
    const InlineExpression& sel = e.inline_expression;
    const std::size_t owned_base = owned_.size();
    Value v;
    std::string scratch;
    if (sel.kind == InlineKind::FunctionReference) {
      // The usual selector: a refusal quietly selects the default variant.
      Environment::Call result = call(res, sel, scratch);
      if (result == Environment::Call::Done && produced(scratch.size())) v = Value::string(scratch);
      if (result == Environment::Call::Unknown)
        error(ResolveErrorKind::UnknownFunction, std::string(res.text(sel.value)));
    } else {
      v = evaluate(res, sel);
    }
    const Variant* chosen = nullptr;
    const Variant* fallback = nullptr;
    // The first variant whose key matches wins, in source order. When none matches, the loop runs
    // through to the end, so fallback is the default variant. For example, with the keys [one] and
    // *[other], a number whose category from env is "one" picks [one].
    for (const Variant& variant : e.variants) {
      if (variant.is_default) fallback = &variant;
      if (key_matches(env_, res, variant, v)) {
        chosen = &variant;
        break;
      }
    }
    // v may view an owned string, so release happens only after matching is done.
    owned_.resize(owned_base);
    if (!chosen) chosen = fallback;
    if (!chosen) error(ResolveErrorKind::MissingDefault, {});
    // Once stopped, no variant is returned, so nothing more is written.
    return stopped_ ? nullptr : chosen;
  }

  const Environment& env_;
  const ResolveOptions& options_;
  std::span<const NamedValue> args_;
  std::vector<ResolveError>& errors_;
  bool in_term_ = false;
  bool stopped_ = false;
  std::size_t depth_ = 0;
  std::size_t placeables_ = 0;
  std::size_t bytes_ = 0;
  SmallVector<const Pattern*, 16> active_;
  // Stacks of the calls being evaluated; each call truncates back to where it began.
  SmallVector<Value, 8> positional_;
  SmallVector<NamedValue, 8> named_;
  std::vector<std::unique_ptr<std::string>> owned_;
};

}  // namespace

const Value* CallArgs::find(std::string_view name) const noexcept {
  // The search is linear, and the first entry with the name wins.
  for (const NamedValue& n : named)
    if (n.name == name) return &n.value;
  return nullptr;
}

bool value_text(const Value& v, std::string& scratch, std::string_view& out) {
  if (v.kind == ValueKind::String) {
    out = v.text;
    return true;
  }
  if (v.kind != ValueKind::Number) return false;
  // A number is written in its shortest form, without the padding of its fraction digits. out
  // views scratch and is false for kinds that are neither string nor number.
  scratch.clear();
  append_shortest(scratch, v.number);
  out = scratch;
  return true;
}

void append_number(std::string& out, double n, uint32_t fraction_digits) {
  std::size_t start = out.size();
  append_shortest(out, n);
  // Digits are only ever added, never removed. 5 with 2 digits becomes "5.00", 1.5 becomes "1.50",
  // and 1.234 stays "1.234".
  if (fraction_digits == 0 || !std::isfinite(n)) return;
  std::size_t point = out.find('.', start);
  std::size_t have = point == std::string::npos ? 0 : out.size() - point - 1;
  if (point == std::string::npos) out.push_back('.');
  if (have < fraction_digits) out.append(fraction_digits - have, '0');
}

void format_pattern(const Environment& env, const Resource& resource, const Pattern& pattern,
                    std::span<const NamedValue> args, const ResolveOptions& options, std::string& out,
                    std::vector<ResolveError>& errors) {
  Resolver(env, options, args, errors).top(resource, pattern, out);
}

std::string ResolveError::text() const {
  switch (kind) {
    case ResolveErrorKind::UnknownVariable: return format("unknown variable ${}", name);
    case ResolveErrorKind::UnknownMessage: return format("unknown message {}", name);
    case ResolveErrorKind::UnknownTerm: return format("unknown term {}", name);
    case ResolveErrorKind::NoValue: return format("message {} has no value", name);
    case ResolveErrorKind::UnknownFunction: return format("unknown function {}", name);
    case ResolveErrorKind::FunctionRefused: return format("function {} refused its arguments", name);
    case ResolveErrorKind::CyclicReference: return format("cyclic reference to {}", name);
    case ResolveErrorKind::MissingDefault: return "no variant matched and none is the default";
    case ResolveErrorKind::TooDeep:
      return format("references nested more than {} levels deep", limits::kMaxFluentResolveDepth);
    case ResolveErrorKind::TooManyPlaceables:
      return format("more than {} placeables resolved", limits::kMaxFluentResolvePlaceables);
    case ResolveErrorKind::TooLong: return format("more than {} bytes produced", limits::kMaxFluentResolveBytes);
  }
  return "resolution error";
}

// For example: "[unknown variable $n, unknown message foo]".
std::string error_list(const std::vector<ResolveError>& errors) {
  std::string out = "[";
  for (std::size_t i = 0; i < errors.size(); ++i) {
    if (i) out += ", ";
    out += errors[i].text();
  }
  out += "]";
  return out;
}

void append_unescaped(std::string& out, std::string_view raw) {
  for (std::size_t i = 0; i < raw.size();) {
    std::size_t slash = raw.find('\\', i);
    if (slash == std::string_view::npos || slash + 1 >= raw.size()) {
      out.append(raw.substr(i));
      return;
    }
    out.append(raw.substr(i, slash - i));
    char kind = raw[slash + 1];
    if (kind != 'u' && kind != 'U') {
      out.push_back(kind);  // \\ or \"
      i = slash + 2;
      continue;
    }
    std::size_t digits = kind == 'u' ? 4 : 6;
    std::string_view hex = raw.substr(slash + 2, digits);
    uint32_t cp = 0;
    auto r = std::from_chars(hex.data(), hex.data() + hex.size(), cp, 16);
    if (r.ptr != hex.data() + hex.size() || hex.size() != digits || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      cp = 0xFFFD;
    utf8::append(out, cp);
    // When the text ends early, the cursor moves past only the digits that were there.
    i = slash + 2 + hex.size();
  }
}

}  // namespace velmo::fluent
