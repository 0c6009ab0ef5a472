// Exports of packages made at test time from recordings that ffmpeg makes,
// on the real stack: EGL on llvmpipe, ffmpeg, the file system.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cw/core/files.hpp"
#include "cw/engine/chapters.hpp"
#include "cw/export/export_job.hpp"
#include "cw/export/export_start.hpp"
#include "cw/media/audio.hpp"
#include "cw/media/export_audio.hpp"
#include "cw/media/reader.hpp"
#include "cw/project/checks.hpp"
#include "cw/project/store.hpp"
#include "cw/render/gpu/compositor.hpp"
#include "cw/session/project_from_recording.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/files.hpp"
#include "fixtures.hpp"

namespace cw::exporter {
namespace {

namespace fs = std::filesystem;
using media::VideoCodec;
using media::testing::ffmpeg;
using media::testing::ffprobe_json;

void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ffprobe's JSON by key and index; a missing entry reads as null.
const json::Value& at(const json::Value& v, std::string_view key) {
  static const json::Value null;
  const json::Value* found = v.is_object() ? v.get(key) : nullptr;
  return found ? *found : null;
}
const json::Value& at(const json::Value& v, std::size_t i) {
  static const json::Value null;
  return v.is_array() && i < v.as_array().size() ? v.as_array()[i] : null;
}
std::size_t count(const json::Value& v) {
  return v.is_array() ? v.as_array().size() : 0;
}
std::string text(const json::Value& v) {
  return v.is_string() ? v.as_string() : std::string();
}
double number(const json::Value& v) {
  return v.is_number() ? v.as_number() : -1;
}

// What a recording of the fixture holds.
struct RecordingPlan {
  int width = 320;
  int height = 180;
  double red_s = 1;  // red, then blue
  double blue_s = 0;
  bool camera = false;
  bool microphone = true;
  std::vector<double> markers_ms{};
  // Each frame's red 8 × its number instead of red then blue.
  bool counting = false;
  // The length metadata.json claims for every session, when not the media's.
  std::optional<double> claimed_ms{};
};

std::string session_json(double duration_ms, std::string_view more) {
  return fmt::format(
      "{{\"durationMs\": {0}, \"processTimeStartMs\": 100, \"processTimeEndMs\": {1}, "
      "\"unixStartMs\": 1800000000000, \"unixEndMs\": {2}{3}}}",
      duration_ms, 100 + duration_ms, 1800000000000 + duration_ms, more);
}

// Metadata as the recorder writes it, the media made by ffmpeg -f lavfi.
void write_recording(const fs::path& folder, const RecordingPlan& plan) {
  const double seconds = plan.red_s + plan.blue_s;
  const double ms = plan.claimed_ms.value_or(seconds * 1000);
  auto colour = [&](const char* c, double d) {
    return fmt::format("color=c={}:s={}x{}:r=30:d={}", c, plan.width, plan.height, d);
  };
  fs::create_directories(folder);
  std::string graph = plan.blue_s > 0 ? colour("red", plan.red_s) + "[a];" + colour("blue", plan.blue_s) +
                                            "[b];[a][b]concat=n=2"
                                      : colour("red", plan.red_s);
  if (plan.counting) graph = colour("black", seconds) + ",format=gbrp,geq=r='8*N':g='255-8*N':b=128";
  ASSERT_TRUE(ffmpeg({"-filter_complex", graph, "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0",
                      "-pix_fmt", "yuv444p", (folder / "channel-1-display-0.mp4").string()}));
  std::string recorders = fmt::format(
      "{{\"id\": \"channel-1-display\", \"type\": \"display\", \"configuration\": "
      "{{\"cropRect\": [0, 0, {}, {}]}}, \"sessions\": [{}]}}",
      plan.width, plan.height, session_json(ms, ", \"outputFilename\": \"channel-1-display-0.mp4\""));
  recorders += ", {\"id\": \"channel-0-input\", \"type\": \"input\", \"sessions\": [" +
               session_json(ms, ", \"mouseMovesFilename\": \"mousemoves-0.json\"") + "]}";
  std::string moves = "[";
  for (int i = 0; i < 5; ++i) {
    moves += fmt::format(
        "{}{{\"activeModifiers\":[],\"cursorId\":\"arrow\",\"processTimeMs\":{},\"type\":\"mouseMoved\","
        "\"unixTimeMs\":{},\"x\":{},\"y\":{}}}",
        i ? "," : "", 100 + i * ms / 5, 1800000000000 + i * ms / 5, 20 + i * 30, 20 + i * 10);
  }
  write_text(folder / "mousemoves-0.json", moves + "]");
  if (plan.microphone) {
    ASSERT_TRUE(
        ffmpeg({"-f", "lavfi", "-i", fmt::format("sine=frequency=440:sample_rate=48000:duration={}", seconds),
                "-c:a", "aac", (folder / "channel-2-microphone-0.m4a").string()}));
    recorders += ", {\"id\": \"channel-2-microphone\", \"type\": \"microphone\", \"sessions\": [" +
                 session_json(ms, ", \"outputFilename\": \"channel-2-microphone-0.m4a\"") + "]}";
  }
  if (plan.camera) {
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", fmt::format("color=c=0x00ff00:s=320x320:r=30:d={}", seconds),
                        "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                        (folder / "channel-4-camera-0.mp4").string()}));
    recorders += ", {\"id\": \"channel-4-camera\", \"type\": \"camera\", \"sessions\": [" +
                 session_json(ms, ", \"outputFilename\": \"channel-4-camera-0.mp4\"") + "]}";
  }
  write_text(folder / "metadata.json",
             "{\"omnirecorderVersion\": \"1.0.0\", \"state\": \"complete\", \"recorders\": [" + recorders +
                 "], \"sessions\": [" + session_json(ms, "") + "]}");
}

project::Slice slice(double from_ms, double to_ms) {
  project::Slice s;
  s.id = fmt::format("slice-{}", from_ms);
  s.source_start_ms = from_ms;
  s.source_end_ms = to_ms;
  return s;
}

struct JobRun {
  std::vector<ExportMsg> messages;
  [[nodiscard]] const ExportMsg::Finished& finished() const {
    return std::get<ExportMsg::Finished>(messages.back().value);
  }
  [[nodiscard]] std::size_t progress_count() const {
    std::size_t n = 0;
    for (const auto& m : messages) n += std::holds_alternative<ExportMsg::Progress>(m.value);
    return n;
  }
};

class ExportJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The device check first, so that a machine without Mesa's EGL says so.
    auto gpu = render::create_gpu_device();
    ASSERT_TRUE(gpu) << "no EGL surfaceless device (Mesa): " << gpu.error().to_string();
  }

  fs::path package(const std::string& name, const RecordingPlan& plan,
                   const std::function<void(project::Project&)>& edit = {}) {
    fs::path recording = temp / "recordings" / name;
    write_recording(recording, plan);
    session::RecordingProjectOptions options;
    options.name = name;
    options.projects_dir = temp / "Projects";
    options.markers_ms = plan.markers_ms;
    auto p = session::create_project_from_recording(recording, options);
    EXPECT_TRUE(p);
    if (!p) return {};
    p->project.config.styles.background.type = "color";
    p->project.config.styles.background.color = "#204060";
    p->project.config.styles.shadow.intensity = 0;
    if (edit) edit(p->project);
    EXPECT_TRUE(project::save_project(*p));
    return p->folder;
  }

  ExportSettings settings(const fs::path& folder, const fs::path& output, std::uint32_t height = 180) {
    ExportSettings s;
    s.project_folder = folder;
    s.output_path = output;
    s.frame_rate = 30;
    s.quality = 0.75;
    s.height = height;
    s.details_input.title = "Fixture";
    s.details_input.duration_ms = 1000;
    return s;
  }

  // Runs the job on this thread; the details sender is dropped (composed details).
  JobRun run(ExportSettings s, bool cancelled = false) {
    auto [details_tx, details_rx] = make_channel<engine::VideoDetails>();
    { auto dropped = std::move(details_tx); }
    auto [tx, rx] = make_channel<ExportMsg>();
    std::stop_source stop;
    if (cancelled) stop.request_stop();
    run_export_job(
        ExportJobInput{std::move(s), Progress(stop.get_token()), std::move(details_rx), std::move(tx)});
    return drain(rx);
  }

  // The same as the window starts it: its output folder made first, on a thread of its own.
  JobRun start(ExportSettings s) {
    auto [details_tx, details_rx] = make_channel<engine::VideoDetails>();
    { auto dropped = std::move(details_tx); }
    ExportJob job = ExportJob::start(std::move(s), std::move(details_rx));
    return drain(job.messages());
  }

  static JobRun drain(Receiver<ExportMsg>& rx) {
    JobRun out;
    for (;;) {
      auto m = rx.recv();
      auto* got = received(m);
      if (!got) break;
      out.messages.push_back(std::move(*got));
    }
    return out;
  }

  // What the folder holds besides the given names: a temporary file left behind.
  static std::vector<std::string> other_entries(const fs::path& folder, std::vector<std::string> known) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) {
      auto name = e.path().filename().string();
      if (std::find(known.begin(), known.end(), name) == known.end()) out.push_back(name);
    }
    return out;
  }

  cw::testing::TempFolder temp;
  cw::testing::ScopedEnv data_home{"XDG_DATA_HOME", (temp / "data").string()};
};

// A decoded RGB pixel of a frame read back from the exported file.
struct Rgb {
  int r, g, b;
};
Rgb pixel(const media::DecodedFrame& f, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * f.width + x) * 4;
  return {f.bytes()[at], f.bytes()[at + 1], f.bytes()[at + 2]};
}
void expect_near(Rgb got, Rgb want, int tolerance, const std::string& where) {
  EXPECT_NEAR(got.r, want.r, tolerance) << where;
  EXPECT_NEAR(got.g, want.g, tolerance) << where;
  EXPECT_NEAR(got.b, want.b, tolerance) << where;
}

media::ReaderOptions reader_options(double fps) {
  media::ReaderOptions options;
  options.fps = fps;
  return options;
}

std::vector<media::DecodedFrame> decode_all(const fs::path& file, double fps) {
  std::vector<media::DecodedFrame> frames;
  auto reader = media::open_frame_reader(file, media::Origin::Imported, reader_options(fps));
  EXPECT_TRUE(reader) << reader.error().to_string();
  if (!reader) return frames;
  for (;;) {
    auto f = media::read_video_frame(*reader);
    if (!f || !*f) break;
    frames.push_back(std::move(**f));
  }
  return frames;
}

// The main road: recording → package → session → frames → MP4 with sound,
// chapters and the two text files.
TEST_F(ExportJobTest, FullHdExportWithCrossfadeSoundAndChapters) {
  RecordingPlan plan{
      .width = 1920, .height = 1080, .red_s = 3, .blue_s = 3, .camera = true, .markers_ms = {1500, 4500}};
  fs::path folder = package("Demo", plan, [](project::Project& p) {
    project::Slice second = slice(3500, 6000);
    second.cw_transition = project::Transition{"crossfade", 600};
    p.scenes[0].slices = {slice(0, 2500), second};
  });
  ASSERT_FALSE(folder.empty());
  const fs::path out = temp / "out" / "Demo.mp4";
  fs::create_directories(out.parent_path());
  JobRun r = run(settings(folder, out, 1080));

  // Timeline 0–5000 ms: 150 frames of 33.33 ms.
  ASSERT_TRUE(r.finished().result) << r.finished().result.error();
  EXPECT_EQ(*r.finished().result, out);
  ASSERT_EQ(r.messages.size(), 152u);
  for (std::uint64_t i = 0; i < 150; ++i)
    EXPECT_EQ(std::get<ExportMsg::Progress>(r.messages[i].value), (ExportMsg::Progress{i + 1, 150}));
  const auto& details = std::get<ExportMsg::Details>(r.messages[150].value).details;
  EXPECT_FALSE(details.by_assistant);
  EXPECT_EQ(read_text(media::details_file_path(out)), engine::details_file_text(details));

  auto probe = ffprobe_json(out, {"-show_streams", "-show_format", "-show_chapters"});
  ASSERT_TRUE(probe) << probe.error();
  // Video, sound, and the chapters' text track.
  const json::Value& streams = at((*probe), "streams");
  ASSERT_GE(count(streams), 2u);
  EXPECT_EQ(text(at(at(streams, 0u), "codec_name")), "h264");
  EXPECT_EQ(number(at(at(streams, 0u), "width")), 1920);
  EXPECT_EQ(number(at(at(streams, 0u), "height")), 1080);
  EXPECT_EQ(text(at(at(streams, 0u), "r_frame_rate")), "30/1");
  EXPECT_EQ(text(at(at(streams, 0u), "nb_frames")), "150");
  EXPECT_NEAR(std::stod(std::string(text(at(at(streams, 0u), "duration")))), 5.0, 0.001);
  EXPECT_EQ(text(at(at(streams, 1u), "codec_name")), "aac");
  EXPECT_EQ(text(at(at(streams, 1u), "sample_rate")), "48000");
  EXPECT_EQ(number(at(at(streams, 1u), "channels")), 2);
  const json::Value& chapters = at((*probe), "chapters");
  ASSERT_EQ(count(chapters), 3u);
  std::vector<engine::TimelineChapter> expected_chapters{
      {"", "Chapter 1", 0}, {"", "Chapter 2", 1500}, {"", "Chapter 3", 3500}};
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(text(at(at(at(chapters, i), "tags"), "title")), expected_chapters[i].title);
  EXPECT_EQ(read_text(media::chapters_file_path(out)),
            engine::chapters_text(expected_chapters, 5000).text + "\n");

  std::vector<media::DecodedFrame> frames = decode_all(out, 30);
  ASSERT_EQ(frames.size(), 150u);
  const Rgb red{255, 0, 0}, blue{0, 0, 255}, backdrop{0x20, 0x40, 0x60};
  expect_near(pixel(frames[30], 40, 40), backdrop, 6, "padding");
  expect_near(pixel(frames[30], 1900, 1060), backdrop, 6, "padding");
  expect_near(pixel(frames[30], 400, 300), red, 8, "screen");
  expect_near(pixel(frames[30], 1000, 800), red, 8, "screen");
  // The centre of the camera's rectangle (1490, 720, 225 × 225).
  expect_near(pixel(frames[30], 1602, 832), Rgb{0, 255, 0}, 12, "camera");
  expect_near(pixel(frames[84], 400, 300), Rgb{128, 0, 128}, 10, "mid-crossfade");
  expect_near(pixel(frames[120], 400, 300), blue, 8, "second slice");

  auto sound = media::extract_pcm(out, media::Origin::Imported, 48000, 1, std::nullopt);
  ASSERT_TRUE(sound) << sound.error().to_string();
  std::span<const float> samples(sound->data.get(), sound->sample_count);
  // lavfi's sine is at 1/8 of full scale: a power of about 0.004.
  const auto second = samples.subspan(48000, 48000);
  const double tone = media::testing::tone_power(second, 48000, 440);
  EXPECT_GT(tone, 0.002);
  EXPECT_GT(tone, 100 * media::testing::tone_power(second, 48000, 1000));
}

// Frames go through the GPU and the writer several at a time: every frame
// of the timeline comes out once, in its place.
TEST_F(ExportJobTest, EveryFrameOnceAndInOrder) {
  fs::path folder = package("Counting", RecordingPlan{.microphone = false, .counting = true});
  const fs::path out = temp / "Counting.mp4";
  JobRun r = run(settings(folder, out));
  ASSERT_TRUE(r.finished().result) << r.finished().result.error();
  EXPECT_EQ(r.progress_count(), 30u);
  auto probe = ffprobe_json(out, {"-count_frames", "-show_streams"});
  ASSERT_TRUE(probe) << probe.error();
  EXPECT_EQ(text(at(at(at((*probe), "streams"), 0u), "nb_read_frames")), "30");
  std::vector<media::DecodedFrame> frames = decode_all(out, 30);
  ASSERT_EQ(frames.size(), 30u);
  for (std::size_t i = 0; i < frames.size(); ++i)
    expect_near(pixel(frames[i], 240, 120), Rgb{int(8 * i), int(255 - 8 * i), 128}, 3,
                fmt::format("frame {}", i));
}

TEST_F(ExportJobTest, GifHasNoSoundNorChaptersButDetails) {
  fs::path folder = package("Gif", RecordingPlan{.red_s = 3, .markers_ms = {1500}});
  const fs::path out = temp / "Gif.gif";
  // A killed export's hidden file an hour old goes; one of a running export stays.
  const fs::path stale = temp / ".cw-0123456789abcdef.tmp.gif";
  const fs::path young = temp / ".cw-fedcba9876543210.tmp.mp4";
  write_text(stale, "GIF89a");
  write_text(young, "");
  struct timespec hour_ago[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, stale.c_str(), hour_ago, 0), 0);
  JobRun r = run([&] {
    auto s = settings(folder, out, 90);
    s.codec = VideoCodec::Gif;
    return s;
  }());
  ASSERT_TRUE(r.finished().result) << r.finished().result.error();
  EXPECT_EQ(r.progress_count(), 90u);
  auto probe = ffprobe_json(out, {"-show_streams", "-show_chapters"});
  ASSERT_TRUE(probe) << probe.error();
  ASSERT_EQ(count(at((*probe), "streams")), 1u);
  EXPECT_EQ(text(at(at(at((*probe), "streams"), 0u), "codec_name")), "gif");
  EXPECT_EQ(number(at(at(at((*probe), "streams"), 0u), "width")), 160);
  EXPECT_EQ(count(at((*probe), "chapters")), 0u);
  EXPECT_FALSE(fs::exists(media::chapters_file_path(out)));
  EXPECT_TRUE(fs::exists(media::details_file_path(out)));
  EXPECT_TRUE(std::holds_alternative<ExportMsg::Details>(r.messages[r.messages.size() - 2].value));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(young));
}

TEST_F(ExportJobTest, CancelBeforeAFrameLeavesAnEarlierFileAlone) {
  fs::path folder = package("Cancel", RecordingPlan{});
  const fs::path out = temp / "out" / "Cancel.mp4";
  write_text(out, "an earlier export");
  JobRun r = run(settings(folder, out), /*cancelled=*/true);
  ASSERT_EQ(r.messages.size(), 1u);
  ASSERT_FALSE(r.finished().result);
  EXPECT_EQ(r.finished().result.error(), "cancelled");
  EXPECT_EQ(read_text(out), "an earlier export");
  EXPECT_EQ(other_entries(out.parent_path(), {"Cancel.mp4"}), std::vector<std::string>{});

  fs::remove(out);
  r = run(settings(folder, out), true);
  EXPECT_EQ(r.finished().result.error(), "cancelled");
  EXPECT_FALSE(fs::exists(out));
}

// The job on its own thread, as the dialog starts it: cancelling after the
// last frame does not stop it, and the details sent in time are the ones used.
TEST_F(ExportJobTest, CancelAfterTheLastFrameAndSentDetails) {
  fs::path folder = package("Sent", RecordingPlan{.red_s = 0.5});
  const fs::path out = temp / "Sent.mp4";
  auto [details_tx, details_rx] = make_channel<engine::VideoDetails>();
  ExportJob job = ExportJob::start(settings(folder, out), std::move(details_rx));
  JobRun r;
  for (;;) {
    auto m = job.messages().recv();
    auto* got = received(m);
    ASSERT_TRUE(got) << "the job ended without its final message";
    r.messages.push_back(*got);
    if (auto* p = std::get_if<ExportMsg::Progress>(&got->value); p && p->frames_done == p->frames_total)
      break;
  }
  job.cancel();
  const engine::VideoDetails sent{"Sent title", "About it", {"tag"}, true};
  EXPECT_FALSE(details_tx.send(sent));
  JobRun rest = drain(job.messages());
  ASSERT_EQ(rest.messages.size(), 2u);
  EXPECT_EQ(std::get<ExportMsg::Details>(rest.messages[0].value).details, sent);
  ASSERT_TRUE(rest.finished().result) << rest.finished().result.error();
  EXPECT_EQ(read_text(media::details_file_path(out)), engine::details_file_text(sent));
  EXPECT_EQ(r.progress_count(), 15u);
}

// A listener started with the job hears of every message, in order, once
// it is on the channel: a window it wakes finds what woke it.
TEST_F(ExportJobTest, TheListenerHearsEachMessageOnceItIsOnTheChannel) {
  fs::path folder = package("Told", RecordingPlan{.red_s = 0.5});
  auto [details_tx, details_rx] = make_channel<engine::VideoDetails>();
  { auto none = std::move(details_tx); }  // composed details, no wait
  std::mutex mutex;
  std::condition_variable told_one;
  std::vector<ExportMsg> told;
  ExportJob job = ExportJob::start(settings(folder, temp / "Told.mp4"), std::move(details_rx),
                                   [&](const ExportMsg& msg) {
                                     std::lock_guard lock(mutex);
                                     told.push_back(msg);
                                     told_one.notify_one();
                                   });
  JobRun r;
  std::unique_lock lock(mutex);
  while (r.messages.empty() || !std::holds_alternative<ExportMsg::Finished>(r.messages.back().value)) {
    told_one.wait(lock, [&] { return told.size() > r.messages.size(); });
    while (r.messages.size() < told.size()) {
      auto m = job.messages().try_recv();
      auto* got = received(m);
      ASSERT_TRUE(got) << "told of message " << r.messages.size() + 1 << " before it was on the channel";
      r.messages.push_back(*got);
    }
  }
  lock.unlock();
  ASSERT_EQ(told.size(), r.messages.size());
  for (std::size_t i = 0; i < told.size(); ++i) EXPECT_TRUE(told[i].value == r.messages[i].value) << i;
  ASSERT_TRUE(r.finished().result) << r.finished().result.error();
  EXPECT_EQ(r.progress_count(), 15u);
}

// Our child processes whose command line names `file`.
std::vector<pid_t> children_reading(const fs::path& file) {
  std::vector<pid_t> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = read_text(e.path() / "stat");
    // "pid (comm) state ppid …": comm may hold spaces, so read after the last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || ppid != ::getpid()) continue;
    std::string cmdline = read_text(e.path() / "cmdline");
    if (cmdline.find(file.string()) != std::string::npos) out.push_back(std::stoi(name));
  }
  return out;
}

// The screen's decoder dies mid-way: the error is reported and the output
// path keeps the earlier export; no temporary file stays.
TEST_F(ExportJobTest, ScreenDecoderFailureMidWayKeepsTheEarlierExport) {
  fs::path folder = package("Broken", RecordingPlan{.red_s = 3});
  const fs::path out = temp / "out" / "Broken.mp4";
  write_text(out, "an earlier export");
  const fs::path screen = folder / "recording" / "channel-1-display-0.mp4";

  auto [details_tx, details_rx] = make_channel<engine::VideoDetails>();
  { auto none = std::move(details_tx); }  // composed details, no wait
  ExportJob job = ExportJob::start(settings(folder, out), std::move(details_rx));
  // Once frames flow, kill the ffmpeg that decodes the screen (a child of ours).
  bool killed = false;
  JobRun r;
  for (;;) {
    auto m = job.messages().recv();
    auto* got = received(m);
    ASSERT_TRUE(got);
    r.messages.push_back(*got);
    if (std::holds_alternative<ExportMsg::Finished>(got->value)) break;
    if (killed || std::get<ExportMsg::Progress>(got->value).frames_done < 10) continue;
    for (pid_t pid : children_reading(screen))
      if (::kill(pid, SIGKILL) == 0) killed = true;
    ASSERT_TRUE(killed) << "no decoder of the screen found";
  }
  ASSERT_FALSE(r.finished().result);
  EXPECT_NE(r.finished().result.error(), "cancelled");
  EXPECT_LT(r.progress_count(), 90u);
  EXPECT_EQ(read_text(out), "an earlier export");
  EXPECT_EQ(other_entries(out.parent_path(), {"Broken.mp4"}), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(media::details_file_path(out)));
}

// A folder where the chapters file goes: the finished video is still a success.
TEST_F(ExportJobTest, ChaptersFileThatCannotBeWrittenKeepsTheVideo) {
  fs::path folder = package("Chapters", RecordingPlan{.red_s = 3, .markers_ms = {1500}});
  const fs::path out = temp / "Chapters.mp4";
  fs::create_directories(media::chapters_file_path(out));
  JobRun r = run(settings(folder, out));
  ASSERT_TRUE(r.finished().result) << r.finished().result.error();
  auto probe = ffprobe_json(out, {"-show_chapters"});
  ASSERT_TRUE(probe) << probe.error();
  EXPECT_EQ(count(at((*probe), "chapters")), 2u);
  EXPECT_TRUE(fs::is_directory(media::chapters_file_path(out)));
  EXPECT_TRUE(fs::exists(media::details_file_path(out)));
}

// ProRes 4444 keeps alpha: a half-transparent backdrop decodes to its
// straight colour, not the premultiplied one.
TEST_F(ExportJobTest, ProResGetsStraightAlpha) {
  fs::path folder = package("Alpha", RecordingPlan{.red_s = 0.2},
                            [](project::Project& p) { p.config.styles.background.color = "#ff800080"; });
  const fs::path out = temp / "Alpha.mov";
  JobRun r = run([&] {
    auto s = settings(folder, out);
    s.codec = VideoCodec::ProRes;
    s.include_audio = false;
    return s;
  }());
  ASSERT_TRUE(r.finished().result) << r.finished().result.error();
  auto reader = media::open_frame_reader(out, media::Origin::Imported, reader_options(30));
  ASSERT_TRUE(reader);
  auto f = media::read_video_frame(*reader);
  ASSERT_TRUE(f && *f);
  expect_near(pixel(**f, 4, 4), Rgb{255, 128, 0}, 4, "straight backdrop");
  auto probe = ffprobe_json(out, {"-show_streams"});
  ASSERT_TRUE(probe);
  EXPECT_EQ(text(at(at(at((*probe), "streams"), 0u), "pix_fmt")), "yuva444p12le");
}

TEST_F(ExportJobTest, ATimeOutOfRangeIsRefusedWithoutFfmpegsWords) {
  // The longest time a project may hold is far more than an export takes.
  fs::path folder = package("Huge", RecordingPlan{}, [](project::Project& p) {
    p.scenes.front().slices.front().source_end_ms = project::longest_time_ms;
  });
  JobRun r = run(settings(folder, temp / "Huge.mp4"));
  ASSERT_FALSE(r.finished().result);
  EXPECT_EQ(r.finished().result.error(),
            "the video would be 100 hours long or more: a clip or title card of the project has a time out "
            "of range");
  EXPECT_FALSE(fs::exists(temp / "Huge.mp4"));
}

// A recording whose metadata claims a length no recording has: its project
// takes the length the screen file plays, opens and exports that.
TEST_F(ExportJobTest, ARecordingClaimingAnImpossibleLengthExportsWhatItHolds) {
  for (double claimed : {1e308, 18446744073709551616.0}) {
    SCOPED_TRACE(claimed);
    const std::string name = fmt::format("Claim {}", claimed);
    fs::path folder = package(name, RecordingPlan{.red_s = 1, .claimed_ms = claimed});
    ASSERT_FALSE(folder.empty());
    JobRun r = run(settings(folder, temp / (name + ".mp4")));
    ASSERT_TRUE(r.finished().result) << r.finished().result.error();
    auto probe = ffprobe_json(temp / (name + ".mp4"), {"-show_format"});
    ASSERT_TRUE(probe);
    EXPECT_NEAR(std::stod(text(at(at(*probe, "format"), "duration"))), 1.0, 0.1);
  }
}

// ffmpeg fails as the disk fills up, here while it writes the container's
// trailer (which ffmpeg itself ends with status 0): the export fails, its
// error names the file the user asked for, not the hidden one it was
// writing, and nothing is left.
TEST_F(ExportJobTest, AFailureNamesTheFileAskedFor) {
  fs::path folder = package("Odd", RecordingPlan{.red_s = 1, .counting = true});
  const fs::path out = temp / "out" / "Odd.mp4";
  cw::testing::SmallTmpfs disk(out.parent_path(), "4k");
  if (!disk.mounted()) GTEST_SKIP() << "this process may not mount a small disk";
  JobRun r = run(settings(folder, out, 720));
  ASSERT_FALSE(r.finished().result);
  const std::string& error = r.finished().result.error();
  EXPECT_NE(error.find(out.string()), std::string::npos) << error;
  EXPECT_EQ(error.find("/.cw-"), std::string::npos) << error;
  EXPECT_EQ(other_entries(out.parent_path(), {}), std::vector<std::string>{});
}

// An export never lands in a project package, as the path is written or
// where its links lead: the recording it reads stays as it was, nothing is
// made there (no folder, no temporary file), and the message says where
// exports may go. A folder merely named like a package is no package.
TEST_F(ExportJobTest, AnOutputInsideAPackageIsRefusedBeforeAnythingIsWritten) {
  const fs::path folder = package("Kept", RecordingPlan{.red_s = 0.5, .microphone = false});
  ASSERT_FALSE(folder.empty());
  const fs::path recording = folder / "recording" / "channel-1-display-0.mp4";
  const std::string recorded = read_text(recording);
  ASSERT_FALSE(recorded.empty());
  fs::create_directory_symlink(folder / "recording", temp / "linked");
  fs::create_directory_symlink(folder, temp / "shortcut");
  fs::create_directories(temp / "Kept.clipwright.bak");
  const auto package_entries = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder)) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = package_entries();
  const std::string refusal =
      "Exports can't be saved inside a project package (" + folder.string() +
      "): they would overwrite or clutter the project's own files. Choose a folder outside it, such as " +
      folder.parent_path().string() + ".";

  struct Case {
    fs::path output;
    bool refused;
  } cases[] = {
      {recording, true},                                    // the package's own recording
      {folder / "exported.mp4", true},                      // a new file at depth 1
      {folder / "exports" / "new" / "out.mp4", true},       // folders that do not exist yet
      {temp / "linked" / "channel-1-display-0.mp4", true},  // a folder linked into the package
      {temp / "linked" / "new.mp4", true},
      {temp / "shortcut" / "out.mp4", true},              // a link to the package itself
      {temp / "Kept.clipwright.bak" / "out.mp4", false},  // only named like one
      {temp / "sibling" / "out.mp4", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output.string());
    EXPECT_EQ(output_path_refusal(settings(folder, c.output)).has_value(), c.refused);
    if (!c.refused) {
      create_output_folder(settings(folder, c.output));
      JobRun r = run(settings(folder, c.output));
      ASSERT_TRUE(r.finished().result) << r.finished().result.error();
      EXPECT_TRUE(fs::is_regular_file(c.output));
      continue;
    }
    create_output_folder(settings(folder, c.output));
    JobRun r = run(settings(folder, c.output));
    ASSERT_EQ(r.messages.size(), 1u);  // no frame was drawn
    ASSERT_FALSE(r.finished().result);
    EXPECT_EQ(r.finished().result.error(), refusal);
    EXPECT_EQ(read_text(recording), recorded);
    EXPECT_EQ(package_entries(), before);
  }
  // The project still exports where exports go.
  JobRun again = run(settings(folder, temp / "sibling" / "again.mp4"));
  ASSERT_TRUE(again.finished().result) << again.finished().result.error();
}

// Every file under `folder` with its bytes, to show that nothing in it changed.
std::map<std::string, std::string> tree(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    files[fs::relative(e.path(), folder).string()] = e.is_regular_file() ? read_text(e.path()) : "<folder>";
  return files;
}

// A package is told by what it holds, as the open tells it, not by its
// folder's name: renamed without its suffix, with the suffix in capitals, or
// bind-mounted onto a folder of another name, it still gets no export, and
// nothing is made in it. The refusal names the folder the export would land
// in as it resolves.
TEST_F(ExportJobTest, APackageIsKnownByWhatItHoldsWhateverItsName) {
  const fs::path made = package("Named", RecordingPlan{.red_s = 0.5});
  ASSERT_FALSE(made.empty());
  struct Variant {
    const char* name;
    bool bind_mount;
  } variants[] = {{"Demo", false}, {"Demo.Clipwright", false}, {"mounted", true}};
  fs::path folder = made;
  for (const auto& v : variants) {
    SCOPED_TRACE(v.name);
    const fs::path at = temp / "Projects" / v.name;
    struct Unmount {
      fs::path at;
      ~Unmount() {
        if (!at.empty()) ::umount2(at.c_str(), MNT_DETACH);
      }
    } unmount;
    if (v.bind_mount) {
      fs::create_directories(at);
      if (::mount(folder.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        GTEST_SKIP() << "this process may not bind-mount (" << std::strerror(errno) << ")";
      }
      unmount.at = at;
    } else {
      fs::rename(folder, at);
      folder = at;
    }
    const std::map<std::string, std::string> before = tree(folder);
    const std::string refusal =
        "Exports can't be saved inside a project package (" + at.string() +
        "): they would overwrite or clutter the project's own files. Choose a folder outside it, such as " +
        at.parent_path().string() + ".";
    for (const fs::path& output :
         {at / "recording" / "channel-1-display-0.mp4", at / "recording" / "channel-2-microphone-0.m4a",
          at / "exported.mp4", at / "exports" / "new" / "out.mp4"}) {
      SCOPED_TRACE(output.string());
      const JobRun r = start(settings(folder, output));
      ASSERT_EQ(r.messages.size(), 1u);  // no frame was drawn
      ASSERT_FALSE(r.finished().result);
      EXPECT_EQ(r.finished().result.error(), refusal);
      EXPECT_EQ(tree(folder), before);
    }
    // It still exports, where exports go.
    const fs::path out = temp / "out" / (std::string(v.name) + ".mp4");
    JobRun again = start(settings(at, out));
    ASSERT_TRUE(again.finished().result) << again.finished().result.error();
    EXPECT_TRUE(fs::is_regular_file(out));
  }
}

// An output the job cannot write is refused in the program's own words
// before anything is drawn or made: an extension other than the format's,
// none at all, a folder standing at the path, a path that ends in a slash.
// Nothing is left in the output folder, not even a folder the path named.
TEST_F(ExportJobTest, AnOutputThatCannotBeWrittenIsRefusedAtTheStart) {
  const fs::path folder = package("Odd", RecordingPlan{.red_s = 0.5});
  ASSERT_FALSE(folder.empty());
  const fs::path out = temp / "out";
  fs::create_directories(out / "existing.mp4");
  const struct {
    fs::path output;
    VideoCodec codec;
    std::string says;
  } cases[] = {
      {out / "x.txt", VideoCodec::H264, "path must end in .mp4 for the MP4 format"},
      {out / "Odd.notavideo", VideoCodec::H264, "path must end in .mp4 for the MP4 format"},
      {out / "no extension", VideoCodec::H264, "path must end in .mp4 for the MP4 format"},
      {out / "new" / "y.mp4", VideoCodec::Gif, "path must end in .gif for the GIF format"},
      {out / "y.gif", VideoCodec::ProRes, "path must end in .mov for the MOV format"},
      {out / "y.mp4", VideoCodec::WebM, "path must end in .webm for the WebM format"},
      {out / "existing.mp4", VideoCodec::H264,
       (out / "existing.mp4").string() + " is a folder: the export needs a file name of its own"},
      {folder, VideoCodec::H264, folder.string() + " is a folder: the export needs a file name of its own"},
      {out / "v.mp4/", VideoCodec::H264, "the export has no output file name"},
      {out / "made" / "v.mp4/", VideoCodec::H264, "the export has no output file name"},
  };
  const std::map<std::string, std::string> package_before = tree(folder);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output.string());
    ExportSettings s = settings(folder, c.output);
    s.codec = c.codec;
    const JobRun r = start(std::move(s));
    ASSERT_EQ(r.messages.size(), 1u);  // no frame was drawn
    ASSERT_FALSE(r.finished().result);
    EXPECT_EQ(r.finished().result.error(), c.says);
    EXPECT_EQ(other_entries(out, {"existing.mp4"}), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_empty(out / "existing.mp4"));
    EXPECT_EQ(tree(folder), package_before);
  }
  // Names that fit their format export.
  for (const auto& [name, codec] :
       {std::pair{"ok.mp4", VideoCodec::H264}, std::pair{"ok.gif", VideoCodec::Gif}}) {
    ExportSettings s = settings(folder, out / name);
    s.codec = codec;
    JobRun r = run(std::move(s));
    ASSERT_TRUE(r.finished().result) << r.finished().result.error();
    EXPECT_TRUE(fs::is_regular_file(out / name));
  }
}

TEST_F(ExportJobTest, MissingPackageFinishesWithItsError) {
  JobRun r = run(settings(temp / "nothing.clipwright", temp / "x.mp4"));
  ASSERT_EQ(r.messages.size(), 1u);
  ASSERT_FALSE(r.finished().result);
  EXPECT_FALSE(r.finished().result.error().empty());
  EXPECT_FALSE(fs::exists(temp / "x.mp4"));
}

}  // namespace
}  // namespace cw::exporter
