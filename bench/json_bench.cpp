// Reading and pretty-writing a large project-like document: cw::json against
// nlohmann::ordered_json and RapidJSON on the same bytes, in the same run.
// RapidJSON reads with full-precision floats and UTF-8 validation, the work
// our reader does (its default float reading may be off by a bit and it
// takes bytes unchecked), and pretty-writes its own document with a
// two-space indent into its own buffer.
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <cstdint>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "cw/core/json.hpp"
#include "ratio_reporter.hpp"

namespace {

using cw::json::Array;
using cw::json::Object;
using cw::json::Value;

// A project of a few scenes with zooms, slices, clips, a cursor track (long
// arrays of floats) and a transcript (many short texts), about 10 MB pretty.
std::string make_document() {
  // The fixed seed makes the engine give the same numbers on every run, so repeated runs of one
  // build time the same document. Adding, dropping or reordering a draw changes every random value
  // after it.
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Each call takes the next draw and scales it, so f(4) lies in [0, 4). Braced lists evaluate
  // left to right, which keeps the order of draws fixed even with several calls in one object.
  auto f = [&](double scale) { return Value(unit(rng) * scale); };
  // Some entries hold multi-byte UTF-8, quotes, a tab or a newline, so the readers must check
  // encoding and undo escapes, and the writers must put the escapes back. Plain words alone would
  // leave those paths untimed.
  const char* words[] = {"the",   "recording",    "shows", "caf\xC3\xA9",  "menu", "\"quoted\"",
                         "click", "\xE6\x97\xA5", "then",  "window\tname", "zoom", "line\nbreak"};

  Array scenes;
  // The cursor track outweighs the rest: 14 scenes of 4000 samples with three numbers each make
  // 168,000 numbers, against 21,000 transcript entries.
  for (int s = 0; s < 14; ++s) {
    Array zooms;
    for (int i = 0; i < 150; ++i) {
      // Zooms start a second apart and last 750 ms, so zoom 2 runs from 2000 to 2750 with a 250 ms
      // gap after it.
      zooms.push_back(Object{{"id", "zoom-" + std::to_string(s) + "-" + std::to_string(i)},
                             {"startMs", Value::from_int(i * 1000)},
                             {"endMs", Value::from_int(i * 1000 + 750)},
                             {"amount", f(4)},
                             {"center", Array{f(1), f(1)}},
                             {"spring", Object{{"stiffness", f(300)}, {"damping", f(40)}, {"mass", 1.0}}},
                             {"auto", i % 3 == 0}});
    }
    Array slices;
    for (int i = 0; i < 80; ++i) {
      // Both arms of the card's conditional are wrapped in Value because they need a common type.
      // Slice 5 gets the title "Chapter 5", while slices 1 to 4 carry null, so the document holds
      // nulls as well as nested objects.
      slices.push_back(Object{
          {"fromMs", Value::from_int(i * 2500)},
          {"toMs", Value::from_int(i * 2500 + 2400)},
          {"speed", f(2)},
          {"card", i % 5 == 0 ? Value(Object{{"title", "Chapter " + std::to_string(i)}}) : Value(nullptr)},
          {"transition", Array{"fade", f(500)}}});
    }
    Array cursor;
    for (int i = 0; i < 4000; ++i) cursor.push_back(Array{f(1920), f(1080), Value::from_int(i * 16)});
    Array transcript;
    for (int i = 0; i < 1500; ++i) {
      transcript.push_back(Object{{"text", words[rng() % std::size(words)]},
                                  {"startMs", Value::from_int(i * 300)},
                                  {"confidence", f(1)}});
    }
    // The four arrays are declared inside the scene loop, so moving them out here is harmless: the
    // next scene starts with new ones. The empty extras object adds an empty container to the
    // document.
    scenes.push_back(Object{{"id", "scene-" + std::to_string(s)},
                            {"name", "Scene \xE2\x84\x96" + std::to_string(s)},
                            {"type", "recording"},
                            {"zooms", std::move(zooms)},
                            {"slices", std::move(slices)},
                            {"cwCursor", std::move(cursor)},
                            {"cwTranscript", std::move(transcript)},
                            {"extras", Object{}}});
  }
  Value root = Object{
      {"json", Object{{"version", "4.0.0"},
                      {"id", "0d9f6a2e-8c1b-4c4e-9a55-3f1f7c2d9b10"},
                      {"name", "Benchmark project"},
                      {"createdAt", "2024-03-01T10:00:00.000Z"},
                      {"config", Object{{"fps", 60}, {"width", 1920}, {"height", 1080}, {"volume", -3}}},
                      {"scenes", std::move(scenes)}}},
      {"meta", Object{{"values", Object{{"createdAt", Array{"Date"}}}}, {"v", 1}}}};
  // The bytes all three readers get are this writer's indented output, so skipping whitespace is
  // part of what the parse rows time.
  return cw::json::to_pretty(root);
}

// The text is built on the first call and shared by reference afterwards. The parse and
// pretty-write functions call this before their timed loops, which keeps the cost of building it
// out of the results.
const std::string& document() {
  static const std::string doc = make_document();
  return doc;
}

void BM_ParseCw(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    // The result lives for one iteration, so the time covers freeing the tree as well as building
    // it. The other two parse loops do the same, and moving the variable out of one loop would
    // skew the comparison.
    auto v = cw::json::parse(doc);
    if (!v) state.SkipWithError(v.error().to_string().c_str());
    benchmark::DoNotOptimize(v);
  }
  // Input size times iterations gives the library the total from which it reports bytes per
  // second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

void BM_ParseNlohmann(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    // There is no error branch because this overload throws on malformed input instead of
    // returning a failure.
    auto v = nlohmann::ordered_json::parse(doc);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

// The flags are a template argument of Parse, so they must be a compile-time constant. The
// pretty-write row parses with the same set.
constexpr unsigned kRapidjsonFlags =
    rapidjson::kParseFullPrecisionFlag | rapidjson::kParseValidateEncodingFlag;

void BM_ParseRapidjson(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    // A new Document per iteration starts with an empty memory pool. A reused one would keep the
    // earlier parses' memory, since the pool is released only when cleared or destroyed.
    rapidjson::Document d;
    d.Parse<kRapidjsonFlags>(doc.data(), doc.size());
    if (d.HasParseError()) state.SkipWithError("rapidjson parse failed");
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

void BM_PrettyCw(benchmark::State& state) {
  // Parsing happens once, ahead of the loop, so only the writing is timed.
  const Value v = *cw::json::parse(document());
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = cw::json::to_pretty(v);
    // The size is taken from the output itself, so each writer's throughput is based on the bytes
    // it really produced.
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_PrettyNlohmann(benchmark::State& state) {
  const auto v = nlohmann::ordered_json::parse(document());
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = v.dump(2);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_PrettyRapidjson(benchmark::State& state) {
  const std::string& doc = document();
  rapidjson::Document d;
  d.Parse<kRapidjsonFlags>(doc.data(), doc.size());
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Buffer and writer are made anew each time: the buffer has to grow from empty, and the writer
    // keeps nesting state that must start at the root.
    rapidjson::StringBuffer out;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(out);
    // PrettyWriter indents by four spaces unless told otherwise, which would give it more bytes to
    // write than the two-space output it is compared with.
    writer.SetIndent(' ', 2);
    d.Accept(writer);
    bytes = out.GetSize();
    benchmark::DoNotOptimize(out.GetString());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The reporter table in main repeats these function names as strings, so a renamed benchmark has
// to be renamed there too.
BENCHMARK(BM_ParseCw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseRapidjson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrettyCw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrettyNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrettyRapidjson)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Each row gives a label, the baseline's name and then ours. By the labels the ratio is baseline
  // time over ours, so 30 ms against 10 ms is 3, and above 1 means cw::json was faster. The
  // closing lambda prints the size in units of a million bytes, building the document if nothing
  // has yet.
  cw::bench::RatioReporter reporter(
      {{"parse ratio (nlohmann::ordered_json time / cw::json time)", "BM_ParseNlohmann", "BM_ParseCw"},
       {"parse ratio (RapidJSON full precision + UTF-8 check time / cw::json time)", "BM_ParseRapidjson",
        "BM_ParseCw"},
       {"pretty-write ratio (nlohmann::ordered_json time / cw::json time)", "BM_PrettyNlohmann",
        "BM_PrettyCw"},
       {"pretty-write ratio (RapidJSON PrettyWriter time / cw::json time)", "BM_PrettyRapidjson",
        "BM_PrettyCw"}},
      [] { std::printf("document: %.1f MB\n", static_cast<double>(document().size()) / 1e6); });
  return cw::bench::run_with_ratios(argc, argv, reporter);
}
