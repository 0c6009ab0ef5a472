// The recording channel helpers and the ffmpeg runs of the joins.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "cw/core/files.hpp"
#include "cw/core/process.hpp"
#include "cw/core/unicode.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/recording/ffmpeg.hpp"
#include "cw/recording/merge.hpp"
#include "merge_internal.hpp"

namespace cw::recording {

// ------------------------------------------------------------ shared pieces

Result<std::string> tool_input(const std::filesystem::path& path) {
  auto text = media::input_path(path);
  if (!text) return std::unexpected(RecordingError::invalid_config(text.error().to_string()));
  return unicode::to_valid_utf8(*text);
}

// These options hold only for the input that follows, so they stand before its -i. The protocol
// list limits the input to local files, even when the input itself refers to others.
void add_input_args(std::vector<std::string>& args, std::string text) {
  args.insert(args.end(),
              {"-protocol_whitelist", "file", "-format_whitelist", input_formats, "-i", std::move(text)});
}

// When the path cannot be used, args is left as it was.
Result<void> add_file_input(std::vector<std::string>& args, const std::filesystem::path& path) {
  auto text = tool_input(path);
  if (!text) return std::unexpected(text.error());
  add_input_args(args, std::move(*text));
  return {};
}

std::string trimmed_text(std::string_view bytes) {
  auto valid = unicode::to_valid_utf8(bytes);
  // The trimmed view points into the local string, so it is copied before that string goes away.
  return std::string(unicode::trim_white_space(valid));
}

// Takes milliseconds, while secs3 takes seconds: 1500 here and 1.5 there both give "1.500".
std::string seconds3(double ms) {
  return fmt::format("{:.3f}", ms / 1000.0);
}
std::string secs3(double seconds) {
  return fmt::format("{:.3f}", seconds);
}

std::uint64_t join_bit_rate(std::uint32_t width, std::uint32_t height) {
  // Scales the rate with the pixel count. 1920x1080 gives 8132811, while 640x360 would give about
  // 903645 and is raised to 1500000. Multiplying as doubles avoids overflow of the 32-bit sizes.
  double rate = static_cast<double>(width) * static_cast<double>(height) * 16943358.0 / 4320000.0;
  rate = std::clamp(rate, 1500000.0, 80000000.0);
  return static_cast<std::uint64_t>(rate);
}

std::uint32_t round_up_even(std::uint32_t n) {
  return n % 2 == 1 ? n + 1 : n;
}

// Rounds to a whole rate from 1 to 120: 29.97 gives 30, 0.4 gives 1 and 240 gives 120. The bounds
// are tested before the cast, because casting an infinite or huge double to long is undefined.
long clamped_fps(double fps) {
  double r = std::round(fps);
  if (!(r >= 1)) return 1;  // NaN too
  return r > 120 ? 120 : static_cast<long>(r);
}

// JSON has no way to write NaN or infinity, so those become null.
json::Value float_value(double v) {
  return std::isfinite(v) ? json::Value(v) : json::Value(nullptr);
}

// Makes ffmpeg write its progress as key=value lines to stdout, which run_ffmpeg_job reads, and
// leaves stderr to real errors.
std::vector<std::string> progress_head() {
  return {"-y", "-nostdin", "-hide_banner", "-loglevel", "error", "-progress", "pipe:1", "-nostats"};
}

std::optional<std::uint64_t> progress_of_line(std::string_view line, double cap_ms) {
  // Both accepted keys are exactly 12 characters long, so one offset serves both.
  if (line.size() < 12) return std::nullopt;
  if (!line.starts_with("out_time_us=") && !line.starts_with("out_time_ms=")) return std::nullopt;
  auto rest = unicode::trim_white_space(line.substr(12));
  double value = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  // Both keys are divided by 1000, since ffmpeg gives microseconds under out_time_ms too.
  // "out_time_us=2500000" gives 2500, or 2000 with a cap of 2000. A value such as "N/A" was
  // already turned away, which leaves the last stored progress standing.
  double ms = value / 1000;
  // A NaN cap means no cap.
  if (!std::isnan(cap_ms)) ms = std::min(ms, cap_ms);
  if (!(ms > 0)) return 0;
  // This is 2 to the power 64. Casting a double that large would be undefined, so the result stops
  // at the maximum.
  if (ms >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ms);
}

// Runs ffmpeg to its end, storing progress from its stdout on the way. Cancel is looked at once
// per output line, so it relies on arguments that switch progress output on, as progress_head
// does. Both pointers may be null.
Result<void> run_ffmpeg_job(std::vector<std::string> args, const std::filesystem::path& working_dir,
                            std::string_view action, double cap_ms, std::atomic<std::uint64_t>* progress_ms,
                            const std::atomic<bool>* cancel) {
  auto ffmpeg = ffmpeg_path();
  if (!ffmpeg) return std::unexpected(ffmpeg.error());
  Command command(*ffmpeg, std::move(args));
  command.working_dir = working_dir;
  command.stdin_mode = Stdio::Null;
  command.stdout_mode = Stdio::Pipe;
  command.stderr_mode = Stdio::Pipe;
  auto started = Process::start(command);
  if (!started) return std::unexpected(RecordingError::io(working_dir, started.error().errno_value()));
  Process process = std::move(*started);
  // From here this handle owns the read end, so it can be closed before the wait.
  UniqueFd out(process.take_stdout());

  std::string pending;
  char buffer[8192];
  auto handle_line = [&](std::string_view line) -> bool {
    if (cancel && cancel->load()) return false;
    if (progress_ms) {
      if (auto v = progress_of_line(line, cap_ms)) progress_ms->store(*v);
    }
    return true;
  };
  bool cancelled = false;
  while (!cancelled) {
    ssize_t n = ::read(out.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // End of output or a read error both end the loop. The exit status then decides the result.
    if (n <= 0) break;
    // A line may be split between two reads: "out_time_us=15" followed by "00000\n" is parsed as
    // one line, 1500 ms. What follows the last line break stays here for the next read.
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (;;) {
      auto nl = pending.find('\n', start);
      if (nl == std::string::npos) break;
      // A view into pending, so pending must not change until the line has been handled.
      std::string_view line(pending.data() + start, nl - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!handle_line(line)) {
        cancelled = true;
        break;
      }
      start = nl + 1;
    }
    pending.erase(0, start);
  }
  // The last line may come without a line break.
  if (!cancelled && !pending.empty()) cancelled = !handle_line(pending);
  if (cancelled) {
    // The wait after the kill collects the ended child, so no zombie process remains.
    process.kill();
    (void)process.wait();
    return std::unexpected(RecordingError::capture("cancelled"));
  }
  // Closed before waiting: if reading stopped on an error, ffmpeg gets a write error instead of
  // blocking on a full pipe.
  out.close();
  auto status = process.wait();
  if (!status) return std::unexpected(RecordingError::io(working_dir, status.error().errno_value()));
  if (!status->success()) {
    return std::unexpected(RecordingError::capture(
        fmt::format("ffmpeg could not {}: {}", action, trimmed_text(process.stderr_bytes()))));
  }
  return {};
}

std::string trimmed_stderr(const Output& output) {
  return trimmed_text(output.stderr_bytes);
}

// ------------------------------------------------------------ channel helpers

namespace {

// A missing key and a value of another type both give null, so callers treat them alike. The
// pointer leads into the given value and lasts only while that is unchanged.
const json::Array* array_at(const json::Value& v, std::string_view key) {
  auto* a = v.get(key);
  return a && a->is_array() ? &a->as_array() : nullptr;
}

bool type_is(const json::Value& recorder, std::string_view type) {
  auto* t = recorder.get("type");
  return t && t->is_string() && t->as_string() == type;
}

}  // namespace

// The first recorder of the type decides. If it has no session or no file name, the result is
// nothing, even when a later recorder of that type has one.
std::optional<std::string> recorder_file_of_type(const json::Value& metadata, std::string_view type) {
  auto* recorders = array_at(metadata, "recorders");
  if (!recorders) return std::nullopt;
  for (const auto& r : *recorders) {
    if (!type_is(r, type)) continue;
    auto* sessions = array_at(r, "sessions");
    if (!sessions || sessions->empty()) return std::nullopt;
    auto* name = (*sessions)[0].get("outputFilename");
    if (name && name->is_string()) return name->as_string();
    return std::nullopt;
  }
  return std::nullopt;
}

Result<RecordingChannels> find_recording_channels(const json::Value& metadata) {
  static const json::Array none;
  auto* recorders = array_at(metadata, "recorders");
  // A missing list is treated as an empty one, so it ends in the same "no screen video" error.
  if (!recorders) recorders = &none;
  auto display = std::find_if(recorders->begin(), recorders->end(),
                              [](const json::Value& r) { return type_is(r, "display"); });
  if (display == recorders->end()) {
    return std::unexpected(RecordingError::invalid_config("the recording has no screen video"));
  }
  auto* sessions = array_at(*display, "sessions");
  // Exactly one session is accepted, since only the first session's file is read.
  if (!sessions || sessions->size() != 1) {
    return std::unexpected(
        RecordingError::invalid_config("a recording that was paused and resumed cannot be extended yet"));
  }
  auto* name = (*sessions)[0].get("outputFilename");
  if (!name || !name->is_string()) {
    return std::unexpected(RecordingError::invalid_config("the screen video has no file"));
  }
  RecordingChannels channels;
  channels.screen = name->as_string();
  channels.microphone = recorder_file_of_type(metadata, "microphone");
  channels.system_audio = recorder_file_of_type(metadata, "systemAudio");
  channels.camera = recorder_file_of_type(metadata, "camera");
  // The other type name is tried only when the first gave no file. Microphone, system audio and
  // camera may be absent; only the screen is required.
  if (!channels.camera) channels.camera = recorder_file_of_type(metadata, "webcam");
  return channels;
}

// Moves the end and the length by the same amount and leaves the start alone: with 2500, a
// durationMs of 10000 becomes 12500. Fields that are absent or not numbers are skipped.
void extend_session(json::Value& session, double delta_ms) {
  if (!session.is_object()) return;
  for (std::string_view key : {"durationMs", "processTimeEndMs", "unixEndMs"}) {
    auto* v = session.get(key);
    if (v && v->is_number()) *v = float_value(v->as_number() + delta_ms);
  }
}

void extend_recording_metadata(json::Value& metadata, double delta_ms,
                               const std::optional<std::string>& microphone_file) {
  // Done before the microphone recorder is added, whose session is copied already extended and
  // would otherwise grow twice.
  if (auto* recorders = metadata.get("recorders"); recorders && recorders->is_array()) {
    for (auto& r : recorders->as_array()) {
      auto* sessions = r.get("sessions");
      if (sessions && sessions->is_array() && !sessions->as_array().empty()) {
        extend_session(sessions->as_array()[0], delta_ms);
      }
    }
  }
  json::Value* first = nullptr;
  if (auto* sessions = metadata.get("sessions");
      sessions && sessions->is_array() && !sessions->as_array().empty()) {
    first = &sessions->as_array()[0];
    extend_session(*first, delta_ms);
  }
  if (microphone_file) {
    // Copies the session after its extension, so the new recorder gets the new times. Without
    // sessions it starts from an empty object.
    json::Value session = first ? *first : json::Value(json::Object{});
    if (session.is_object()) session.as_object().insert("outputFilename", *microphone_file);
    std::string_view rest = *microphone_file;
    while (rest.starts_with("channel-")) rest.remove_prefix(8);
    // Keeps the piece up to the next dash: "channel-3-microphone.m4a" leaves "3", and the id
    // becomes "channel-3-microphone". Without a dash the whole remaining name is used.
    rest = rest.substr(0, rest.find('-'));
    if (auto* recorders = metadata.get("recorders"); recorders && recorders->is_array()) {
      json::Object recorder;
      recorder.push_back("configuration", json::Object{{"deviceId", "imported"}});
      recorder.push_back("id", fmt::format("channel-{}-microphone", rest));
      recorder.push_back("sessions", json::Array{std::move(session)});
      recorder.push_back("type", "microphone");
      recorders->as_array().emplace_back(std::move(recorder));
    }
  }
  // Comes last so that the added recorder is covered too.
  metadata = normalize_json_numbers(std::move(metadata));
}

std::string playlist_base(std::string_view name) {
  while (name.ends_with(".m3u8")) name.remove_suffix(5);
  return std::string(name);
}

bool is_playlist_file(std::string_view name, std::string_view playlist) {
  if (name == playlist) return true;
  if (!playlist.ends_with(".m3u8")) return false;
  auto base = playlist_base(playlist);
  // The length test comes first, so the character after the base can be read.
  if (!name.starts_with(base) || name.size() <= base.size() + 1 || name[base.size()] != '-') return false;
  auto rest = name.substr(base.size() + 1);
  if (!rest.ends_with(".mp4") && !rest.ends_with(".m4s")) return false;
  auto digits = rest.substr(0, rest.size() - 4);
  // At least four digits and nothing else. For "channel-1.m3u8", "channel-1-0003.m4s" belongs, but
  // "channel-1-12.m4s" and "channel-1-microphone-0001.m4s" do not, so another channel whose name
  // starts the same is kept apart.
  return digits.size() >= 4 &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Stops at the first name that is not a plain file name and puts it in the error. Absent keys and
// values that are not strings pass.
Result<void> check_plain_names(const json::Value& metadata) {
  auto refuse = [](const std::string& name) {
    return std::unexpected(
        RecordingError::invalid_config("the recording names a file outside its folder: " + name));
  };
  auto check = [&](const json::Value* v) -> Result<void> {
    if (v && v->is_string() && !is_plain_file_name(v->as_string())) return refuse(v->as_string());
    return {};
  };
  auto check_session = [&](const json::Value& s) -> Result<void> {
    // Only the keys listed here and in the recorder loop below are checked, so a new key that
    // names a file has to be added.
    for (std::string_view key :
         {"outputFilename", "mouseMovesFilename", "mouseClicksFilename", "keyStrokesFilename"}) {
      if (auto r = check(s.get(key)); !r) return r;
    }
    return {};
  };
  if (auto* recorders = array_at(metadata, "recorders")) {
    for (const auto& r : *recorders) {
      for (std::string_view key : {"cursorsInfoFile", "cursorImagesFolder"}) {
        if (auto c = check(r.get(key)); !c) return c;
      }
      if (auto* sessions = array_at(r, "sessions")) {
        for (const auto& s : *sessions) {
          if (auto c = check_session(s); !c) return c;
        }
      }
    }
  }
  return {};
}

}  // namespace cw::recording
