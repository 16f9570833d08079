// Slot checks of one (active locale, output) pair: a Slot variable stands as
// a placeable of its own, never decides a selection and never goes into a
// function, and every translation shows each slot of the output whatever
// variant each selection takes.
#pragma once
#include "platform/expected.h"
#include "velmo_i18n/common/error.h"
#include "velmo_i18n/compiler/project_graph.h"
#include "velmo_i18n/compiler/reference_checks.h"
#include "velmo_i18n/compiler/source_interface.h"

namespace velmo::i18n {

// `contract` is the checked output's; it decides which variables are slots
// in every pattern the walk enters.
Status<I18nError> check_interface_slot_parameters(const ProjectGraph& graph, const OutputKey& key,
                                                  const CandidateGraph& candidate, const Contract& contract);

}  // namespace velmo::i18n
