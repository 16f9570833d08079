// A template parsed the way the formatter parses it, for the formatter's tests.
#pragma once
#include <gtest/gtest.h>

#include <string_view>

#include "velmo_template_formatter/text_layout.h"

inline velmo::template_parser::Template parse_for_test(std::string_view src) {
  auto t = velmo::template_formatter::parse_for_formatter(src, velmo::template_parser::ParseOptions{});
  EXPECT_TRUE(t) << src;
  return t ? std::move(t).value() : velmo::template_parser::Template{};
}
