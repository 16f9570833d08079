#include "python_safe_eval/transformer.h"
namespace velmo::safe_eval {
Expected<std::string, std::string> safe_eval(std::string_view) { return unexpected(std::string("not yet")); }
}
