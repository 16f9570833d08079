// Slot checks of one (active locale, output) pair: a Slot variable stands as
// a placeable of its own, never decides a selection and never goes into a
// function, and every translation shows each slot of the output whatever
// variant each selection takes.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "platform/expected.h"
#include "velmo_i18n/common/error.h"
#include "velmo_i18n/compiler/project_graph.h"
#include "velmo_i18n/compiler/reference_checks.h"
#include "velmo_i18n/compiler/source_interface.h"

namespace velmo::i18n {

// Slot name to the fewest times it stands as a direct placeable on any one
// path; an absent name counts 0.
using SlotCounts = std::map<std::string, uint64_t, std::less<>>;

// The slot checks of one compile. A variable is a slot where the definition
// contract of the output whose pattern holds it says so: the reference
// checks made that contract agree with the contract of every output that
// reaches it, so each output's counts are made once per selected locale and
// serve every output that reaches it there.
class SlotChecks {
 public:
  SlotChecks(const ProjectGraph& graph, SourceInterfaces& interfaces) : graph_(graph), interfaces_(interfaces) {}

  // `contract` is the checked output's: its slots must each show.
  Status<I18nError> check_interface_slot_parameters(const OutputKey& key, const CandidateGraph& candidate,
                                                    const Contract& contract);

 private:
  const ProjectGraph& graph_;
  SourceInterfaces& interfaces_;
  std::map<std::string, std::map<OutputKey, SlotCounts>, std::less<>> done_;  // by selected locale
};

}  // namespace velmo::i18n
