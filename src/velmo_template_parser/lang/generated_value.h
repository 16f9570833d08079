// The value tree that the template compiler builds and a backend renders as
// host-language source. Each value owns its text and its children.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velmo::lang {

struct GeneratedValue {
  enum class Kind : std::uint8_t { Code, Str, QuotedName, Int, Bool, Tuple, List, Call };

  Kind kind = Kind::Code;
  std::string text;                    // Code, Str, QuotedName; the callee of Call
  std::uint64_t integer = 0;           // Int
  bool boolean = false;                // Bool
  std::vector<GeneratedValue> items;   // Tuple, List; the arguments of Call

  GeneratedValue() = default;
  GeneratedValue(const GeneratedValue&) = default;
  GeneratedValue(GeneratedValue&&) noexcept = default;
  GeneratedValue& operator=(const GeneratedValue&) = default;
  GeneratedValue& operator=(GeneratedValue&& other) noexcept {
    if (this != &other) {
      GeneratedValue old(std::move(*this));
      kind = other.kind;
      text = std::move(other.text);
      integer = other.integer;
      boolean = other.boolean;
      items = std::move(other.items);
    }
    return *this;
  }
  // A compiled template nests one call per control-flow level; the children
  // are released with an explicit stack so that no depth reaches the C stack.
  ~GeneratedValue() {
    bool nested = false;
    for (const auto& child : items) nested = nested || !child.items.empty();
    if (!nested) return;  // the members' own destructors go one level only
    std::vector<GeneratedValue> pending = std::move(items);
    while (!pending.empty()) {
      GeneratedValue v = std::move(pending.back());
      pending.pop_back();
      for (auto& child : v.items)
        if (!child.items.empty()) pending.push_back(std::move(child));
      v.items.clear();
    }
  }

  static GeneratedValue code(std::string t) { return make(Kind::Code, std::move(t)); }
  static GeneratedValue str(std::string t) { return make(Kind::Str, std::move(t)); }
  static GeneratedValue quoted_name(std::string t) { return make(Kind::QuotedName, std::move(t)); }
  static GeneratedValue int_(std::uint64_t v) {
    GeneratedValue g = make(Kind::Int);
    g.integer = v;
    return g;
  }
  static GeneratedValue bool_(bool v) {
    GeneratedValue g = make(Kind::Bool);
    g.boolean = v;
    return g;
  }
  static GeneratedValue tuple(std::vector<GeneratedValue> v) { return make(Kind::Tuple, {}, std::move(v)); }
  static GeneratedValue list(std::vector<GeneratedValue> v) { return make(Kind::List, {}, std::move(v)); }
  static GeneratedValue call(std::string callee, std::vector<GeneratedValue> args) {
    return make(Kind::Call, std::move(callee), std::move(args));
  }

 private:
  static GeneratedValue make(Kind kind, std::string text = {}, std::vector<GeneratedValue> items = {}) {
    GeneratedValue g;
    g.kind = kind;
    g.text = std::move(text);
    g.items = std::move(items);
    return g;
  }
};

}  // namespace velmo::lang
