// Scope and symbol analysis over a parsed module: scopes with hoisting and
// block scoping, symbols with their read/write references, the unresolved
// references of the root scope grouped by name, and the early errors about
// bindings (redeclarations, duplicate parameters, undeclared exports).
// Only declarations bind: the implicit `arguments` of a function is no
// declaration, so a reference to it stays unresolved like any other.
#pragma once
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/expected.h"
#include "platform/javascript/ast.h"
#include "platform/javascript/error.h"

namespace velmo::js {

inline constexpr uint32_t kNoSymbol = 0xFFFFFFFFu;
inline constexpr uint32_t kNoReference = 0xFFFFFFFFu;

enum class SymbolKind : uint8_t {
  Var, Let, Const, Class, Function, VarFunction, Param, CatchParam, Import, ClassInner, FunctionName,
};

struct Symbol {
  std::string_view name;
  SymbolKind kind;
  NodeId decl;                     // the first binding identifier
  std::vector<uint32_t> references;  // indexes into ScopeInfo::references, in source order
};

enum RefFlag : uint8_t { kRead = 1, kWrite = 2 };

struct Reference {
  NodeId node;            // the Identifier node
  uint32_t symbol;        // kNoSymbol when unresolved
  uint8_t flags;          // kRead | kWrite
  bool reads() const { return flags & kRead; }
  bool writes() const { return flags & kWrite; }
};

struct ScopeInfo {
  std::vector<Symbol> symbols;
  std::vector<Reference> references;
  std::vector<uint32_t> ref_of_node;     // reference index of an Identifier node, or kNoReference
  std::vector<uint32_t> symbol_of_node;  // symbol of a binding Identifier node, or kNoSymbol
  // The root scope's unresolved references by name, names in order of first use.
  std::vector<std::pair<std::string_view, std::vector<uint32_t>>> unresolved;

  uint32_t symbol_of_reference_node(NodeId n) const {
    uint32_t r = n < ref_of_node.size() ? ref_of_node[n] : kNoReference;
    return r == kNoReference ? kNoSymbol : references[r].symbol;
  }
};

Expected<ScopeInfo, SyntaxError> analyze_scopes(const Ast& ast);

}  // namespace velmo::js
