// The Python results of one formatter pass, by their inputs. Templates repeat
// their expressions and loop clauses; each result is a pure function of its
// text, width and line break, so a pass computes each distinct one once. A
// memo lives as long as its pass and is never shared between passes.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "velmo_template_formatter/format_error.h"
#include "velmo_template_formatter/python_expression.h"

namespace velmo::template_formatter {

class PythonPassMemo {
 public:
  enum class Kind : char { Expression = 'e', Clause = 'c' };

  // The result of `compute()` (an FResult<std::optional<FormattedExpression>>)
  // for these inputs, computed on first use. Failures are not kept: they end
  // the pass.
  template <class Compute>
  FResult<const std::optional<FormattedExpression>*> result(Kind kind, std::string_view text, std::uint64_t width,
                                                           std::string_view newline, Compute&& compute) {
    key_.clear();
    key_.push_back(static_cast<char>(kind));
    char bytes[sizeof width];
    std::memcpy(bytes, &width, sizeof width);
    key_.append(bytes, sizeof width);
    key_.append(newline).push_back('\0');
    key_.append(text);
    if (auto found = results_.find(std::string_view(key_)); found != results_.end()) return &found->second;
    VELMO_TRY_ASSIGN(std::optional<FormattedExpression> value, compute());
    return &results_.emplace(key_, std::move(value)).first->second;
  }

  // result() through `memo` when there is one, else computed into `storage`.
  template <class Compute>
  static FResult<const std::optional<FormattedExpression>*> through(PythonPassMemo* memo, Kind kind,
                                                                    std::string_view text, std::uint64_t width,
                                                                    std::string_view newline,
                                                                    std::optional<FormattedExpression>& storage,
                                                                    Compute&& compute) {
    if (memo) return memo->result(kind, text, width, newline, compute);
    VELMO_TRY_ASSIGN(storage, compute());
    return &storage;
  }

  // python_expression_suppressed of `text`, computed on first use.
  bool suppressed(std::string_view text) {
    if (text.find('#') == std::string_view::npos) return false;  // no comment, nothing to suppress
    if (auto found = suppressed_.find(text); found != suppressed_.end()) return found->second;
    bool value = python_expression_suppressed(text);
    suppressed_.emplace(std::string(text), value);
    return value;
  }
  static bool suppressed(PythonPassMemo* memo, std::string_view text) {
    return memo ? memo->suppressed(text) : python_expression_suppressed(text);
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  std::string key_;
  std::unordered_map<std::string, std::optional<FormattedExpression>, Hash, std::equal_to<>> results_;
  std::unordered_map<std::string, bool, Hash, std::equal_to<>> suppressed_;
};

}  // namespace velmo::template_formatter
