// Browser source analysis: free identifiers of directive values, and the
// `$component` initializer facts of component scripts, with UTF-8 byte
// ranges into the caller's text. A text that does not parse or does not pass
// scope analysis gives a false flag with empty lists, never an error.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/expected.h"
#include "platform/javascript/ast.h"
#include "platform/javascript/scope.h"

namespace velmo::browser_analysis {

struct FreeIdentifier {
  std::string name;
  uint32_t start = 0, end = 0;
  bool operator==(const FreeIdentifier&) const = default;
};

struct BrowserSourceAnalysis {
  bool ok = false;
  std::vector<FreeIdentifier> identifiers;
};

// Fails only with the mode error text ("unknown browser analysis mode: {}").
Expected<BrowserSourceAnalysis, std::string> analyze_browser_expression(std::string_view input, std::string_view mode);

// ---- the component visitor

struct InitializerBinding {
  std::string key;
  std::string local_name;
  uint32_t start = 0, end = 0;
  uint32_t symbol = js::kNoSymbol;
  bool plain = false;
};

struct ScopeWrite {
  std::string name;
  uint32_t name_start = 0, name_end = 0;
  uint32_t value_start = 0, value_end = 0;
  bool operator==(const ScopeWrite&) const = default;
};

struct ComponentVisitor {
  std::vector<std::pair<uint32_t, uint32_t>> initializer_spans;
  std::vector<InitializerBinding> bindings;
  std::vector<ScopeWrite> scope_writes;
  const js::ScopeInfo* references = nullptr;
  bool strict_init = false;
};

void walk_component_statements(ComponentVisitor& visitor, const js::Ast& ast, const js::Node& program);

// ---- component source and scope writes

struct BindingFact {
  std::string key;
  std::string local_name;
  uint32_t start = 0, end = 0;
  std::vector<std::pair<uint32_t, uint32_t>> references;
  bool operator==(const BindingFact&) const = default;
};

struct ComponentScriptAnalysis {
  bool ok = false;
  std::vector<FreeIdentifier> free_identifiers;
  std::vector<BindingFact> binding_facts;
  std::vector<ScopeWrite> scope_writes;
};

ComponentScriptAnalysis analyze_component_script(std::string_view input);

// ---- context members

struct ContextMemberAccess {
  std::string context;
  std::string member;
  uint32_t object_start = 0, object_end = 0;
  uint32_t member_start = 0, member_end = 0;
  bool operator==(const ContextMemberAccess&) const = default;
};

struct ContextMembers {
  bool ok = false;
  std::vector<ContextMemberAccess> members;
};

ContextMembers collect_context_members(std::string_view input);

}  // namespace velmo::browser_analysis
