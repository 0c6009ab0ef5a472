// The music source's file work against bare baselines in the same run:
// import_music_link of a 100 MiB file from a loopback HTTPS server against
// a bare libcurl fetch into memory plus write_file_atomic, and add_recent on
// a library of 500 favourites and 30 recent tracks against writing the same
// JSON with cw::json and write_file_atomic.
//
// The ratios printed are our time over the baseline's (targets: at most 1.2
// for the import, 1.5 for add_recent).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <filesystem>
#include <string>

#include "cw/core/files.hpp"
#include "cw/core/json.hpp"
#include "cw/core/records.hpp"
#include "cw/net/test_server.hpp"
#include "cw/services/jamendo.hpp"
#include "cw/services/music_tracks.hpp"
#include "ratio_reporter.hpp"

namespace {

namespace fs = std::filesystem;
using cw::services::Library;
using cw::services::MusicTrack;

// Parent of the folders the benchmarks below write to; main removes the whole tree after the run.
const fs::path work = fs::temp_directory_path() / "cw-bench-music-library";

struct Served {
  cw::net::testing::TestHttpsServer server;
  // Four bytes of ID3 tag opening, then 100 MiB of filler: 104,857,604 bytes in all. The handler
  // in the constructor refers to this member through this, so the object must not move.
  std::string body = std::string("ID3\x04") + std::string(100u << 20, 'm');
  cw::services::ServiceSettings settings;
  Served() {
    server.server().Get("/song.mp3", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "audio/mpeg");
    });
    settings.ca_file = server.ca_file();
  }
};

// Both transfer benchmarks share this one server. Each calls this before its loop, so building the
// body and starting up stay out of the timing.
Served& served() {
  static Served s;
  return s;
}

// Builds a track whose id, title and links depend only on i: track(5) has id 1000005. Different
// values of i therefore give different ids, which big_library and BM_AddRecent rely on to keep
// their tracks apart.
MusicTrack track(int i) {
  MusicTrack t;
  t.id = std::to_string(1000000 + i);
  t.name = "A fairly long track title number " + std::to_string(i);
  t.artist = "Some Artist";
  t.duration = 185;
  t.download = "https://prod-1.storage.jamendo.com/?trackid=" + t.id + "&format=mp31";
  t.image = "https://usercontent.jamendo.com/?type=album&id=" + t.id + "&width=300";
  t.license_url = "https://creativecommons.org/licenses/by/4.0/";
  t.share_url = "https://www.jamendo.com/track/" + t.id;
  return t;
}

// Favourites get ids 1000000 to 1000499 and recent tracks 1001000 to 1001029, so no track is in
// both lists.
Library big_library() {
  Library library;
  for (int i = 0; i < 500; ++i) library.favorites.push_back(track(i));
  for (int i = 0; i < 30; ++i) library.recent.push_back(track(1000 + i));
  return library;
}

void BM_ImportMusicLink(benchmark::State& state) {
  auto& s = served();
  const fs::path folder = work / "import";
  fs::create_directories(folder);
  const std::string url = s.server.url("/song.mp3");
  for (auto _ : state) {
    auto name = cw::services::import_music_link(s.settings, url, folder);
    if (!name) state.SkipWithError(name.error().c_str());
    state.PauseTiming();
    // The returned name is relative to folder. Removing the file untimed lets the next import
    // start from an empty folder, as the first did.
    if (name) fs::remove(folder / *name);
    state.ResumeTiming();
  }
}

// Must return the full byte count, or libcurl treats the chunk as failed and stops the transfer.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

void BM_BareCurlAndAtomicWrite(benchmark::State& state) {
  auto& s = served();
  const fs::path folder = work / "bare";
  fs::create_directories(folder);
  const std::string url = s.server.url("/song.mp3");
  const std::string ca = s.server.ca_file().string();
  for (auto _ : state) {
    // A new string per iteration, so the cost of growing it to 100 MiB is part of each measured
    // fetch.
    std::string body;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &append_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("transfer failed");
    curl_easy_cleanup(curl);
    // Writes the same body size as the import does, through the atomic writer, so the ratio
    // compares like with like on disk.
    if (!cw::write_file_atomic(folder / "song.mp3", body)) state.SkipWithError("write failed");
    state.PauseTiming();
    fs::remove(folder / "song.mp3");
    state.ResumeTiming();
  }
}

void BM_AddRecent(benchmark::State& state) {
  const fs::path data = work / "data" / "Clipwright";
  auto source = cw::services::jamendo_music_source({}, data);
  // Built anew each time the benchmark library calls this function, which it does with growing
  // iteration counts until the timing is long enough; i restarts with it.
  Library library = big_library();
  int i = 0;
  for (auto _ : state) {
    // Cycles through ids 1002000 to 1002059, none of them in the starting library. The first 60
    // calls each bring a new track, and call 61 comes back to 1002000. A result that tests true is
    // the error, not success.
    if (auto failed = cw::services::add_recent(*source, library, track(2000 + (i++ % 60))))
      state.SkipWithError(failed->c_str());
  }
}

void BM_JsonAndAtomicWrite(benchmark::State& state) {
  const fs::path folder = work / "json";
  fs::create_directories(folder);
  const Library library = big_library();
  for (auto _ : state) {
    // Serializing is inside the loop, so the baseline turns the 530 tracks into text again for
    // each write.
    const std::string text = cw::json::to_pretty(cw::json::serialize(library));
    if (!cw::write_file_atomic(folder / "music-library.json", text)) state.SkipWithError("write failed");
  }
}

// Three iterations in each of three repetitions make nine transfers per side. The count is fixed
// because each one moves 100 MiB.
BENCHMARK(BM_ImportMusicLink)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);
BENCHMARK(BM_BareCurlAndAtomicWrite)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(3);
// No fixed count here: a single add is short, so the library chooses how many to run.
BENCHMARK(BM_AddRecent)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_JsonAndAtomicWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  // Ours comes first in each pair, so lower is better: 120 ms against a baseline of 100 ms prints
  // 1.2, just on the import's target.
  cw::bench::RatioReporter reporter({{"import_music_link / bare libcurl + write_file_atomic (target <= 1.2)",
                                      "BM_ImportMusicLink", "BM_BareCurlAndAtomicWrite", true},
                                     {"add_recent / cw::json + write_file_atomic (target <= 1.5)",
                                      "BM_AddRecent", "BM_JsonAndAtomicWrite", true}});
  const int code = cw::bench::run_with_ratios(argc, argv, reporter);
  // The error_code overload keeps a failed cleanup from throwing, so the benchmarks' own exit code
  // is still returned.
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return code;
}
