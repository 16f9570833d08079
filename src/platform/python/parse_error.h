// The error of a failed Python parse: a description and the byte range of the
// offending text. `render()` gives "description at byte range A..B".
#pragma once
#include <cstdint>
#include <string>

namespace velmo::python {

struct ParseError {
  std::string message;
  std::uint32_t start = 0, end = 0;

  std::string render() const {
    return message + " at byte range " + std::to_string(start) + ".." + std::to_string(end);
  }
};

}  // namespace velmo::python
