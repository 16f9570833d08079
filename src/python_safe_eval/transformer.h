#pragma once
#include <string>
#include <string_view>
#include "platform/expected.h"
namespace velmo::safe_eval {
Expected<std::string, std::string> safe_eval(std::string_view source);
}
