/*
 * Runs the probe command over a media file and turns its JSON into a MediaInfo, and has ffmpeg
 * decode a little of a stream to see whether anything comes out. The JSON is read in one forward
 * pass: nested readers share one TextReader, and each must consume its own value so that the next
 * starts in the right place. The first error travels up unchanged until parse_media_info makes it
 * text. Durations and rates stay as the strings found in the JSON and are parsed when asked for,
 * so a malformed one gives no value there instead of failing the probe.
 */
#include "cw/media/probe.hpp"

#include <charconv>
#include <cmath>
#include <initializer_list>

#include <fmt/format.h>

#include "cw/core/json.hpp"
#include "cw/core/unicode.hpp"
#include "cw/media/ffmpeg.hpp"

namespace cw::media {

namespace {

using json::TextReader;
template <typename T>
using JResult = json::Result<T>;

json::Error invalid_type(const TextReader& r, const json::Value& v, std::string_view expected) {
  return r.error_here(fmt::format("invalid type: {}, expected {}", json::describe(v), expected));
}

// Integer fields take JSON integers from 0 to 4294967295 only.
json::Error u32_error(const TextReader& r, const json::Value& v) {
  if (v.is_integer()) return r.error_here(fmt::format("invalid value: {}, expected u32", json::describe(v)));
  return invalid_type(r, v, "u32");
}

// An empty optional in a good result means an accepted null; absent keys do not come this far.
// With `optional` false a good result holds a number, which lets read_stream dereference it
// without a check.
JResult<std::optional<std::uint32_t>> read_u32(TextReader& r, bool optional) {
  auto v = r.parse_value();
  if (!v) return std::unexpected(v.error());
  if (optional && v->is_null()) return std::nullopt;
  // The bound is tested before the cast, which would turn 4294967296 into 0.
  if (v->kind() == json::Kind::UInt && v->as_uint() <= 0xffffffffu)
    return static_cast<std::uint32_t>(v->as_uint());
  return std::unexpected(u32_error(r, *v));
}

JResult<std::optional<std::string>> read_string(TextReader& r, bool optional) {
  auto v = r.parse_value();
  if (!v) return std::unexpected(v.error());
  if (optional && v->is_null()) return std::nullopt;
  if (v->is_string()) return std::move(v->as_string());
  return std::unexpected(invalid_type(r, *v, "a string"));
}

// The pixel format and colour tags are our own additions too: a value that
// is not a text leaves the field unset.
JResult<std::optional<std::string>> lenient_string(TextReader& r) {
  // Broken JSON is still an error here. A well-formed value of another type has been consumed by
  // this call, so the reader can go on to the next key.
  auto v = r.parse_value();
  if (!v) return std::unexpected(v.error());
  if (!v->is_string()) return std::nullopt;
  return std::move(v->as_string());
}

// Rotation is read leniently: it is our own addition, and a shape we do not
// know leaves it unset rather than failing the probe.
std::optional<int> rotation_of(const json::Value& side_data, const json::Value& tags) {
  // Side data wins over the tag: the first entry with a finite numeric rotation is taken, and
  // `rotate` is looked at when no entry has one.
  if (side_data.is_array()) {
    for (const auto& entry : side_data.as_array()) {
      const json::Value* r = entry.get("rotation");
      if (r != nullptr && r->is_number() && std::isfinite(r->as_number())) {
        // Halves round away from zero and the sign is kept: -89.5 gives -90, which
        // quarter_turned() later brings into range.
        return static_cast<int>(std::lround(r->as_number()));
      }
    }
  }
  if (const json::Value* t = tags.get("rotate"); t != nullptr && t->is_string()) {
    // The tag holds its angle as text. parse_decimal accepts "inf" and "nan", which lround cannot
    // turn into an angle, hence the second test.
    if (auto d = parse_decimal(t->as_string()); d && std::isfinite(*d))
      return static_cast<int>(std::lround(*d));
  }
  return std::nullopt;
}

// Calls `field` for each key of the object at the reader; refuses a key met twice.
template <std::size_t N, typename F>
JResult<void> read_fields(TextReader& r, const std::array<std::string_view, N>& names, F&& field) {
  // `field` gets the key's position in `names`, or N for a key not listed. It must consume the
  // value in both cases, since next_key() carries on from where the reader stands.
  if (auto e = r.enter_object(); !e) return e;
  std::array<bool, N> seen{};
  std::string key;
  for (;;) {
    auto more = r.next_key(key);
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    std::size_t i = 0;
    while (i < N && names[i] != key) ++i;
    if (i == N) {
      // Unlisted keys are not tracked in `seen`, so one of them may occur twice.
      if (auto s = field(N, key); !s) return s;
      continue;
    }
    if (seen[i]) return std::unexpected(r.error_here(fmt::format("duplicate field `{}`", key)));
    // Marked by key, not by value: in {"width":null,"width":5} the second is refused although the
    // first left the field unset.
    seen[i] = true;
    if (auto s = field(i, key); !s) return s;
  }
}

// A record is an object; anything else is named by the record's name.
JResult<bool> expect_object(TextReader& r, std::string_view record, bool optional) {
  // peek() leaves the object unread for read_fields to enter, while a value of another kind is
  // consumed to describe it. False comes back for an accepted null alone, so callers passing
  // `optional` as false need to look at the error only.
  if (r.peek() == '{') return true;
  auto v = r.parse_value();
  if (!v) return std::unexpected(v.error());
  if (optional && v->is_null()) return false;
  return std::unexpected(invalid_type(r, *v, fmt::format("struct {}", record)));
}

JResult<StreamInfo> read_stream(TextReader& r) {
  if (auto obj = expect_object(r, "StreamInfo", false); !obj) return std::unexpected(obj.error());
  // Positions here are the case numbers in `field` below: "index" is 0 and "color_range" is 15,
  // while an unlisted key arrives as 16 and takes the default. Inserting a name in the middle
  // shifts the cases after it.
  static constexpr std::array<std::string_view, 16> names = {
      "index",          "codec_type",  "codec_name",  "width",      "height",    "r_frame_rate",
      "avg_frame_rate", "sample_rate", "channels",    "duration",   "nb_frames", "side_data_list",
      "tags",           "pix_fmt",     "color_space", "color_range"};
  StreamInfo s;
  // An index of 0 is a real value, so flags and not the fields themselves tell whether the two
  // required keys were met.
  bool has_index = false, has_type = false;
  // The two sources of the rotation can come in either order, so both are held until the object
  // has ended and rotation_of can choose.
  json::Value side_data, tags;
  // Stores a good result and passes an error on, leaving the target as it was. An accepted null
  // overwrites the optional fields with an empty one.
  auto assign = [](auto& target, auto result) -> JResult<void> {
    if (!result) return std::unexpected(result.error());
    target = std::move(*result);
    return {};
  };
  auto field = [&](std::size_t i, const std::string&) -> JResult<void> {
    switch (i) {
      case 0: {
        auto v = read_u32(r, false);
        if (!v) return std::unexpected(v.error());
        // One dereference for the result and one for the optional, which is filled because null
        // was refused.
        s.index = **v;
        has_index = true;
        return {};
      }
      case 1: {
        auto v = read_string(r, false);
        if (!v) return std::unexpected(v.error());
        s.codec_type = std::move(**v);
        has_type = true;
        return {};
      }
      case 2:
        return assign(s.codec_name, read_string(r, true));
      case 3:
        return assign(s.width, read_u32(r, true));
      case 4:
        return assign(s.height, read_u32(r, true));
      case 5:
        return assign(s.r_frame_rate, read_string(r, true));
      case 6:
        return assign(s.avg_frame_rate, read_string(r, true));
      case 7:
        return assign(s.sample_rate, read_string(r, true));
      case 8:
        return assign(s.channels, read_u32(r, true));
      case 9:
        return assign(s.duration, read_string(r, true));
      case 10:
        return assign(s.nb_frames, read_string(r, true));
      case 11:
        return assign(side_data, r.parse_value());
      case 12:
        return assign(tags, r.parse_value());
      case 13:
        return assign(s.pix_fmt, lenient_string(r));
      case 14:
        return assign(s.color_space, lenient_string(r));
      case 15:
        return assign(s.color_range, lenient_string(r));
      default:
        return r.skip_value();
    }
  };
  if (auto f = read_fields(r, names, field); !f) return std::unexpected(f.error());
  if (!has_index) return std::unexpected(r.error_here("missing field `index`"));
  if (!has_type) return std::unexpected(r.error_here("missing field `codec_type`"));
  s.rotation = rotation_of(side_data, tags);
  return s;
}

// A null format gives the same empty optional as an absent key, whereas {} gives a FormatInfo with
// both fields unset. duration_ms() falls back to the streams in all three cases.
JResult<std::optional<FormatInfo>> read_format(TextReader& r) {
  auto obj = expect_object(r, "FormatInfo", true);
  if (!obj) return std::unexpected(obj.error());
  if (!*obj) return std::nullopt;
  static constexpr std::array<std::string_view, 2> names = {"duration", "format_name"};
  FormatInfo f;
  auto field = [&](std::size_t i, const std::string&) -> JResult<void> {
    std::optional<std::string>* target = i == 0 ? &f.duration : i == 1 ? &f.format_name : nullptr;
    if (target == nullptr) return r.skip_value();
    auto v = read_string(r, true);
    if (!v) return std::unexpected(v.error());
    *target = std::move(*v);
    return {};
  };
  if (auto res = read_fields(r, names, field); !res) return std::unexpected(res.error());
  return f;
}

JResult<std::vector<StreamInfo>> read_streams(TextReader& r) {
  // Looked at before enter_array() so that a wrong type is named in the error, as expect_object
  // does for records.
  if (r.peek() != '[') {
    auto v = r.parse_value();
    if (!v) return std::unexpected(v.error());
    return std::unexpected(invalid_type(r, *v, "a sequence"));
  }
  if (auto e = r.enter_array(); !e) return std::unexpected(e.error());
  std::vector<StreamInfo> streams;
  for (;;) {
    auto more = r.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return streams;
    auto s = read_stream(r);
    if (!s) return std::unexpected(s.error());
    streams.push_back(std::move(*s));
  }
}

JResult<MediaInfo> read_media_info(TextReader& r) {
  if (auto obj = expect_object(r, "MediaInfo", false); !obj) return std::unexpected(obj.error());
  // Neither key is required: without "streams" the list stays empty, and without "format" that
  // field stays unset. A null is accepted for "format" but not for "streams".
  static constexpr std::array<std::string_view, 2> names = {"streams", "format"};
  MediaInfo info;
  auto field = [&](std::size_t i, const std::string&) -> JResult<void> {
    if (i == 0) {
      auto s = read_streams(r);
      if (!s) return std::unexpected(s.error());
      info.streams = std::move(*s);
      return {};
    }
    if (i == 1) {
      auto f = read_format(r);
      if (!f) return std::unexpected(f.error());
      info.format = std::move(*f);
      return {};
    }
    return r.skip_value();
  };
  if (auto res = read_fields(r, names, field); !res) return std::unexpected(res.error());
  if (auto end = r.finish(); !end) return std::unexpected(end.error());
  return info;
}

}  // namespace

// from_chars takes no leading plus, so one is dropped first. The number must fill the whole text:
// "1e3" gives 1000, while "", "5s" and " 5" give nothing.
std::optional<double> parse_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> StreamInfo::frame_rate() const {
  // The average rate is preferred. A field that is unset, has no slash or does not hold two
  // positive numbers is passed over for the next one.
  for (const auto* field : {&avg_frame_rate, &r_frame_rate}) {
    if (!*field) continue;
    std::string_view text = **field;
    auto slash = text.find('/');
    if (slash == std::string_view::npos) continue;
    auto num = parse_decimal(text.substr(0, slash));
    auto den = parse_decimal(text.substr(slash + 1));
    // "30000/1001" gives about 29.97. "0/0" fails the test on both sides, which also keeps a zero
    // out of the division.
    if (num && den && *num > 0 && *den > 0) return *num / *den;
  }
  return std::nullopt;
}

bool StreamInfo::quarter_turned() const {
  if (!rotation) return false;
  // The remainder keeps the sign of its left side, so 360 is added before the second one: -90
  // becomes 270, and 450 becomes 90.
  int r = ((*rotation % 360) + 360) % 360;
  return r == 90 || r == 270;
}

// The pointer leads into `streams`, so it holds only while this MediaInfo lives and its list is
// not changed.
const StreamInfo* MediaInfo::first_stream(std::string_view codec_type) const {
  for (const auto& s : streams) {
    if (s.codec_type == codec_type) return &s;
  }
  return nullptr;
}

std::optional<double> MediaInfo::duration_ms() const {
  const std::string* text = nullptr;
  // The container's duration comes first, then that of the first stream having one. The text is
  // settled before it is parsed, and "12.5" gives 12500.
  if (format && format->duration) {
    text = &*format->duration;
  } else {
    for (const auto& s : streams) {
      if (s.duration) {
        text = &*s.duration;
        break;
      }
    }
  }
  if (text == nullptr) return std::nullopt;
  auto seconds = parse_decimal(*text);
  if (!seconds) return std::nullopt;
  return *seconds * 1000.0;
}

std::expected<MediaInfo, std::string> parse_media_info(std::string_view json) {
  TextReader reader(json);
  auto info = read_media_info(reader);
  if (!info) return std::unexpected(info.error().to_string());
  return std::move(*info);
}

Result<MediaInfo> probe_media(const std::filesystem::path& path) {
  auto cmd = ffmpeg_command(FfmpegKind::Probe);
  if (!cmd) return std::unexpected(cmd.error());
  auto file = input_path(path);
  if (!file) return std::unexpected(file.error());
  // The whitelist lets the probe open inputs through the `file` protocol only, so a playlist entry
  // that names a network address is refused and not fetched.
  cmd->add_args({"-print_format", "json", "-show_streams", "-show_format", "-protocol_whitelist", "file"})
      .arg(*file);
  auto out = run_capture(std::move(*cmd));
  // Three failures are kept apart: the command could not be run or read (io), it ended badly
  // (failed, with its own message), or its JSON could not be read (probe).
  if (!out) return std::unexpected(MediaError::io(out.error()));
  if (!out->status.success()) {
    return std::unexpected(
        MediaError::failed(out->status.to_string(), unicode::to_valid_utf8(out->stderr_bytes)));
  }
  auto info = parse_media_info(out->stdout_bytes);
  if (!info) return std::unexpected(MediaError::probe(std::move(info.error())));
  return std::move(*info);
}

namespace {

// Runs ffmpeg over the file's first stream of `type` with `output` (what it
// writes to standard output); `none` is the error when it ends well having
// written nothing.
Result<void> decodes_some(const std::filesystem::path& path, std::string_view type,
                          std::initializer_list<std::string_view> output, std::string_view none) {
  auto cmd = ffmpeg_command(FfmpegKind::Plain);
  if (!cmd) return std::unexpected(cmd.error());
  auto file = input_path(path);
  if (!file) return std::unexpected(file.error());
  add_input(*cmd, *file);
  // "0:a:0" is the first audio stream of the first input. With no such stream ffmpeg itself exits
  // with an error, so the caller gets that message and not `none`.
  cmd->arg("-map").arg(fmt::format("0:{}:0", type));
  for (std::string_view a : output) cmd->arg(std::string(a));
  cmd->arg("-");
  auto out = run_capture(std::move(*cmd));
  if (!out) return std::unexpected(MediaError::io(out.error()));
  if (!out->status.success())
    return std::unexpected(
        MediaError::failed(out->status.to_string(), unicode::to_valid_utf8(out->stderr_bytes)));
  if (out->stdout_bytes.empty()) return std::unexpected(MediaError::probe(std::string(none)));
  return {};
}

}  // namespace

// One second at 8000 samples of two bytes keeps the captured output to about 16000 bytes, however
// long the file is.
Result<void> check_sound_decodes(const std::filesystem::path& path) {
  // A low rate in one channel: the answer needs samples, not their quality.
  return decodes_some(path, "a", {"-t", "1", "-vn", "-sn", "-dn", "-ac", "1", "-ar", "8000", "-f", "s16le"},
                      "no sound decoded");
}

// A single grey picture of 16 by 16 is 256 bytes, whatever the size of the source.
Result<void> check_video_decodes(const std::filesystem::path& path) {
  return decodes_some(
      path, "v",
      {"-frames:v", "1", "-an", "-sn", "-dn", "-vf", "scale=16:16", "-pix_fmt", "gray", "-f", "rawvideo"},
      "no picture decoded");
}

}  // namespace cw::media
