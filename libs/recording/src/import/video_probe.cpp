// ffprobe's view of a video file, and the test for a video file to import.

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "cw/core/files.hpp"
#include "cw/core/process.hpp"
#include "cw/core/unicode.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/media/mp4_box.hpp"
#include "cw/media/probe.hpp"
#include "cw/recording/capture/ffmpeg.hpp"
#include "cw/recording/import/import.hpp"
#include "join/ffmpeg_job.hpp"

namespace cw::recording {

namespace {

const json::Value* member(const json::Value& v, std::string_view key) {
  return v.get(key);
}

bool is_string_eq(const json::Value* v, std::string_view s) {
  return v && v->is_string() && v->as_string() == s;
}

// Zero means unusable: a missing value, one that is not an unsigned integer, or one too large for
// 32 bits. 4294967297 gives 0 here, where a bare cast would give 1. read_video_probe() refuses a
// zero side.
std::uint32_t coded_side(const json::Value* v) {
  if (!v) return 0;
  if (v->kind() == json::Kind::UInt) {
    auto u = v->as_uint();
    return u > std::numeric_limits<std::uint32_t>::max() ? 0 : static_cast<std::uint32_t>(u);
  }
  return 0;
}

// ffprobe prints durations as JSON strings such as "12.5"; a JSON number in that place counts as
// missing.
std::optional<double> string_float(const json::Value* v) {
  if (!v || !v->is_string()) return std::nullopt;
  return media::parse_decimal(v->as_string());
}

// Rounds to a whole degree and folds it into 0..359: -90 becomes 270, 450 becomes 90, 89.6 becomes
// 90. Not-a-number gives 0.
std::int32_t whole_degrees(double raw) {
  if (std::isnan(raw)) return 0;
  double r = std::round(raw);  // halves away from zero
  std::int64_t wide = 0;
  // Clamped before the cast, since converting a double outside the integer's range is undefined
  // behaviour.
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    wide = std::numeric_limits<std::int32_t>::max();
  } else if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    wide = std::numeric_limits<std::int32_t>::min();
  } else {
    wide = static_cast<std::int64_t>(r);
  }
  auto m = wide % 360;
  if (m < 0) m += 360;
  return static_cast<std::int32_t>(m);
}

}  // namespace

// Picture size and duration are required and their absence is an error, as is a document without a
// video stream. The rest has fallbacks: rotation 0, 60 frames per second, and the codec left as
// VideoProbe sets it.
Result<VideoProbe> read_video_probe(const json::Value& document) {
  static const json::Array none;
  const json::Array* streams = &none;
  if (auto* s = member(document, "streams"); s && s->is_array()) streams = &s->as_array();

  const json::Value* video = nullptr;
  // The first video stream in ffprobe's order is the one described; later ones are ignored.
  for (const auto& s : *streams) {
    if (is_string_eq(s.get("codec_type"), "video")) {
      video = &s;
      break;
    }
  }
  if (!video) return std::unexpected(RecordingError::invalid_config("the file has no video"));

  auto coded_w = coded_side(video->get("width"));
  auto coded_h = coded_side(video->get("height"));
  if (coded_w == 0 || coded_h == 0) {
    return std::unexpected(RecordingError::invalid_config("the video has no picture size"));
  }

  // Side data is asked first, where the rotation is a number. The "rotate" tag, a string, is used
  // only when no side data entry has one.
  std::optional<double> raw;
  if (auto* side = video->get("side_data_list"); side && side->is_array()) {
    for (const auto& entry : side->as_array()) {
      if (auto* r = entry.get("rotation"); r && r->is_number()) {
        raw = r->as_number();
        break;
      }
    }
  }
  if (!raw) {
    if (auto* tags = video->get("tags"); tags && tags->is_object()) raw = string_float(tags->get("rotate"));
  }
  VideoProbe probe;
  probe.rotation = whole_degrees(raw.value_or(0));
  // The coded size is the size before turning, so a quarter turn swaps the sides: 1920x1080 with
  // rotation 270 is shown as 1080x1920. Other angles keep the coded order.
  bool swapped = probe.rotation == 90 || probe.rotation == 270;
  probe.width = swapped ? coded_h : coded_w;
  probe.height = swapped ? coded_w : coded_h;

  std::optional<double> seconds;
  if (auto* format = member(document, "format")) seconds = string_float(format->get("duration"));
  // The stream's own duration is tried only if the container's is missing or unreadable. A
  // container duration of "0" is a value, so it goes on to the error below.
  if (!seconds) seconds = string_float(video->get("duration"));
  // Written as a negated comparison so that not-a-number is refused as well.
  if (!seconds || !(*seconds > 0)) {
    return std::unexpected(RecordingError::invalid_config("the video has no duration"));
  }
  probe.duration_ms = *seconds * 1000;

  // Stays 60 unless the average rate is a fraction above zero: "30000/1001" gives about 29.97,
  // while "0/0" fails the check on the denominator and keeps 60.
  probe.fps = 60;
  if (auto* rate = video->get("avg_frame_rate"); rate && rate->is_string()) {
    std::string_view text = rate->as_string();
    if (auto slash = text.find('/'); slash != std::string_view::npos) {
      auto num = media::parse_decimal(text.substr(0, slash));
      auto den = media::parse_decimal(text.substr(slash + 1));
      if (num && den && *den > 0) {
        double q = *num / *den;
        if (q > 0) probe.fps = q;
      }
    }
  }
  if (auto* name = video->get("codec_name"); name && name->is_string()) probe.codec = name->as_string();
  probe.has_audio = std::any_of(streams->begin(), streams->end(), [](const json::Value& s) {
    return is_string_eq(s.get("codec_type"), "audio");
  });
  return probe;
}

namespace {

// ffprobe's standard output for its head, `options` and the checked input.
Result<std::string> run_ffprobe(const std::filesystem::path& path,
                                std::initializer_list<std::string_view> options) {
  auto command = media::ffmpeg_command(media::FfmpegKind::Probe);
  if (!command) return std::unexpected(RecordingError::ffmpeg_not_found());
  auto input = tool_input(path);
  if (!input) return std::unexpected(input.error());
  // The whitelists keep ffprobe to local files and the accepted formats, so a file that refers to
  // a network address cannot make it connect there.
  command->add_args(options).add_args({"-protocol_whitelist", "file", "-format_whitelist", input_formats});
  command->arg(*input);
  auto out = run_capture(std::move(*command));
  if (!out) return std::unexpected(RecordingError::io(path, out.error().errno_value()));
  // A failure of the run itself was returned above as an io error with its errno. Here ffprobe ran
  // but refused the file, and its own words on standard error become the reason.
  if (!out->status.success()) {
    return std::unexpected(
        RecordingError::invalid_config("not a video ffmpeg can read: " + ffmpeg_reason(out->stderr_bytes)));
  }
  return std::move(out->stdout_bytes);
}

// From the first packet's time to the last packet's end, in ms, of csv lines
// "pts_time,duration_time"; none without a timed packet.
std::optional<double> packets_span_ms(std::string_view lines) {
  // Smallest and largest are tracked because packets come in decoding order, not by time. Lines
  // "0,0.04", "0.08,0.04", "0.04,0.04" span 0 to 0.12 s, so 120 ms.
  double first = std::numeric_limits<double>::infinity();
  double end = -std::numeric_limits<double>::infinity();
  while (!lines.empty()) {
    auto nl = lines.find('\n');
    std::string_view line = lines.substr(0, nl);
    lines.remove_prefix(nl == std::string_view::npos ? lines.size() : nl + 1);
    auto comma = line.find(',');
    auto pts = media::parse_decimal(unicode::trim_white_space(line.substr(0, comma)));
    if (!pts || !std::isfinite(*pts)) continue;  // "N/A": a packet without a time
    double duration = 0;
    if (comma != std::string_view::npos) {
      auto d = media::parse_decimal(unicode::trim_white_space(line.substr(comma + 1)));
      // A missing or odd duration counts as zero: the packet still marks a time but adds no
      // length.
      if (d && std::isfinite(*d) && *d > 0) duration = *d;
    }
    first = std::min(first, *pts);
    end = std::max(end, *pts + duration);
  }
  // Without a timed packet the infinities are still in place and this gives none. A lone packet
  // without a duration gives none too, since its span is zero.
  if (!(end > first)) return std::nullopt;
  return (end - first) * 1000;
}

}  // namespace

// The result is a length, not an end time: packets from 2 s to 12 s give 10000.
Result<double> measure_video_ms(const std::filesystem::path& path) {
  // Every packet's time, read from the file's packets rather than its header:
  // demuxing only, so a long file costs a read, not a decode.
  auto lines = run_ffprobe(
      path, {"-select_streams", "v:0", "-show_entries", "packet=pts_time,duration_time", "-of", "csv=p=0"});
  if (!lines) return std::unexpected(lines.error());
  auto span = packets_span_ms(*lines);
  if (!span) return std::unexpected(RecordingError::invalid_config("the video has no frames"));
  return *span;
}

// The duration here is what the file's header claims. probe_video() runs this first and then
// checks that claim against the packets.
Result<VideoProbe> probe_video_header(const std::filesystem::path& path) {
  auto out = run_ffprobe(path, {"-print_format", "json", "-show_streams", "-show_format"});
  if (!out) return std::unexpected(out.error());
  auto document = json::parse(*out);
  if (!document) {
    return std::unexpected(RecordingError::invalid_config("ffprobe: " + document.error().to_string()));
  }
  return read_video_probe(*document);
}

Result<VideoProbe> probe_video(const std::filesystem::path& path) {
  auto probe = probe_video_header(path);
  if (!probe) return probe;
  // The header may claim more than the file holds (a damaged or cut file,
  // a crafted one): every length that sizes a job is what the packets hold.
  auto held = measure_video_ms(path);
  if (!held) return std::unexpected(held.error());
  // The packets can only shorten the duration: a header of 10000 ms over 8000 ms of packets gives
  // 8000, and a header of 8000 over 10000 stays 8000.
  probe->duration_ms = std::min(probe->duration_ms, *held);
  return probe;
}

// Turns one error of measure_video_ms() into a capture error that names the file, and passes the
// others on. The match compares the whole error, so the message text must stay the same in both
// functions.
Result<double> check_produced_video(const std::filesystem::path& file) {
  auto held = measure_video_ms(file);
  if (!held && held.error() == RecordingError::invalid_config("the video has no frames")) {
    return std::unexpected(RecordingError::capture("ffmpeg wrote a video without frames: " +
                                                   unicode::to_valid_utf8(file.filename().string())));
  }
  return held;
}

namespace {

// The samples of the track fragments ('trun' in 'traf' in 'moof') among the
// boxes of [begin, end) of the file; only box headers are read. A box whose
// size does not fit ends the walk: what it holds counts for nothing.
FileResult<std::uint64_t> fragment_samples(int fd, std::uint64_t begin, std::uint64_t end, int depth) {
  // The recursion depth says which box is looked for: 0 is the file's top level, 1 the inside of a
  // 'moof', 2 the inside of a 'traf'. Other boxes are stepped over by their size.
  std::uint64_t samples = 0;
  // The subtraction is unsigned and relies on `at` not passing `end`. The header reader is given
  // the room left, and a box that does not fit it stops the loop.
  for (std::uint64_t at = begin; end - at >= 8;) {
    char head[media::mp4_box_header_bytes];
    const ssize_t got = read_all_at(fd, head, sizeof head, at);
    if (got < 0) return std::unexpected(sys_error("read"));
    const auto box = media::read_mp4_box_header({head, static_cast<std::size_t>(got)}, end - at);
    if (!box) break;
    if ((depth == 0 && box->type == "moof") || (depth == 1 && box->type == "traf")) {
      auto inner = fragment_samples(fd, at + box->header, at + box->size, depth + 1);
      if (!inner) return inner;
      // A 'trun' needs 8 bytes after its header for the two fields read below; a shorter one is
      // passed over.
      samples += *inner;
    } else if (depth == 2 && box->type == "trun" && box->size >= box->header + 8) {
      char count[8];  // version and flags, then the sample count
      if (read_all_at(fd, count, sizeof count, at + box->header) != 8)
        return std::unexpected(sys_error("read"));
      samples += media::mp4_number({count + 4, 4});
    }
    at += box->size;
  }
  return samples;
}

}  // namespace

// Succeeds at the first segment that holds a sample, without opening the ones after it. It reads
// the boxes directly, so no ffprobe run is needed.
Result<void> check_produced_segments(const std::filesystem::path& playlist) {
  auto text = read_file(playlist, Links::NoFollow);
  if (!text) return std::unexpected(RecordingError::io(playlist, text.error()));
  std::string_view lines = *text;
  while (!lines.empty()) {
    const auto nl = lines.find('\n');
    std::string_view line = unicode::trim_white_space(lines.substr(0, nl));
    lines.remove_prefix(nl == std::string_view::npos ? lines.size() : nl + 1);
    // In an HLS playlist, lines starting with '#' are tags or comments and the others name
    // segments. An initialization segment, named inside a tag, is therefore not looked at.
    if (line.empty() || line.starts_with('#')) continue;
    const std::filesystem::path segment = playlist.parent_path() / std::string(line);
    // An entry that is not a bare file name ends the check with an error before it is opened, so a
    // playlist cannot lead outside its own folder.
    if (!is_plain_file_name(line))
      return std::unexpected(
          RecordingError::io(segment, file_error("open", segment, FileErrc::outside_folder)));
    auto fd = open_regular_file(segment, Links::NoFollow);
    if (!fd) return std::unexpected(RecordingError::io(segment, fd.error()));
    struct stat st {};
    // The size is taken from the open descriptor, so it belongs to the same file the walk reads.
    if (::fstat(fd->get(), &st) != 0)
      return std::unexpected(RecordingError::io(segment, sys_error("stat", segment)));
    auto samples = fragment_samples(fd->get(), 0, static_cast<std::uint64_t>(st.st_size), 0);
    if (!samples) return std::unexpected(RecordingError::io(segment, samples.error()));
    if (*samples > 0) return {};
  }
  return std::unexpected(RecordingError::capture("ffmpeg wrote a video without frames: " +
                                                 unicode::to_valid_utf8(playlist.filename().string())));
}

// Judges by file type and extension; the content is not read. stat() follows links, so a link to a
// regular file passes.
bool is_video_file(const std::filesystem::path& path) {
  struct stat st {};
  // Only a regular file: a named pipe would hold whoever reads it next.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string name = path.filename().string();
  if (name == "..") return false;
  auto dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension, so ".mp4" is refused while "a.mp4"
  // passes.
  if (dot == std::string::npos || dot == 0) return false;
  std::string_view ext = std::string_view(name).substr(dot + 1);
  if (!unicode::is_valid_utf8(ext)) return false;
  // Folds ASCII letters by hand, independent of the locale: "MP4" and "Mov" match. The wanted text
  // must be given in lower case.
  auto eq = [&](std::string_view want) {
    return ext.size() == want.size() && std::equal(ext.begin(), ext.end(), want.begin(), [](char a, char b) {
             return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
  };
  return eq("mp4") || eq("mov") || eq("m4v");
}

}  // namespace cw::recording
