// resolve_message alone, on the compiled form of bench/format.py's message:
// what a CompiledCatalog.format call costs below the binding.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "velmo_i18n/catalog/artifact.h"
#include "velmo_i18n/catalog/loader.h"
#include "velmo_i18n/catalog/resolve.h"
#include "velmo_i18n/common/format_registry.h"

using namespace velmo::i18n;

namespace {

// Builds a CompileResult in memory with one "en" bundle holding two messages. It writes the result
// out and loads it back through load_compiled_artifact, so the timings run against the same
// LoadedCatalog form a written artifact gives. The final value() assumes the load succeeds.
LoadedCatalog load() {
  CompileResult r;
  r.artifacts = {{"en",
                  "m0 = Hello { VELMO_TEXT($name) }, you have { VELMO_PLURAL($count) ->\n"
                  "    [one] one new message\n"
                  "   *[other] { VELMO_TEXT($count) } new messages\n"
                  "}\n"
                  "m1 = Hello, { VELMO_TEXT($name) }!\n"}};
  ManifestEntry e;
  e.owner = "app";
  e.owner_source_locale = "en";
  e.definition_path = e.selected_path = "app/en.ftl";
  e.definition_end = 1;
  e.bundle_locale = "en";
  e.selected_layer = "base";
  e.internal_id = "m0";
  e.contract = {{"count", "int"}, {"name", "str"}};
  e.interface["count"] = ParameterMetadata{"int", true, {}};
  e.interface["name"] = ParameterMetadata{"str", true, {}};
  r.manifest["en"]["inbox"] = e;
  // The map assignment above copied e, so this second entry reuses its fields and changes only the
  // id, the contract and the interface, which loses "count".
  e.internal_id = "m1";
  e.contract = {{"name", "str"}};
  e.interface.erase("count");
  r.manifest["en"]["hello"] = e;
  r.formats_revision = format_registry_revision(r.formats);
  r.revision = artifact_revision(r);
  return std::move(load_compiled_artifact(write_compile_result(r))).value();
}

// Thread CPU time, so that a busy machine slows the figures less.
double cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// Calls per timing round. main may replace it with its first argument.
int g_calls = 200000;

template <class F>
double per_call_ns(F&& f) {
  double best = 1e30;
  for (int round = 0; round < 7; ++round) {
    const int kCalls = g_calls;
    double start = cpu_ns();
    for (int i = 0; i < kCalls; ++i) f();
    // Per-call time of one round. Keeping the best of seven rounds means a round slowed by
    // interruptions is simply discarded.
    double ns = (cpu_ns() - start) / kCalls;
    best = ns < best ? ns : best;
  }
  return best;
}

}  // namespace

// An optional argument sets the calls a round (for instruction-counting runs).
int main(int argc, char** argv) {
  if (argc > 1) g_calls = std::atoi(argv[1]);
  LoadedCatalog catalog = load();
  // Tagged arguments: each name maps to an object with a type and a value, and the int is given as
  // the string "5".
  const std::string args = R"({"name": {"type": "str", "value": "Ann"}, "count": {"type": "int", "value": "5"}})";
  const std::string one = R"({"name": {"type": "str", "value": "Ann"}})";
  std::size_t sink = 0;
  // Adding each text size to sink keeps the calls from being dropped as unused. The -> dereference
  // assumes every resolve succeeds.
  double inbox = per_call_ns([&] { sink += resolve_message(catalog, "en", "inbox", args, std::nullopt)->text.size(); });
  double hello = per_call_ns([&] { sink += resolve_message(catalog, "en", "hello", one, std::nullopt)->text.size(); });
  double parse = per_call_ns([&] { sink += parse_tagged_args(args)->size(); });
  std::printf("resolve_message, two arguments with a plural select: %.1f ns\n", inbox);
  std::printf("resolve_message, one argument:                       %.1f ns\n", hello);
  std::printf("parse_tagged_args of the two arguments:              %.1f ns\n", parse);
  // The exit status is 0 when some call produced text, and 1 only if every result was empty.
  return sink == 0;
}
