#include "cw/recording/capture/display.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <mutex>

#include <unistd.h>

#include "cw/core/files.hpp"
#include "cw/core/overloaded.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/platform/displays.hpp"
#include "cw/recording/capture/encode.hpp"
#include "cw/recording/capture/ffmpeg.hpp"

namespace cw::recording {

namespace {

constexpr std::string_view component = "DisplayRecorder";

std::int64_t round_to_i64(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);
  if (r <= static_cast<double>(std::numeric_limits<std::int64_t>::min()))
    return std::numeric_limits<std::int64_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
    return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(r);
}

// Rounded, limited to 32 bits, made even, and at least 2.
std::uint32_t even_size(double v) {
  double r = std::isnan(v) ? 0 : std::clamp(std::round(v), 0.0, 4294967295.0);
  auto size = static_cast<std::uint32_t>(r) & ~std::uint32_t{1};
  return size < 3 ? 2 : size;
}

// How far a capture has got, from ffmpeg's progress reports (its error-output thread).
struct CaptureProgress {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t frames = 0;

  void take(std::string_view line) {
    auto number = [&](std::string_view key) -> std::optional<std::int64_t> {
      if (!line.starts_with(key)) return std::nullopt;
      std::int64_t value = 0;
      const auto* first = line.data() + key.size();
      const auto [end, error] = std::from_chars(first, line.data() + line.size(), value);
      if (error != std::errc() || end == first) return std::nullopt;
      return value;
    };
    std::lock_guard lock(mutex);
    if (auto f = number("frame=")) frames = static_cast<std::uint64_t>(std::max<std::int64_t>(*f, 0));
    changed.notify_all();
  }
};

double unix_now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string CaptureBackend::debug_string() const {
  return std::visit(Overloaded{
                        [](const Dda& b) { return fmt::format("Dda {{ output_idx: {} }}", b.output_idx); },
                        [](const Gdi&) -> std::string { return "Gdi"; },
                        [](const X11grab&) -> std::string { return "X11grab"; },
                    },
                    value);
}

Result<CaptureBackend> choose_capture_backend(bool ffmpeg_has_x11grab) {
  if (!ffmpeg_has_x11grab) return std::unexpected(RecordingError::capture("this ffmpeg has no x11grab"));
  return CaptureBackend::X11grab{};
}

std::vector<std::string> ddagrab_probe_args(std::uint32_t output_idx) {
  return {"-f",
          "lavfi",
          "-i",
          fmt::format("ddagrab=output_idx={}:framerate=5:draw_mouse=0,hwdownload,format=bgra", output_idx),
          "-frames:v",
          "2",
          "-f",
          "null",
          "-"};
}

CaptureRegion capture_region(const Rect& bounds, double scale) {
  return CaptureRegion{round_to_i64(bounds.x * scale), round_to_i64(bounds.y * scale),
                       even_size(bounds.width * scale), even_size(bounds.height * scale)};
}

std::uint64_t expected_frames(std::uint32_t frame_rate, std::chrono::nanoseconds elapsed) {
  if (elapsed.count() < 0) return 0;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  double total =
      static_cast<double>(seconds.count()) + static_cast<double>((elapsed - seconds).count()) / 1e9;
  double frames = frame_rate * total;
  if (frames >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(frames);
}

std::vector<std::string> display_session_args(const SessionInput& input, double quality,
                                              std::string_view encoder, std::uint64_t session) {
  const auto& r = input.region;
  std::string size = fmt::format("{}x{}", r.width, r.height);
  std::vector<std::string> args;
  std::vector<std::string> filters;
  std::visit(
      Overloaded{
          [&](const CaptureBackend::Dda& b) {
            args = {
                "-y", "-f", "lavfi", "-i",
                fmt::format(
                    "ddagrab=output_idx={}:framerate={}:draw_mouse=0:offset_x={}:offset_y={}:video_size={}"
                    ",hwdownload,format=bgra",
                    b.output_idx, input.frame_rate, input.offset_x, input.offset_y, size)};
          },
          [&](const CaptureBackend::Gdi&) {
            args = {"-y",
                    "-f",
                    "gdigrab",
                    "-draw_mouse",
                    "0",
                    "-framerate",
                    std::to_string(input.frame_rate),
                    "-offset_x",
                    std::to_string(r.x),
                    "-offset_y",
                    std::to_string(r.y),
                    "-video_size",
                    size,
                    "-i",
                    "desktop"};
          },
          [&](const CaptureBackend::X11grab&) {
            args = {"-y",
                    "-f",
                    "x11grab",
                    "-draw_mouse",
                    "0",
                    "-framerate",
                    std::to_string(input.frame_rate),
                    "-video_size",
                    size,
                    "-i",
                    fmt::format("{}+{},{}", input.display, r.x, r.y)};
            // A second, unused input (three tiny frames) makes this ffmpeg
            // read each input on a thread of its own: the grabs then keep
            // their pace while the encoder is slow (its start, a busy
            // machine) instead of waiting for each picture to be encoded,
            // which left gaps of a few hundred milliseconds in which a short
            // change on the screen was never seen. The queue holds about a
            // second of pictures.
            args.insert(args.begin() + 1, {"-thread_queue_size", "32"});
            args.insert(args.end(), {"-f", "lavfi", "-i", "nullsrc=s=2x2:d=0.1", "-map", "0:v"});
            if (input.start_unix_ms) {
              // x11grab stamps each frame with the wall clock. The stamps
              // are kept relative to the first grab, and the first grab is
              // placed on a frame slot from the session's start: then each
              // grab sits in the middle of its slot of the fps filter and the
              // wake-up jitter of the grabs never lands two in one slot (one
              // picture held, the next dropped), while a grab that is really
              // late still moves to a later slot. The slot is the one the
              // grab falls in, not the nearest: a grab shows what the screen
              // came to over the frame before it (on average half a frame
              // earlier), so this keeps the picture level with the sound
              // instead of half a frame behind it.
              // The fps filter holds the first picture from 0 on.
              args.insert(args.begin(), "-copyts");
              filters.push_back(fmt::format("setpts=PTS-STARTPTS+floor((STARTPTS-{:.3f}/TB)*{}*TB)/({}*TB)",
                                            *input.start_unix_ms / 1000.0, input.frame_rate,
                                            input.frame_rate));
              filters.push_back(fmt::format("fps={}:start_time=0", input.frame_rate));
            }
          },
      },
      input.backend.value);
  if (r.width != input.output_width || r.height != input.output_height)
    filters.push_back(fmt::format("scale={}:{}:flags=bicubic", input.output_width, input.output_height));
  if (!filters.empty()) {
    args.emplace_back("-vf");
    args.push_back(fmt::format("{}", fmt::join(filters, ",")));
  }
  auto bit_rate = video_bit_rate(input.output_width, input.output_height, quality);
  for (auto& a : video_encode_args("channel-1-display", bit_rate, encoder, session))
    args.push_back(std::move(a));
  return args;
}

namespace {

// The capture's files hold the pictures ffmpeg encoded until "q" reached it,
// a few past the session's end. The last segments are cut back to the
// session's frames: each media segment is one fragment (an optional styp and
// sidx, then one moof with one traf and one trun, then its mdat), and the
// stream has no reordered pictures, so the first pictures of a fragment are
// whole on their own. A segment of any other shape is left as it is.

std::uint32_t read_u32(std::string_view b, std::size_t at) {
  return (std::uint32_t{static_cast<unsigned char>(b[at])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(b[at + 1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(b[at + 2])} << 8) |
         std::uint32_t{static_cast<unsigned char>(b[at + 3])};
}

void write_u32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
}

struct Box {
  std::size_t at = 0;  // offset of the size field
  std::size_t size = 0;
  std::string_view type;
};

// The boxes in [begin, end) of `b`; none when one runs past the end or uses a
// 64-bit size (which these fragments never need).
std::optional<std::vector<Box>> boxes_in(std::string_view b, std::size_t begin, std::size_t end) {
  std::vector<Box> out;
  while (begin < end) {
    if (end - begin < 8) return std::nullopt;
    const std::size_t size = read_u32(b, begin);
    if (size < 8 || size > end - begin) return std::nullopt;
    out.push_back(Box{begin, size, b.substr(begin + 4, 4)});
    begin += size;
  }
  return out;
}

const Box* only(const std::vector<Box>& boxes, std::string_view type) {
  const Box* found = nullptr;
  for (const auto& box : boxes) {
    if (box.type != type) continue;
    if (found) return nullptr;
    found = &box;
  }
  return found;
}

// What a fragment holds, from its leading bytes up to the mdat header.
struct Fragment {
  std::optional<Box> sidx;
  Box moof, traf, trun;
  std::size_t mdat_at = 0;
  std::uint32_t trun_flags = 0;
  std::uint32_t samples = 0;
  std::size_t entry_size = 0;  // bytes per sample in the trun
  std::size_t entries_at = 0;  // the first sample's entry
  std::uint32_t default_duration = 0;
  std::uint32_t default_size = 0;
};

constexpr std::uint32_t trun_data_offset = 0x1, trun_first_flags = 0x4, trun_duration = 0x100,
                        trun_size = 0x200, trun_flags_each = 0x400, trun_composition = 0x800;

std::optional<Fragment> read_fragment(std::string_view b) {
  // Only the top level up to mdat is here: mdat's payload may be cut off.
  Fragment f;
  std::size_t at = 0;
  bool moof_seen = false;
  for (;;) {
    if (b.size() - at < 8) return std::nullopt;
    const std::size_t size = read_u32(b, at);
    const auto type = b.substr(at + 4, 4);
    if (size < 8) return std::nullopt;
    if (type == "mdat") {
      if (!moof_seen || f.moof.at + f.moof.size != at) return std::nullopt;
      f.mdat_at = at;
      break;
    }
    if (size > b.size() - at) return std::nullopt;
    if (type == "moof") {
      if (moof_seen) return std::nullopt;
      moof_seen = true;
      f.moof = Box{at, size, type};
    } else if (type == "sidx") {
      if (f.sidx || moof_seen) return std::nullopt;
      f.sidx = Box{at, size, type};
    } else if (type != "styp") {
      return std::nullopt;
    }
    at += size;
  }
  auto in_moof = boxes_in(b, f.moof.at + 8, f.moof.at + f.moof.size);
  if (!in_moof) return std::nullopt;
  const Box* traf = only(*in_moof, "traf");
  if (!traf ||
      std::count_if(in_moof->begin(), in_moof->end(), [](const Box& x) { return x.type == "traf"; }) != 1)
    return std::nullopt;
  f.traf = *traf;
  auto in_traf = boxes_in(b, traf->at + 8, traf->at + traf->size);
  if (!in_traf) return std::nullopt;
  const Box* tfhd = only(*in_traf, "tfhd");
  const Box* trun = only(*in_traf, "trun");
  if (!tfhd || !trun || trun->size < 16 || tfhd->size < 16) return std::nullopt;
  f.trun = *trun;
  // tfhd: (no base data offset: the capture's offsets are from the moof)
  // sample description, default duration, default size.
  const std::uint32_t tfhd_flags = read_u32(b, tfhd->at + 8) & 0xffffff;
  if (tfhd_flags & 0x1) return std::nullopt;
  std::size_t field = tfhd->at + 16;
  auto next = [&]() -> std::optional<std::uint32_t> {
    if (field + 4 > tfhd->at + tfhd->size) return std::nullopt;
    field += 4;
    return read_u32(b, field - 4);
  };
  if ((tfhd_flags & 0x2) && !next()) return std::nullopt;
  for (auto [flag, value] : {std::pair{0x8u, &f.default_duration}, std::pair{0x10u, &f.default_size}}) {
    if (!(tfhd_flags & flag)) continue;
    auto v = next();
    if (!v) return std::nullopt;
    *value = *v;
  }
  f.trun_flags = read_u32(b, trun->at + 8) & 0xffffff;
  f.samples = read_u32(b, trun->at + 12);
  if (!(f.trun_flags & trun_data_offset)) return std::nullopt;
  f.entries_at = trun->at + 20 + ((f.trun_flags & trun_first_flags) ? 4 : 0);
  for (std::uint32_t flag : {trun_duration, trun_size, trun_flags_each, trun_composition})
    if (f.trun_flags & flag) f.entry_size += 4;
  if (f.entries_at + std::size_t{f.samples} * f.entry_size != trun->at + trun->size) return std::nullopt;
  // The samples start at the mdat payload, right after this moof.
  if (read_u32(b, trun->at + 16) != f.moof.size + 8) return std::nullopt;
  return f;
}

std::uint32_t sample_field(std::string_view b, const Fragment& f, std::uint32_t i, std::uint32_t flag,
                           std::uint32_t fallback) {
  if (!(f.trun_flags & flag)) return fallback;
  std::size_t at = f.entries_at + std::size_t{i} * f.entry_size;
  for (std::uint32_t before : {trun_duration, trun_size, trun_flags_each}) {
    if (before == flag) break;
    if (f.trun_flags & before) at += 4;
  }
  return read_u32(b, at);
}

// The segment `b` (whole) keeping its first `keep` samples (1 … all but one).
std::optional<std::string> cut_fragment(std::string_view b, const Fragment& f, std::uint32_t keep) {
  if (f.trun_flags & trun_composition) {
    for (std::uint32_t i = 0; i < f.samples; ++i)
      if (sample_field(b, f, i, trun_composition, 0) != 0) return std::nullopt;  // reordered pictures
  }
  std::uint64_t kept_bytes = 0, all_bytes = 0, kept_time = 0;
  for (std::uint32_t i = 0; i < f.samples; ++i) {
    const std::uint64_t size = sample_field(b, f, i, trun_size, f.default_size);
    all_bytes += size;
    if (i < keep) {
      kept_bytes += size;
      kept_time += sample_field(b, f, i, trun_duration, f.default_duration);
    }
  }
  const std::size_t mdat_size = read_u32(b, f.mdat_at);
  if (f.mdat_at + mdat_size != b.size() || mdat_size - 8 != all_bytes) return std::nullopt;
  const std::size_t removed = std::size_t{f.samples - keep} * f.entry_size;
  const std::size_t cut_entries = f.entries_at + std::size_t{keep} * f.entry_size;

  std::string out;
  out.reserve(b.size());
  out.append(b.substr(0, cut_entries));
  out.append(b.substr(f.trun.at + f.trun.size, f.mdat_at - (f.trun.at + f.trun.size)));
  const std::size_t new_mdat_at = out.size();
  out.append(b.substr(f.mdat_at, 8 + kept_bytes));
  write_u32(out, f.moof.at, static_cast<std::uint32_t>(f.moof.size - removed));
  write_u32(out, f.traf.at, static_cast<std::uint32_t>(f.traf.size - removed));
  write_u32(out, f.trun.at, static_cast<std::uint32_t>(f.trun.size - removed));
  write_u32(out, f.trun.at + 12, keep);
  write_u32(out, f.trun.at + 16, static_cast<std::uint32_t>(f.moof.size - removed + 8));
  write_u32(out, new_mdat_at, static_cast<std::uint32_t>(8 + kept_bytes));
  if (f.sidx) {
    // One reference: this fragment's size and duration.
    const std::size_t s = f.sidx->at;
    const std::size_t counts = s + 20 + (b[s + 8] != 0 ? 16 : 8);  // reserved, reference count
    if (counts + 16 > s + f.sidx->size || (read_u32(b, counts) & 0xffff) != 1) return std::nullopt;
    if ((f.trun_flags & trun_duration) == 0 && f.default_duration == 0) return std::nullopt;
    const std::uint32_t reference = read_u32(b, counts + 4);
    if ((reference & 0x7fffffff) != f.moof.size + mdat_size) return std::nullopt;
    const auto new_size = f.moof.size - removed + 8 + kept_bytes;
    write_u32(out, counts + 4, (reference & 0x80000000) | static_cast<std::uint32_t>(new_size));
    write_u32(out, counts + 8, static_cast<std::uint32_t>(kept_time));
  }
  return out;
}

}  // namespace

std::expected<std::uint64_t, std::string> cut_display_files(const std::filesystem::path& folder,
                                                            std::string_view base, std::uint64_t frames) {
  frames = std::max<std::uint64_t>(frames, 1);
  auto dir = Folder::open(folder, Links::Follow);
  if (!dir) return std::unexpected(dir.error().to_string());
  const std::string playlist_name = fmt::format("{}.m3u8", base);
  auto playlist = dir->read_file(playlist_name);
  if (!playlist) return std::unexpected(playlist.error().to_string());

  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < playlist->size();) {
    const auto end = playlist->find('\n', at);
    const auto next = end == std::string::npos ? playlist->size() : end + 1;
    lines.push_back(std::string_view(*playlist).substr(at, next - at));
    at = next;
  }
  struct Segment {
    std::size_t line = 0;
    std::optional<std::size_t> duration_line;
    std::string name;
  };
  std::vector<Segment> segments;
  std::optional<std::size_t> duration_line;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto line = lines[i];
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("#EXTINF:")) {
      duration_line = i;
    } else if (!line.empty() && line.front() != '#') {
      if (!is_plain_file_name(line))
        return std::unexpected(fmt::format("segment name {:?} in {}", line, playlist_name));
      segments.push_back(Segment{i, std::exchange(duration_line, std::nullopt), std::string(line)});
    }
  }

  // The pictures of each segment, from its leading bytes, until the cut.
  std::uint64_t before = 0;
  std::size_t cut_at = 0;
  std::optional<Fragment> cut_fragment_of;
  for (; cut_at < segments.size(); ++cut_at) {
    const auto& name = segments[cut_at].name;
    auto fd = dir->open_regular_file(name);
    if (!fd) return std::unexpected(fd.error().to_string());
    std::string head(64 * 1024, '\0');
    const auto got = ::pread(fd->get(), head.data(), head.size(), 0);
    if (got < 0) return std::unexpected(sys_error("read", folder / name).to_string());
    head.resize(static_cast<std::size_t>(got));
    auto fragment = read_fragment(head);
    if (!fragment && head.size() == 64 * 1024) {
      auto whole = dir->read_file(name);
      if (!whole) return std::unexpected(whole.error().to_string());
      head = std::move(*whole);
      fragment = read_fragment(head);
    }
    if (!fragment) return std::unexpected(fmt::format("{} is not a fragment this capture writes", name));
    if (before + fragment->samples > frames) {
      cut_fragment_of = fragment;
      break;
    }
    before += fragment->samples;
  }
  if (!cut_fragment_of) return before;

  // Segments from `first_dropped` on hold only pictures past the end.
  const auto keep = static_cast<std::uint32_t>(frames - before);
  const std::size_t first_dropped = keep == 0 ? cut_at : cut_at + 1;
  if (first_dropped == 0) return std::unexpected(std::string("the first segment starts past the end"));
  std::string text;
  const std::size_t last_kept_line = segments[first_dropped - 1].line;
  for (std::size_t i = 0; i <= last_kept_line; ++i) {
    if (keep != 0 && segments[cut_at].duration_line == i) {
      const double old = std::strtod(std::string(lines[i].substr(8)).c_str(), nullptr);
      text += fmt::format("#EXTINF:{:.6f},\n", old * keep / cut_fragment_of->samples);
    } else {
      text += lines[i];
    }
  }
  for (std::size_t i = segments.back().line + 1; i < lines.size(); ++i) text += lines[i];

  if (keep != 0) {
    auto whole = dir->read_file(segments[cut_at].name);
    if (!whole) return std::unexpected(whole.error().to_string());
    auto fragment = read_fragment(*whole);
    auto cut = fragment ? cut_fragment(*whole, *fragment, keep) : std::nullopt;
    if (!cut) return std::unexpected(fmt::format("{} cannot be cut", segments[cut_at].name));
    if (auto written = dir->write_file_atomic(segments[cut_at].name, *cut); !written)
      return std::unexpected(written.error().to_string());
  }
  // The playlist stops naming the dropped segments before they go.
  if (auto written = dir->write_file_atomic(playlist_name, text); !written)
    return std::unexpected(written.error().to_string());
  for (std::size_t i = first_dropped; i < segments.size(); ++i) (void)dir->remove(segments[i].name);
  if (auto synced = dir->sync(); !synced) return std::unexpected(synced.error().to_string());
  return frames;
}

struct DisplayRecorder::State {
  DisplayPlan plan;
  CaptureBackend backend;
  RecorderLog log;
  double quality = 0.85;
  CaptureRegion region;
  std::int64_t offset_x = 0;
  std::int64_t offset_y = 0;
  std::uint32_t frame_rate = 1;
  std::string display;

  struct Capture {
    FfmpegProcess process;
    std::chrono::steady_clock::time_point started;
    std::shared_ptr<CaptureProgress> progress;
    std::filesystem::path folder;
    std::uint64_t session = 0;
  };
  std::mutex capture_mutex;
  std::optional<Capture> capture;

  mutable std::mutex error_mutex;
  std::optional<std::string> last_error;

  State(RecorderLog l) : log(std::move(l)) {}
};

DisplayRecorder::DisplayRecorder(std::unique_ptr<State> state) : state_(std::move(state)) {}
DisplayRecorder::DisplayRecorder(DisplayRecorder&&) noexcept = default;
DisplayRecorder& DisplayRecorder::operator=(DisplayRecorder&& other) noexcept {
  if (this != &other) {
    stop();
    state_ = std::move(other.state_);
  }
  return *this;
}
DisplayRecorder::~DisplayRecorder() {
  stop();
}

Result<DisplayRecorder> DisplayRecorder::start(const RecorderOptions& options, const DisplayPlan& plan,
                                               RecorderLog log) {
  auto monitors = platform::list_monitors();
  auto monitor = std::find_if(monitors.begin(), monitors.end(),
                              [&](const platform::MonitorInfo& m) { return m.number == plan.display_id; });
  if (monitor == monitors.end())
    return std::unexpected(
        RecordingError::invalid_config(fmt::format("display {} not found", plan.display_id)));

  auto state = std::make_unique<State>(std::move(log));
  state->plan = plan;
  state->quality = options.camera_quality;
  state->frame_rate = options.fps == 0 ? 1 : options.fps;
  state->region = capture_region(plan.bounds, monitor->scale);
  state->offset_x = state->region.x - round_to_i64(monitor->x);
  state->offset_y = state->region.y - round_to_i64(monitor->y);
  auto backend = choose_capture_backend(ffmpeg_lists(FfmpegListing::Devices, "x11grab"));
  if (!backend) return std::unexpected(backend.error());
  state->backend = *backend;
  // The display name becomes part of an ffmpeg argument: it must name a display, never an option.
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0' || *display == '-')
    return std::unexpected(RecordingError::capture("no X display to capture (DISPLAY)"));
  state->display = display;

  // X11 has no way to hide a window from the screen's pixels: nothing is excluded.
  const auto& r = state->region;
  state->log.notice(
      component, fmt::format("{} region=({}, {}, {}, {}) monitorOffset=({}, {}) scale={} "
                             "excludedWindows=0 plan={}",
                             state->backend.debug_string(), r.x, r.y, r.width, r.height, state->offset_x,
                             state->offset_y, media::shortest_decimal(monitor->scale), plan.debug_string()));
  return DisplayRecorder(std::move(state));
}

Result<void> DisplayRecorder::start_session(std::uint64_t session, const std::filesystem::path& folder,
                                            std::optional<double> start_unix_ms) {
  State& s = *state_;
  {
    // A capture left running by a session that was never ended is ended
    // now, so no capture runs unobserved.
    std::optional<State::Capture> left;
    {
      std::lock_guard lock(s.capture_mutex);
      left = std::exchange(s.capture, std::nullopt);
    }
    if (left) {
      s.log.warning(component, "Ending the capture of an earlier session before starting a new one");
      (void)finish_ffmpeg(std::move(left->process));
    }
  }
  SessionInput input{s.backend,        s.region,     s.offset_x, s.offset_y,   s.plan.width_px,
                     s.plan.height_px, s.frame_rate, s.display,  start_unix_ms};
  auto args = display_session_args(input, s.quality, video_encoder_name(), session);
  // Progress reports among the error output tell end_session how far the
  // encoding has got.
  args.insert(args.begin(), {"-progress", "pipe:2", "-stats_period", "0.1"});
  auto progress = std::make_shared<CaptureProgress>();
  auto process = spawn_ffmpeg(std::move(args), folder, s.log, std::string(component), FfmpegStdout::Discarded,
                              FfmpegStdin::Keys, [progress](std::string_view line) { progress->take(line); });
  if (!process) return std::unexpected(process.error());
  auto started = std::chrono::steady_clock::now();
  if (start_unix_ms) {
    // Count frames from the session's start, which the picture now begins at.
    auto behind = std::chrono::duration<double, std::milli>(unix_now_ms() - *start_unix_ms);
    if (behind.count() > 0)
      started -= std::chrono::duration_cast<std::chrono::steady_clock::duration>(behind);
  }
  std::lock_guard lock(s.capture_mutex);
  s.capture = State::Capture{std::move(*process), started, std::move(progress), folder, session};
  return {};
}

namespace {

// Waits until ffmpeg has encoded the session's pictures (at least one), so
// that "q", which drops the pictures still queued, loses none:
// the encoder may lag the grabs, and a session ended before x11grab's first
// picture would hold no video at all. At most `video_drain_limit`, and not
// once ffmpeg has ended. Whether any picture was encoded.
constexpr auto video_drain_limit = std::chrono::seconds(5);

bool wait_for_pictures(FfmpegProcess& process, CaptureProgress& progress, std::uint64_t frames) {
  const auto wanted = std::max<std::uint64_t>(frames, 1);
  const auto deadline = std::chrono::steady_clock::now() + video_drain_limit;
  for (;;) {
    {
      std::unique_lock lock(progress.mutex);
      if (progress.frames >= wanted) return true;
      progress.changed.wait_for(lock, std::chrono::milliseconds(50));
      if (progress.frames >= wanted) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    // Not under the progress lock: reaping the child joins its error-output thread.
    auto ended = process.try_wait();
    if (!ended || *ended) break;
  }
  std::lock_guard lock(progress.mutex);
  return progress.frames > 0;
}

}  // namespace

Result<std::uint64_t> DisplayRecorder::end_session(std::optional<double> duration_ms) {
  State& s = *state_;
  std::optional<State::Capture> capture;
  {
    std::lock_guard lock(s.capture_mutex);
    capture = std::exchange(s.capture, std::nullopt);
  }
  if (!capture) return 0;
  // The session ends when the recording control says (its sound and input
  // end there), not at this call, which comes after the other parts.
  const auto elapsed =
      duration_ms ? std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::duration<double, std::milli>(*duration_ms > 0 ? *duration_ms : 0.0))
                  : std::chrono::steady_clock::now() - capture->started;
  auto frames = expected_frames(s.frame_rate, elapsed);
  const bool pictured = wait_for_pictures(capture->process, *capture->progress, frames);
  auto finished = finish_ffmpeg(std::move(capture->process));
  if (finished && !pictured)
    finished = std::unexpected(RecordingError::capture("the display capture gave no picture"));
  if (!finished) {
    std::lock_guard lock(s.error_mutex);
    s.last_error = finished.error().to_string();
    return std::unexpected(finished.error());
  }
  // "q" reaches ffmpeg a few pictures after the end: those are cut off.
  const auto base = fmt::format("channel-1-display-{}", capture->session);
  if (auto cut = cut_display_files(capture->folder, base, frames); !cut) {
    s.log.warning(component, fmt::format("Could not cut {} to {} frames: {}", base, frames, cut.error()));
  } else if (*cut < frames) {
    s.log.warning(component, fmt::format("{} holds {} of its {} frames", base, *cut, frames));
  }
  return frames;
}

void DisplayRecorder::stop() {
  if (!state_) return;
  std::lock_guard lock(state_->capture_mutex);
  if (state_->capture) {
    (void)finish_ffmpeg(std::move(state_->capture->process));
    state_->capture.reset();
  }
}

std::optional<std::string> DisplayRecorder::last_error() const {
  std::lock_guard lock(state_->error_mutex);
  return state_->last_error;
}

const CaptureBackend& DisplayRecorder::backend() const {
  return state_->backend;
}
const CaptureRegion& DisplayRecorder::region() const {
  return state_->region;
}

}  // namespace cw::recording
