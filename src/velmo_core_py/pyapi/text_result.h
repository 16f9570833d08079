// A str made from a short UTF-8 result text that is often not ASCII (the
// isolation marks of formatted messages). The interpreter's UTF-8 decoder
// leaves its fast path at the first non-ASCII byte and widens its buffer as
// it goes; decoding here into UCS-4 and handing the characters over in one
// call builds the same str in about half the time.
#pragma once
#include <string_view>

#include "velmo_core_py/pyapi/ref.h"

namespace velmo::py {

// Equal to from_str(text), errors included: text that is not strictly valid
// UTF-8 goes to the interpreter's decoder and fails there as it would.
Ref from_text(std::string_view utf8);

}  // namespace velmo::py
