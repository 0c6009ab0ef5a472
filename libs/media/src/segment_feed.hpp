// Reading a recording's fragmented-MP4 playlist from a time inside it.
//
// ffmpeg (5.1) decodes nothing after a seek into such a playlist, so a
// reader that starts inside one feeds ffmpeg itself: the init section, then
// every segment from the one that holds the start time, written one after
// the other into ffmpeg's input, where they read as one fragmented MP4.
// ffmpeg then decodes only from that first segment's start, so a late seek
// costs no more than an early one.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cw/core/files.hpp"
#include "cw/media/error.hpp"

namespace cw::media {

struct PlaylistSegment {
  std::string name;  // as the playlist gives it
  double start_ms = 0;
  double duration_ms = 0;
};

struct FragmentedPlaylist {
  std::string init;  // the init section's name
  std::vector<PlaylistSegment> segments;
};

// The segments of a playlist text; nothing for one this way cannot read
// (no init section or more than one, byte ranges, keys, discontinuities, a
// segment without its duration), which ffmpeg then reads itself.
std::optional<FragmentedPlaylist> read_fragmented_playlist(std::string_view text);

// What to feed for a read from `start_ms`: the files in order (the init
// section first) and how far into the first segment the time lies.
struct SegmentFeedPlan {
  std::vector<std::filesystem::path> files;
  double seek_ms = 0;
};

// The plan for a playlist file (an absolute path whose entries input_path()
// has accepted); nothing when ffmpeg seeks in it without help. A segment
// missing from the folder is passed over, as ffmpeg passes over it.
Result<std::optional<SegmentFeedPlan>> plan_segment_feed(const std::filesystem::path& playlist,
                                                         double start_ms);

// Writes the files into a child's input on a thread of its own
// ("cw-segment-feed"), each opened without following links and only when
// regular. The input is closed after the last file, or as soon as one fails.
// Dropping the feed stops the thread at once, also while it waits on a full
// pipe, and joins it. One thread at a time may use a feed.
class SegmentFeed {
 public:
  static Result<std::unique_ptr<SegmentFeed>> start(UniqueFd input, std::vector<std::filesystem::path> files);
  ~SegmentFeed();
  SegmentFeed(const SegmentFeed&) = delete;
  SegmentFeed& operator=(const SegmentFeed&) = delete;

  // Waits for the thread to end and gives its failure, if any: call it once
  // the child has ended (it has then closed its input, so the wait is
  // short). The child's leaving early is no failure of the feed.
  std::optional<MediaError> finish();

 private:
  struct State;
  explicit SegmentFeed(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace cw::media
