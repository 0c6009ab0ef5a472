/*
 * Feeds a fragmented MP4 recording into ffmpeg's standard input as one stream, beginning with the
 * segment that holds a given time. plan_segment_feed turns the playlist into an ordered list of
 * files and the time still to be skipped within the first segment; a playlist it cannot join this
 * way gives an empty plan, not an error. SegmentFeed::start then hands the files and the pipe to a
 * thread that copies them across. That thread records a failure under the mutex, and finish()
 * joins it before reading the failure. Dropping the feed stops the thread through an event
 * descriptor.
 */
#include "segment_feed.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>

#include <fmt/format.h>

#include "cw/core/log.hpp"
#include "cw/core/threads.hpp"
#include "cw/core/unicode.hpp"

namespace cw::media {

namespace fs = std::filesystem;

namespace {

// The caller splits at '\n' alone, so a list with CRLF line ends would otherwise carry the '\r'
// into its file names.
std::string_view trimmed(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

// The quoted value of an attribute in a tag's attribute list.
std::optional<std::string_view> quoted_attribute(std::string_view attributes, std::string_view name) {
  std::string key = fmt::format("{}=\"", name);
  for (std::size_t at = attributes.find(key); at != std::string_view::npos;
       at = attributes.find(key, at + 1)) {
    // The name must begin an attribute: looking for URI, the match inside X-URI="a" is passed over
    // and the search goes on.
    if (at > 0 && attributes[at - 1] != ',' && attributes[at - 1] != ':') continue;
    std::size_t open = at + key.size();
    std::size_t close = attributes.find('"', open);
    if (close == std::string_view::npos) return std::nullopt;
    return attributes.substr(open, close - open);
  }
  return std::nullopt;
}

// Text after the number is ignored, unlike in parse_decimal. Negative values are refused because
// read_fragmented_playlist uses them to mean that no duration is pending.
std::optional<double> seconds_of(std::string_view text) {
  double seconds = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (ec != std::errc() || end == text.data() || !std::isfinite(seconds) || seconds < 0) return std::nullopt;
  return seconds;
}

}  // namespace

std::optional<FragmentedPlaylist> read_fragmented_playlist(std::string_view text) {
  FragmentedPlaylist out;
  double pending_s = -1;  // the next segment's duration; none yet while negative
  double start_ms = 0;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = trimmed(text.substr(0, nl));
    // A last line without a newline is still read: substr(0, npos) took all of it, and the rest
    // becomes empty, which ends the loop.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.empty()) continue;
    if (line.front() != '#') {
      // A file name needs its own #EXTINF and an #EXT-X-MAP before it. Setting pending_s back to
      // -1 below keeps one duration from serving two names.
      if (pending_s < 0 || out.init.empty()) return std::nullopt;
      double duration_ms = pending_s * 1000.0;
      out.segments.push_back({std::string(line), start_ms, duration_ms});
      // Starts are the sum of the durations before them: segments of 4, 4 and 2 seconds start at
      // 0, 4000 and 8000 ms.
      start_ms += duration_ms;
      pending_s = -1;
      continue;
    }
    if (line.starts_with("#EXTINF:")) {
      std::string_view value = line.substr(8);
      auto seconds = seconds_of(value.substr(0, value.find(',')));
      if (!seconds) return std::nullopt;
      pending_s = *seconds;
    } else if (line.starts_with("#EXT-X-MAP:")) {
      auto uri = quoted_attribute(line.substr(11), "URI");
      if (!uri || uri->empty() || line.find("BYTERANGE=") != std::string_view::npos) return std::nullopt;
      // The feed writes one init file, at the front, so a repeated map must name the same one.
      if (!out.init.empty() && out.init != *uri) return std::nullopt;
      out.init = std::string(*uri);
    } else if (line.starts_with("#EXT-X-BYTERANGE") || line.starts_with("#EXT-X-DISCONTINUITY") ||
               line.starts_with("#EXT-X-GAP") ||
               (line.starts_with("#EXT-X-KEY:") && line.find("METHOD=NONE") == std::string_view::npos)) {
      // Such lists are not plain whole files to be written one after another: parts of files,
      // gaps, breaks in the timeline or encrypted segments. A key line with METHOD=NONE passes.
      return std::nullopt;
    }
  }
  if (out.init.empty() || out.segments.empty()) return std::nullopt;
  return out;
}

Result<std::optional<SegmentFeedPlan>> plan_segment_feed(const fs::path& playlist, double start_ms) {
  auto text = read_file(playlist, Links::Follow);
  if (!text) return std::unexpected(MediaError::io(std::move(text.error())));
  auto list = read_fragmented_playlist(*text);
  if (!list) return std::optional<SegmentFeedPlan>();
  const fs::path folder = playlist.parent_path();
  auto beside = [&](const std::string& name) -> Result<fs::path> {
    // input_path() has refused anything else already; this stays so on its own.
    if (!is_plain_file_name(name) || name.find(':') != std::string::npos)
      return std::unexpected(
          MediaError::io(file_error(fmt::format("playlist entry \"{}\" of", unicode::to_valid_utf8(name)),
                                    playlist, FileErrc::outside_folder)));
    return folder / name;
  };

  // The segment holding the time: the last one starting at or before it.
  std::size_t first = 0;
  while (first + 1 < list->segments.size() && list->segments[first + 1].start_ms <= start_ms) ++first;
  SegmentFeedPlan plan;
  auto init = beside(list->init);
  if (!init) return std::unexpected(init.error());
  // The init file goes first whatever the start time, since the segments cannot be decoded without
  // the track setup it holds.
  plan.files.push_back(std::move(*init));
  bool started = false;
  for (std::size_t i = first; i < list->segments.size(); ++i) {
    auto file = beside(list->segments[i].name);
    if (!file) return std::unexpected(file.error());
    // The stream begins at the first segment fed; one missing at the start
    // moves the start on to the next one there.
    if (!started) {
      // Only files missing before the first one present are dropped here; run() passes over later
      // ones when it comes to them.
      if (entry_kind(*file, Links::NoFollow) == EntryKind::None) continue;
      // With segments of 4 seconds and a start of 9000, the one starting at 8000 leaves 1000 to
      // skip. If it is missing, the next starts at 12000 and the difference of -3000 becomes 0.
      plan.seek_ms = std::max(start_ms - list->segments[i].start_ms, 0.0);
      started = true;
    }
    plan.files.push_back(std::move(*file));
  }
  return plan;
}

struct SegmentFeed::State {
  UniqueFd input;
  UniqueFd wake;  // an eventfd, readable once the feed is to stop
  std::vector<fs::path> files;
  std::mutex mutex;
  std::optional<MediaError> failure;
  std::jthread thread;  // last: stopped and joined before the rest goes

  // Only Failed leaves an error behind. Closed means that the reading end has gone, which is left
  // to ffmpeg's exit status to judge.
  enum class Wrote { All, Closed, Stopped, Failed };

  void fail(MediaError error) {
    std::lock_guard lock(mutex);
    failure = std::move(error);
  }

  // Writes all bytes, waiting for room in the pipe or the wake signal.
  Wrote write_all_of(const std::byte* p, std::size_t left) {
    while (left > 0) {
      // A pipe may take only part of the bytes, so the pointer and the count move on by what was
      // written.
      ssize_t n = ::write(input.get(), p, left);
      if (n >= 0) {
        p += n;
        left -= static_cast<std::size_t>(n);
        continue;
      }
      if (errno == EINTR) continue;
      if (errno == EPIPE) return Wrote::Closed;
      if (errno != EAGAIN) {
        fail(MediaError::io(sys_error("write to the child's input")));
        return Wrote::Failed;
      }
      pollfd fds[2] = {{input.get(), POLLOUT, 0}, {wake.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
        fail(MediaError::io(sys_error("wait for the child's input")));
        return Wrote::Failed;
      }
      // Nothing reads the event descriptor, so it stays readable once signalled, and a stop that
      // comes between the write and the poll is still seen.
      if (fds[1].revents != 0) return Wrote::Stopped;
    }
    return Wrote::All;
  }

  void run(const std::stop_token& stop) {
    // If a stop was already requested, the callback runs right here. It is needed because a stop
    // request by itself does not end a poll() without a timeout.
    std::stop_callback wake_up(stop, [this] {
      const std::uint64_t one = 1;
      (void)!::write(wake.get(), &one, sizeof one);
    });
    std::vector<std::byte> buffer(std::size_t{256} << 10);
    for (const auto& path : files) {
      if (stop.stop_requested()) return;
      auto file = open_regular_file(path, Links::NoFollow);
      // The front file is the init file, and the stream is useless without it, so its absence is a
      // failure. Comparing addresses works because `path` refers to the element itself.
      if (!file && file.error().errno_value() == ENOENT && &path != &files.front()) {
        log::warn("segment {} is missing; reading on with the next one", path.string());
        continue;
      }
      if (!file) {
        fail(MediaError::io(std::move(file.error())));
        break;
      }
      for (;;) {
        ssize_t n = ::read(file->get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          fail(MediaError::io(sys_error("read", path)));
          input.close();
          return;
        }
        if (n == 0) break;
        Wrote wrote = write_all_of(buffer.data(), static_cast<std::size_t>(n));
        if (wrote != Wrote::All) {
          input.close();
          return;
        }
      }
    }
    input.close();  // ffmpeg sees the end of the stream
  }
};

SegmentFeed::SegmentFeed(std::unique_ptr<State> state) : state_(std::move(state)) {}

SegmentFeed::~SegmentFeed() = default;

Result<std::unique_ptr<SegmentFeed>> SegmentFeed::start(UniqueFd input, std::vector<fs::path> files) {
  auto state = std::make_unique<State>();
  state->input = std::move(input);
  state->files = std::move(files);
  state->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!state->wake) return std::unexpected(MediaError::io(sys_error("make an event descriptor")));
  // Without blocking, a full pipe is waited on in poll(), which the wake signal ends.
  int flags = ::fcntl(state->input.get(), F_GETFL);
  if (flags < 0 || ::fcntl(state->input.get(), F_SETFL, flags | O_NONBLOCK) < 0)
    return std::unexpected(MediaError::io(sys_error("set up the child's input")));
  // The thread keeps this plain pointer. Moving the unique_ptr into the SegmentFeed below leaves
  // the State where it is, so the pointer stays good.
  State* s = state.get();
  auto thread = start_thread(
      "segment-feed", [s](std::stop_token stop) { s->run(stop); },
      [s](std::string what) {
        // ffmpeg must see the end of its input, or its reader would wait for ever.
        s->input.close();
        s->fail(MediaError::probe(fmt::format("feeding segments: {}", what)));
      });
  if (!thread) return std::unexpected(MediaError::io(std::move(thread.error())));
  state->thread = std::move(*thread);
  return std::unique_ptr<SegmentFeed>(new SegmentFeed(std::move(state)));
}

// No stop is requested, so this waits until the files are written or the pipe closes. Call it once
// ffmpeg has exited, as the frame reader does; while ffmpeg lives with a full pipe, it would
// block. A second call gives the same answer.
std::optional<MediaError> SegmentFeed::finish() {
  if (state_->thread.joinable()) state_->thread.join();
  std::lock_guard lock(state_->mutex);
  return state_->failure;
}

}  // namespace cw::media
