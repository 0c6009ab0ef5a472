// A media file of a recording and where it plays on the recording's time: a
// recording paused and resumed holds one file per session and channel, each
// starting where the sessions before it end.
#pragma once

#include <filesystem>
#include <optional>
#include <span>

namespace cw::media {

struct PlacedFile {
  std::filesystem::path path{};
  double start_ms = 0;  // the recording time of the file's own time 0
  // How long the file plays from its start; none: until the recording ends.
  // Anything the file holds past it belongs to no session and is not played.
  std::optional<double> duration_ms{};
  friend bool operator==(const PlacedFile&, const PlacedFile&) = default;
};

// The file that plays at recording time `t_ms`: the last one starting at or
// before it (the first one before every start); none when there is no file.
// `files` are sorted by start.
inline const PlacedFile* placed_file_at(std::span<const PlacedFile> files, double t_ms) {
  const PlacedFile* found = files.empty() ? nullptr : &files.front();
  for (const auto& file : files)
    if (file.start_ms <= t_ms) found = &file;
  return found;
}

}  // namespace cw::media
