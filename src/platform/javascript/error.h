// The error record of the JavaScript front end: a message and the byte range
// it is about. Inside the parser a failure unwinds as ParseFailure, caught at
// the entry point and handed out as a value.
#pragma once
#include <cstdint>
#include <string>

namespace velmo::js {

struct SyntaxError {
  std::string message;
  uint32_t start = 0, end = 0;
};

struct ParseFailure {
  SyntaxError error;
};

}  // namespace velmo::js
