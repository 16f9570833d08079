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

  static GeneratedValue code(std::string t) { return {Kind::Code, std::move(t)}; }
  static GeneratedValue str(std::string t) { return {Kind::Str, std::move(t)}; }
  static GeneratedValue quoted_name(std::string t) { return {Kind::QuotedName, std::move(t)}; }
  static GeneratedValue int_(std::uint64_t v) { return {Kind::Int, {}, v}; }
  static GeneratedValue bool_(bool v) { return {Kind::Bool, {}, 0, v}; }
  static GeneratedValue tuple(std::vector<GeneratedValue> v) { return {Kind::Tuple, {}, 0, false, std::move(v)}; }
  static GeneratedValue list(std::vector<GeneratedValue> v) { return {Kind::List, {}, 0, false, std::move(v)}; }
  static GeneratedValue call(std::string callee, std::vector<GeneratedValue> args) {
    return {Kind::Call, std::move(callee), 0, false, std::move(args)};
  }
};

}  // namespace velmo::lang
