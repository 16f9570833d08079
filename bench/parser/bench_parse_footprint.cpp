// Memory of parse_template's tree: heap bytes allocated during a parse and
// still held by the result, per byte of plain markup (the markup of the
// Python bench's "plain" rows), at 1 MB and 10 MB; and the peak resident set
// of the process after the 10 MB parse. The counts come from this program's
// own global operator new.
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <algorithm>
#include <string>

#include "velmo_template_parser/lang/language.h"
#include "velmo_template_parser/parser.h"

namespace {
std::size_t allocated = 0;  // bytes requested, in total
std::size_t live = 0;       // bytes not yet released

void* allocate(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  std::size_t usable = malloc_usable_size(p);
  allocated += usable;
  live += usable;
  return p;
}
void release(void* p) noexcept {
  if (!p) return;
  live -= malloc_usable_size(p);
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace {

const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "lorem", "ipsum", "dolor", "sit", "amet"};

std::string plain(std::size_t size) {
  std::string out;
  for (std::size_t i = 0; out.size() < size; ++i) {
    std::string w = kWords[(i * 7) % 9], n = std::to_string(i);
    out += "<div class=\"row r" + n + "\"><span title=\"" + w + "\">" + w + " " + w + " " + w + "</span><a href=\"/x/" +
           n + "\">" + w + "</a><br></div>\n";
  }
  return out;
}

// Times the parse and the release of its tree, apart: best of a few rounds
// (the arena's blocks are reused from the second on).
bool time_parse_and_release(const char* label, const std::string& src) {
  using namespace velmo::template_parser;
  double best_parse = 1e9, best_release = 1e9;
  for (int round = 0; round < 15; ++round) {
    auto t0 = std::chrono::steady_clock::now();
    std::optional<Template> tree;
    {
      auto r = parse_template_source(src, velmo::lang::language_provider_for(velmo::lang::kPython), nullptr);
      if (!r) {
        std::printf("%s: parse failed\n", label);
        return false;
      }
      tree.emplace(std::move(r).value());
    }
    auto t1 = std::chrono::steady_clock::now();
    tree.reset();
    auto t2 = std::chrono::steady_clock::now();
    best_parse = std::min(best_parse, std::chrono::duration<double>(t1 - t0).count());
    best_release = std::min(best_release, std::chrono::duration<double>(t2 - t1).count());
  }
  std::printf("%s, best of 15: parse %.1f ms, release %.1f ms\n", label, best_parse * 1e3, best_release * 1e3);
  return true;
}

long max_rss_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

// Parses `src` once and prints the heap its tree holds and what the parse
// allocated, per byte of the template.
bool print_footprint(const char* label, const std::string& src) {
  using namespace velmo::template_parser;
  release_parse_caches();  // nothing left over from the parse before
  long rss_before = max_rss_kb();
  std::size_t a0 = allocated, l0 = live;
  auto t0 = std::chrono::steady_clock::now();
  auto tree = parse_template_source(src, velmo::lang::language_provider_for(velmo::lang::kPython), nullptr);
  auto t1 = std::chrono::steady_clock::now();
  if (!tree) {
    std::printf("%s: parse failed\n", label);
    return false;
  }
  double mb = static_cast<double>(src.size()) / 1e6;
  double secs = std::chrono::duration<double>(t1 - t0).count();
  // What the parse keeps for the next one (the grammar's spare match nodes,
  // released arena blocks) is not the tree's: counted apart.
  std::size_t held_with_caches = live - l0;
  release_parse_caches();
  std::printf(
      "%s %5.1f MB: %6.1f MB/s, %5.1f bytes of heap held by the tree per byte (%4.1f with the parse's caches), "
      "%5.1f bytes allocated per byte, peak RSS %ld MB (%ld MB before the parse)\n",
      label, mb, mb / secs, static_cast<double>(live - l0) / static_cast<double>(src.size()),
      static_cast<double>(held_with_caches) / static_cast<double>(src.size()),
      static_cast<double>(allocated - a0) / static_cast<double>(src.size()), max_rss_kb() / 1024, rss_before / 1024);
  return true;
}

int main(int argc, char** argv) {
  // `--parses N`: only N parses of 1 MB of plain markup, for an instruction
  // count under callgrind (the machine's load moves timings, not counts).
  if (argc == 3 && std::string(argv[1]) == "--parses") {
    std::string src = plain(std::size_t{1} << 20);
    for (int i = std::atoi(argv[2]); i > 0; --i)
      if (!velmo::template_parser::parse_template_source(
              src, velmo::lang::language_provider_for(velmo::lang::kPython), nullptr))
        return 1;
    return 0;
  }
  for (std::size_t size : {std::size_t{1} << 20, std::size_t{10} << 20})
    if (!print_footprint("plain markup", plain(size))) return 1;
  if (!time_parse_and_release("plain markup 1 MB", plain(std::size_t{1} << 20))) return 1;
  // Any other template, from a file named on the command line (the Python
  // bench's authored corpus, say).
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return 1;
    if (!print_footprint(argv[i], text) || !time_parse_and_release(argv[i], text)) return 1;
  }
  return 0;
}
