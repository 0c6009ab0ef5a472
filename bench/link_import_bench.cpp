// Downloading a 300-part HLS video (182 MB) from a loopback HTTPS server:
// download_loom_hls (each part a request of its own with the signed cookie,
// over pooled connections, fed to ffmpeg's join into one MP4 as it arrives)
// against a bare libcurl loop that fetches the same URLs into files over one
// reused handle.
//
// The ratio printed is the baseline's wall time over ours: our throughput as
// a share of the bare loop's.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "cw/core/files.hpp"
#include "cw/core/process.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/net/test_server.hpp"
#include "cw/recording/import/hls.hpp"
#include "cw/recording/import/loom.hpp"
#include "ratio_reporter.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path fixture = fs::temp_directory_path() / "cw-bench-link-import";

// 150 s of 1280×720 at 10 Mbit/s in half-second parts, made once.
void make_fixture() {
  // The playlist's presence alone decides whether the encode is skipped. After changing the ffmpeg
  // arguments, delete the folder, or the old parts stay in use.
  if (fs::exists(fixture / "media.m3u8")) return;
  fs::create_directories(fixture);
  // HLS parts are cut at keyframes, so -g and -hls_time belong together: 15 frames at 30 fps is
  // one keyframe every 0.5 s, and 150 s gives 300 parts. With -g 30 the parts would last a second
  // and number about 150.
  cw::Command command(*cw::media::ffmpeg_path(), {"-hide_banner",
                                                  "-loglevel",
                                                  "error",
                                                  "-y",
                                                  "-f",
                                                  "lavfi",
                                                  "-i",
                                                  "testsrc2=size=1280x720:rate=30",
                                                  "-f",
                                                  "lavfi",
                                                  "-i",
                                                  "sine=sample_rate=48000",
                                                  "-t",
                                                  "150",
                                                  "-c:v",
                                                  "libx264",
                                                  "-preset",
                                                  "ultrafast",
                                                  "-b:v",
                                                  "10M",
                                                  "-maxrate",
                                                  "10M",
                                                  "-bufsize",
                                                  "10M",
                                                  "-g",
                                                  "15",
                                                  "-c:a",
                                                  "aac",
                                                  "-f",
                                                  "hls",
                                                  "-hls_time",
                                                  "0.5",
                                                  "-hls_playlist_type",
                                                  "vod",
                                                  "-hls_segment_filename",
                                                  "seg%d.ts",
                                                  "media.m3u8"});
  // The output names in the arguments are relative, so this is what puts the parts and the
  // playlist into the fixture folder.
  command.working_dir = fixture;
  // ffmpeg listens for key commands on standard input, so it is kept away from the terminal.
  command.stdin_mode = cw::Stdio::Null;
  auto child = cw::Process::start(command);
  if (!child || !child->wait() || !fs::exists(fixture / "media.m3u8")) {
    std::fprintf(stderr, "could not make the fixture\n");
    std::exit(1);
  }
}

// Binary mode keeps the bytes unchanged, and the empty braces stand for the end iterator. A file
// that can't be opened gives an empty string.
std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The constructor makes the fixture, loads every file into memory, registers the handler and then
// works out the part URLs. Serving from memory keeps the server's disk reads out of both timings.
// The handler captures this, so the object must stay where it was built.
struct Served {
  cw::net::testing::TestHttpsServer server;
  std::map<std::string, std::string> files;
  std::string playlist_url;
  std::vector<std::string> part_urls;

  Served() {
    make_fixture();
    for (const auto& entry : fs::directory_iterator(fixture)) {
      files[entry.path().filename().string()] = read_whole(entry.path());
    }
    // The captured group is the bare file name, so /media/seg12.ts looks up "seg12.ts". The query
    // isn't part of the matched path, and the handler looks at neither query nor cookies. It only
    // reads the map, which was filled before any request arrives.
    server.server().Get("/media/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
      auto it = files.find(req.matches[1]);
      if (it == files.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, "application/octet-stream");
    });
    playlist_url = server.url("/media/media.m3u8?Policy=P&Signature=S&Key-Pair-Id=K");
    // The parts' URLs are resolved against the playlist's own URL, giving the bare loop a ready
    // list to fetch without parsing a playlist while timed.
    auto local = cw::recording::localize_media_playlist(files["media.m3u8"], playlist_url, "v");
    for (const auto& part : local->parts) part_urls.push_back(part.url);
  }
};

// Built on first use and shared by both benchmarks and their repetitions. Each calls it before its
// loop, so encoding the fixture and loading the files aren't timed.
Served& served() {
  static Served s;
  return s;
}

// libcurl expects the number of bytes taken and aborts the transfer on any other count. fwrite
// returns whole items, hence the multiplication: if a full disk lets only 600 of 1000 one-byte
// items through, 600 goes back and the transfer fails.
std::size_t write_to_file(char* data, std::size_t size, std::size_t count, void* file) {
  return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size;
}

void BM_DownloadLoomHls(benchmark::State& state) {
  auto& s = served();
  cw::recording::LoomSettings settings;
  // The client needs the test server's own authority file to accept its certificate.
  settings.ca_file = s.server.ca_file();
  const auto out = fs::temp_directory_path() / "cw-bench-link-out.mp4.part";
  for (auto _ : state) {
    auto done = cw::recording::download_loom_hls(s.playlist_url, out, cw::Progress(), settings);
    if (!done) state.SkipWithError(done.error().to_string().c_str());
  }
  // Every iteration writes to the same path, and the file is removed only after timing ends.
  fs::remove(out);
  state.counters["parts"] = static_cast<double>(s.part_urls.size());
}

void BM_BareCurlLoop(benchmark::State& state) {
  auto& s = served();
  const auto folder = fs::temp_directory_path() / "cw-bench-link-bare";
  const std::string ca = s.server.ca_file().string();
  for (auto _ : state) {
    // The folder is deleted at the end of each pass, so it has to be made again here before any
    // file is opened.
    fs::create_directories(folder);
    // One handle serves the whole pass, so its connection can be reused from one URL to the next.
    // A handle per URL would add a TLS handshake to each of the 301 requests.
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &write_to_file);
    // The playlist goes first because the download under test also starts from the playlist URL.
    // It lands in file "0" and the first part in file "1".
    std::vector<std::string> urls{s.playlist_url};
    urls.insert(urls.end(), s.part_urls.begin(), s.part_urls.end());
    int i = 0;
    for (const auto& url : urls) {
      std::FILE* file = std::fopen((folder / std::to_string(i++)).c_str(), "wb");
      // Options stay set on the handle between transfers, so only the URL and the target file
      // change per request.
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
      if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("transfer failed");
      std::fclose(file);
    }
    // Cleanup closes the connection, so the next pass pays for its own handshake.
    curl_easy_cleanup(curl);
    fs::remove_all(folder);
  }
}

// One iteration is one whole download, repeated five times. Wall time is used because much of the
// work is waiting, or runs in the ffmpeg process, which the benchmark thread's CPU time would
// miss.
BENCHMARK(BM_DownloadLoomHls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_BareCurlLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  // The bare loop is named first as the baseline: 800 ms for it against 1000 ms for ours gives
  // 0.8, just on target. Both names must match the registered functions.
  cw::bench::RatioReporter reporter(
      {{"throughput share of the bare libcurl loop (bare time / ours, target >= 0.8)", "BM_BareCurlLoop",
        "BM_DownloadLoomHls", true}});
  return cw::bench::run_with_ratios(argc, argv, reporter);
}
