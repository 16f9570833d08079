// Throughput of the template grammar alone (parse_rule from `template`) on
// generated realistic templates of 1 KB to 1 MB, in MB/s. Prints one line per
// case; the per-byte time should stay flat as the size grows. The failing
// cases hold an unclosed expression: at the end (the report run tracks only
// the last element) or at the start, where the expression's body runs over
// the whole text and the report run tracks all of it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "velmo_template_parser/grammar.h"

using velmo::template_parser::parse_rule;
using velmo::template_parser::TemplateRule;

namespace {

// Plain markup: tags with attributes, text, comments; no template syntax.
std::string plain_block(int i) {
  std::string n = std::to_string(i);
  return "<div class=\"row row-" + n + "\" id=\"r" + n + "\" data-index='" + n +
         "'>\n  <!-- row " + n + " -->\n  <a href=\"/items/" + n +
         "?sort=asc&amp;page=2\" title=\"Open item\" target=_blank>Item number " + n +
         " with some descriptive text</a>\n  <img src=\"/static/img/" + n +
         ".png\" alt=\"\" width=64 height=64 />\n  <p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, "
         "sed do eiusmod tempor incididunt ut labore et dolore magna aliqua.</p>\n  <input type=checkbox checked "
         "disabled>\n</div>\n";
}

// Comments left open ("<!--" with no "-->" anywhere after it), each of which
// falls back to a directive: every opener looks for a closer that is missing.
std::string open_comment_block(int i) { return "<!-- note " + std::to_string(i) + " > text\n"; }

// Templates as authored: expressions, directives, comments, containers.
std::string template_block(int i) {
  std::string n = std::to_string(i);
  return "<vl-if cond=\"{{ items and user.is_active }}\">\n  {# listing " + n +
         " #}\n  <ul class=\"list\" #vl-key=\"{{ item.id }}\">\n    <vl-for each=\"item in items\">\n"
         "      <li class=\"{{ 'odd' if loop.index % 2 else 'even' }}\">{{ item.name | title }} &mdash; "
         "{{ format_price(item.price, currency='EUR') }}</li>\n    </vl-for>\n  </ul>\n  <vl-fill name=\"footer\" "
         "data=\"{ total, page as current_page }\">Total: {{ total }}</vl-fill>\n</vl-if>\n"
         "<script>window.cfg = {a: 1, b: \"</p>\"}; // " + n + "\n</script>\n<style>.row-" + n +
         " { color: red; }</style>\n";
}

std::string build(std::size_t size, std::string (*block)(int)) {
  std::string out;
  for (int i = 0; out.size() < size; ++i) out += block(i);
  return out;
}

double seconds_per_parse(const std::string& text, bool should_fail) {
  using clock = std::chrono::steady_clock;
  int reps = 1;
  double best = 1e30;
  // Grow the repetition count until one batch takes ~50 ms, then take the
  // best of five batches.
  while (true) {
    auto t0 = clock::now();
    for (int r = 0; r < reps; ++r) {
      auto result = parse_rule(TemplateRule::template_, text);
      if (static_cast<bool>(result) == should_fail) {
        std::fprintf(stderr, "bench input %s\n", should_fail ? "parses" : "does not parse");
        std::exit(1);
      }
    }
    double s = std::chrono::duration<double>(clock::now() - t0).count();
    if (s >= 0.05) break;
    reps *= 2;
  }
  for (int round = 0; round < 5; ++round) {
    auto t0 = clock::now();
    for (int r = 0; r < reps; ++r) (void)parse_rule(TemplateRule::template_, text);
    best = std::min(best, std::chrono::duration<double>(clock::now() - t0).count() / reps);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";  // run only the cases whose label starts with this
  std::printf("%-28s %10s %12s %10s\n", "case", "bytes", "us/parse", "MB/s");
  struct Case {
    const char* label;
    std::string (*block)(int);
    const char* lead;
    const char* tail;
  };
  for (const Case& c : {Case{"plain markup", &plain_block, "", ""}, Case{"template", &template_block, "", ""},
                        Case{"failing template", &template_block, "", "{{ x"},
                        Case{"failing at the start", &plain_block, "{{ ", ""},
                        Case{"open comments", &open_comment_block, "", ""}}) {
    if (!only.empty() && std::string(c.label).rfind(only, 0) != 0) continue;
    for (std::size_t size : {std::size_t(1) << 10, std::size_t(16) << 10, std::size_t(256) << 10,
                             std::size_t(1) << 20}) {
      std::string text = c.lead + build(size, c.block) + c.tail;
      double s = seconds_per_parse(text, *c.lead || *c.tail);
      std::printf("%-28s %10zu %12.1f %10.1f\n", (std::string(c.label) + " " + std::to_string(size >> 10) + "K").c_str(),
                  text.size(), s * 1e6, text.size() / s / 1e6);
    }
  }
}
