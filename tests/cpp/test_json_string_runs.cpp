// Strings are scanned a word at a time; a stop byte at any place of a word,
// or in the bytes past the last whole word, must end the plain run there.
#include <gtest/gtest.h>

#include <string>

#include "platform/json/reader.h"

using namespace velmo;

namespace {

std::string read(std::string_view text, std::string* error = nullptr) {
  json::Reader r(text);
  std::string out;
  if (!r.read_string(out) || !r.finish()) {
    if (error) *error = r.error().text();
    return "<error>";
  }
  return out;
}

TEST(JsonStringRuns, StopBytesAtEveryOffset) {
  const std::string plain = "abcdefghijklmnopqrstuvwxyz\xc3\xa9\x7f~ !#";
  for (std::size_t at = 0; at <= plain.size(); ++at) {
    std::string head = plain.substr(0, at), tail = plain.substr(at);
    EXPECT_EQ(read("\"" + head + "\\\"" + tail + "\""), head + "\"" + tail) << at;
    EXPECT_EQ(read("\"" + head + "\\\\" + tail + "\""), head + "\\" + tail) << at;
    EXPECT_EQ(read("\"" + head + "\\n" + tail + "\""), head + "\n" + tail) << at;
    EXPECT_EQ(read("\"" + head + "\""), head) << at;
    for (char control : {'\0', '\x01', '\t', '\n', '\x1f'}) {
      std::string error;
      EXPECT_EQ(read("\"" + head + control + tail + "\"", &error), "<error>") << at;
      // Columns count bytes, as the reader reports them everywhere.
      std::string place = control == '\n' ? "line 2 column 0" : "line 1 column " + std::to_string(at + 2);
      EXPECT_EQ(error, "control character (\\u0000-\\u001F) found while parsing a string at " + place)
          << at << " " << int(control);
    }
  }
}

}  // namespace
