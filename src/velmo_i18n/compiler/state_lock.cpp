/*
 * Builds the error a poisoned StateLock returns instead of running its section.
 */
#include "velmo_i18n/compiler/state_lock.h"

#include <string>

#include "velmo_i18n/common/codes.h"

namespace velmo::i18n {

I18nError compiler_poisoned_error() {
  return I18nError(codes::kCompilerPoisoned, std::string(texts::kCompilerPoisoned));
}

}  // namespace velmo::i18n
