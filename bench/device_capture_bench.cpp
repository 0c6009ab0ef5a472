// Camera and audio capture against bare ffmpeg and plain loops, in the same run:
//   (a) camera: 30 s of the camera reader and repeater on the test pattern
//       (CameraRecorder + CameraChannel session), against a bare ffmpeg
//       lavfi → rawvideo → encoder pipeline with the same arguments. CPU time
//       of the children plus, for ours, this process's own threads.
//       Target: CPU ratio <= 1.1.
//   (b) the audio writer on 10 minutes of stereo 10 ms chunks, against bare
//       ffmpeg encoding the same f32le bytes. Target: time ratio <= 1.1.
//   (c) the microphone callback on a 10 ms stereo s16 buffer, against a
//       plain conversion loop into a new float vector. Target: ratio <= 2,
//       one allocation per call.
// Run: build/bench/bench_device_capture (CW_BENCH_CAMERA_SECONDS shortens (a)).
// The counting operator new below pairs malloc with free, which GCC cannot see
// through once inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "cpu_time.hpp"
#include "cw/core/process.hpp"
#include "cw/recording/capture/audio_devices.hpp"
#include "cw/recording/capture/audio_writer.hpp"
#include "cw/recording/capture/camera.hpp"
#include "cw/recording/capture/encode.hpp"
#include "cw/recording/capture/ffmpeg.hpp"
#include "ratio_reporter.hpp"

// Counts allocations, for (c).
static std::atomic<std::uint64_t> g_allocations{0};
// Replaces the global operator new for the whole program, so allocations by libraries and other
// threads count too. Relaxed order is enough because only the total is read. A size of 0 asks for
// 1 byte, since malloc(0) may return null, which would be taken for a failure here.
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Memory comes from malloc above, so both forms of delete must hand it to free.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

namespace fs = std::filesystem;
using namespace cw::recording;

using cw::bench::cpu_seconds;

// mkdtemp replaces the six X's in place, so the pattern has to be a writable string. The caller
// removes the folder.
fs::path new_folder(const char* name) {
  std::string pattern = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

int camera_seconds() {
  const char* v = std::getenv("CW_BENCH_CAMERA_SECONDS");
  // Unset gives 30. Text that is not a number reads as 0 and is raised to 1, so a run lasts at
  // least one second.
  return v ? std::max(1, std::atoi(v)) : 30;
}

// Single quotes keep the shell from expanding anything. A quote inside closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// ---------------------------------------------------------------- (a)

void BM_CameraBarePipeline(benchmark::State& state) {
  const fs::path folder = new_folder("cw-bench-camera-bare");
  const int seconds = camera_seconds();
  for (auto _ : state) {
    // RUSAGE_CHILDREN is a running total over children already waited for, so the cost of this run
    // is the difference between two readings.
    const double before = cpu_seconds(RUSAGE_CHILDREN);
    std::vector<std::string> reader = {"-hide_banner", "-loglevel", "warning", "-nostdin"};
    auto input = camera_input_args(CameraInput::test_pattern())[0];
    reader.insert(reader.end(), input.begin(), input.end());
    // Placed after the input, -t limits the output, so the reader ends by itself and the encoder
    // then sees the end of its input.
    reader.insert(reader.end(), {"-t", std::to_string(seconds)});
    for (auto& a : camera_output_args()) reader.push_back(a);
    // Relies on camera_output_args ending with the format's value and then the output. If that
    // order changes, this index must change too.
    reader[reader.size() - 2] = "rawvideo";  // "-f" "rawvideo" "pipe:1"
    // Raw video has no header, so pixel format, size and rate must be given here and must match
    // what the reader writes.
    std::vector<std::string> encoder = {"-hide_banner", "-loglevel",  "warning",  "-nostdin", "-y",
                                        "-f",           "rawvideo",   "-pix_fmt", "yuv420p",  "-video_size",
                                        "1280x720",     "-framerate", "30",       "-i",       "pipe:0"};
    for (auto& a :
         video_encode_args("channel-1-camera", video_bit_rate(1280, 720, 0.85), video_encoder_name(), 0))
      encoder.push_back(a);
    // The shell joins the two processes with a pipe, so no thread of this process handles the
    // frames.
    std::string script = shell_quoted(cw::media::ffmpeg_path()->string());
    for (auto& a : reader) script += " " + shell_quoted(a);
    script += " | " + shell_quoted(cw::media::ffmpeg_path()->string());
    for (auto& a : encoder) script += " " + shell_quoted(a);
    cw::Command sh("/bin/sh", {"-c", script});
    sh.working_dir = folder;
    auto status = cw::run_status(sh);
    if (!status || !status->success()) state.SkipWithError("bare pipeline failed");
    // Reports CPU seconds in place of elapsed time, which the test's length would fix.
    state.SetIterationTime(cpu_seconds(RUSAGE_CHILDREN) - before);
  }
  fs::remove_all(folder);
}

void BM_CameraRecorderAndRepeater(benchmark::State& state) {
  const fs::path folder = new_folder("cw-bench-camera");
  const int seconds = camera_seconds();
  auto log = *RecorderLog::open(folder);
  for (auto _ : state) {
    const double before_children = cpu_seconds(RUSAGE_CHILDREN);
    const double before_self = cpu_seconds(RUSAGE_SELF);
    {
      // The inner scope destroys the channel and the camera before the CPU time is read below, as
      // a child process counts only once it has been waited for.
      auto camera = CameraRecorder::open(CameraInput::test_pattern(), "Test pattern", log);
      if (!camera) {
        state.SkipWithError("camera did not open");
        break;
      }
      auto channel = CameraChannel::start(*camera, 1, 0.85, log);
      if (!channel || !channel->start_session(folder, 0)) {
        state.SkipWithError("channel did not start");
        break;
      }
      // Capture goes on in the background. The sleeping thread adds almost no CPU time of its own.
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      auto ticks = channel->stop_session();
      // -1 marks a session that gave no count.
      state.counters["slots"] = ticks ? double(*ticks) : -1;
    }
    // Children plus this process, because part of our work runs on threads here, while the bare
    // pipeline works in children alone.
    state.SetIterationTime(cpu_seconds(RUSAGE_CHILDREN) - before_children + cpu_seconds(RUSAGE_SELF) -
                           before_self);
  }
  fs::remove_all(folder);
}

// ---------------------------------------------------------------- (b)

constexpr std::size_t kChunks = 60'000;  // 10 minutes of 10 ms
// 480 frames of two equal channels make 960 floats. The phase runs on from chunk to chunk: 10 ms
// holds 4.4 cycles of 440 Hz, so starting each chunk at zero would put a jump at every border.
std::vector<float> stereo_chunk(std::size_t i) {
  std::vector<float> c(960);
  for (std::size_t f = 0; f < 480; ++f)
    c[2 * f] = c[2 * f + 1] = 0.3f * float(std::sin(2 * 3.14159265 * 440.0 * double(i * 480 + f) / 48000.0));
  return c;
}

void BM_WriterBareFfmpeg(benchmark::State& state) {
  const fs::path folder = new_folder("cw-bench-writer-bare");
  std::vector<std::vector<float>> chunks;
  // Made before timing starts. The 60,000 chunks of 3,840 bytes take about 230 MB.
  for (std::size_t i = 0; i < kChunks; ++i) chunks.push_back(stereo_chunk(i));
  for (auto _ : state) {
    cw::Command c(*cw::media::ffmpeg_path(), {"-hide_banner", "-loglevel", "warning", "-nostdin"});
    for (auto& a : audio_writer_args(48000, 2, "bare.m4a")) c.args.push_back(a);
    c.working_dir = folder;
    c.stdin_mode = cw::Stdio::Pipe;
    c.stdout_mode = cw::Stdio::Null;
    c.stderr_mode = cw::Stdio::Null;
    auto p = cw::Process::start(c);
    for (auto& chunk : chunks) (void)p->write_stdin(std::as_bytes(std::span(chunk)));
    // Ends ffmpeg's input. Without it ffmpeg would wait for more samples and the wait below would
    // not return.
    p->close_stdin();
    (void)p->wait();
  }
  fs::remove_all(folder);
}

void BM_AudioWriter(benchmark::State& state) {
  const fs::path folder = new_folder("cw-bench-writer");
  auto log = RecorderLog::without_file();
  std::vector<std::vector<float>> chunks;
  for (std::size_t i = 0; i < kChunks; ++i) chunks.push_back(stereo_chunk(i));
  for (auto _ : state) {
    state.PauseTiming();
    // push_samples is given each chunk by move, so every iteration needs its own copies, made
    // while the clock is stopped.
    auto copies = chunks;
    auto writer = spawn_audio_writer(48000, 2, log, "SystemAudioRecorder");
    state.ResumeTiming();
    (void)writer->start_file(folder / "writer.m4a");
    auto tx = writer->sender();
    const double t0 = process_clock_ms();
    // Chunks are pushed without pacing but stamped 10 ms apart: the last, 59,999, starts at t0 +
    // 599,990 ms and ends at t0 + 600,000 ms, the time passed to finish_file.
    for (std::size_t i = 0; i < kChunks; ++i) push_samples(tx, std::move(copies[i]), t0 + 10.0 * double(i));
    (void)writer->finish_file(t0 + 10.0 * kChunks);
  }
  fs::remove_all(folder);
}

// ---------------------------------------------------------------- (c)

std::vector<std::int16_t> buffer_10ms() {
  std::vector<std::int16_t> b(960);
  // The subtraction is unsigned and wraps below zero; the conversion to 16 bits restores the
  // negative value. Index 0 gives -10000, index 540 gives 9980 and index 541 starts again at
  // -9983.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::int16_t((i * 37) % 20000 - 10000);
  return b;
}

void BM_PlainConversion(benchmark::State& state) {
  const auto buffer = buffer_10ms();
  const auto allocations = g_allocations.load();
  for (auto _ : state) {
    // A new vector for each call, so the baseline also pays for one allocation.
    std::vector<float> out(buffer.size());
    // Maps the 16-bit range to -1 up to just below 1: -32768 becomes -1.0.
    for (std::size_t i = 0; i < buffer.size(); ++i) out[i] = float(buffer[i]) * (1.0f / 32768.0f);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["allocs/call"] = double(g_allocations.load() - allocations) / double(state.iterations());
}

void BM_MicrophoneCallback(benchmark::State& state) {
  const auto buffer = buffer_10ms();
  // The writer has gone: each chunk is made and sent, then dropped.
  auto [tx, rx] = cw::make_channel<AudioWriterMsg>();
  { auto gone = std::move(rx); }
  MicrophoneCallbackState mic{tx, std::make_shared<LevelCell>(0), 2, 48000, {}};
  const auto now = std::chrono::steady_clock::now();
  const BufferTiming timing{now, now};
  on_microphone_i16(mic, buffer, timing);  // the scratch buffer is made once
  // Read after the first call, so that the scratch buffer's allocation is not spread over the
  // counted calls.
  const auto allocations = g_allocations.load();
  for (auto _ : state) on_microphone_i16(mic, buffer, timing);
  state.counters["allocs/call"] = double(g_allocations.load() - allocations) / double(state.iterations());
}

// One iteration lasts the whole capture time. Manual time makes the library use the CPU seconds
// passed to SetIterationTime.
BENCHMARK(BM_CameraBarePipeline)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_CameraRecorderAndRepeater)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
// Elapsed time, because the encoding runs outside the calling thread, whose CPU time would miss
// it.
BENCHMARK(BM_WriterBareFfmpeg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AudioWriter)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainConversion);
BENCHMARK(BM_MicrophoneCallback);

}  // namespace

int main(int argc, char** argv) {
  // The flag is set on the two rows whose benchmarks use manual or real time, and left out for
  // (c), which keeps the library's default clock.
  cw::bench::RatioReporter reporter({
      {"(a) camera CPU, ours / bare pipeline", "BM_CameraRecorderAndRepeater", "BM_CameraBarePipeline", true},
      {"(b) writer time, ours / bare ffmpeg", "BM_AudioWriter", "BM_WriterBareFfmpeg", true},
      {"(c) microphone callback / plain conversion", "BM_MicrophoneCallback", "BM_PlainConversion"},
  });
  return cw::bench::run_with_ratios(argc, argv, reporter);
}
