// What an export takes from the open project besides its frames: the sound
// as the writer's audio inputs, the chapters of the exported range, the
// material of its title, description and tags, and the names of the two text
// files written beside the exported video.
//
// Everything works on the project's first scene. Positions are on the whole
// timeline, from its time 0; an export of a part of the timeline shifts and
// drops the audio inputs itself. None of these operations fails: what cannot
// be found is left out.
//
// All functions run on the export job's thread; export_audio_inputs blocks
// while ffprobe measures music files.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cw/engine/captions.hpp"
#include "cw/engine/chapters.hpp"
#include "cw/engine/details.hpp"
#include "cw/engine/timeline.hpp"
#include "cw/media/placed_file.hpp"
#include "cw/media/writer.hpp"
#include "cw/project/project.hpp"

namespace cw::media {

// What an export reads of the open project. A view: the records it refers
// to belong to the caller (the open session) and must outlive every call
// that takes it.
struct ExportSource {
  const project::Project& project;
  const engine::Timeline& timeline;                         // of the first scene's slices
  std::filesystem::path project_folder = {};                // the package: voiceovers/ and assets/ are in it
  std::span<const engine::CaptionLine> caption_lines = {};  // in order
  // The recording's sound files per channel, each placed at its session's
  // start on the recording (already confined to the recording folder); a
  // channel without files has no sound.
  std::span<const PlacedFile> microphone_files = {};
  std::span<const PlacedFile> system_audio_files = {};
  // The asset library's file for a background-audio name, asked when the
  // project's assets folder has none; empty: no library.
  std::function<std::optional<std::filesystem::path>(std::string_view)> find_background_audio = {};
  // A file's length in ms when it can be measured; empty: ffprobe. Lets a
  // session answer from the lengths it already knows.
  std::function<std::optional<double>(const std::filesystem::path&)> media_length_ms = {};
};

// The recording's own sound part by part (one input per file of the part's
// channel that plays within the part, cut to where they meet and delayed to
// its place), then the voice-over takes in timeline order, then the music.
// Each distinct music file is measured once per call.
std::vector<EncoderAudioInput> export_audio_inputs(const ExportSource& source);

// The chapters of the timeline range [start, end), with times from its start.
std::vector<engine::TimelineChapter> export_chapters(const ExportSource& source, double start_ms,
                                                     double end_ms);

struct ExportRange {
  double start_ms = 0;
  double end_ms = 0;
};

// The details material of a range (the whole timeline when none): the range
// is cut to the timeline, and a range that ends before it starts is empty.
engine::DetailsInput export_details_input(const ExportSource& source,
                                          std::optional<ExportRange> range = std::nullopt);

// "<project folder>/voiceovers/<file name>". Names come from the document, so
// only a plain name is taken (not empty, ".", "..", and without "/", "\" or
// NUL); none otherwise. Does not look at the disk.
std::optional<std::filesystem::path> voice_over_path(const std::filesystem::path& project_folder,
                                                     std::string_view file_name);

// The file of a background-audio name: the last part of the name (after its
// last "/" or "\") in the project's "assets" folder when it is a regular
// file there, else the asset library's file for the whole name, else none.
std::optional<std::filesystem::path> resolve_audio_asset(const ExportSource& source, std::string_view name);

// "{stem}.details.txt" and "{stem}.chapters.txt" beside the video: the stem
// is the file name up to its last dot (".mp4" is its own stem), with
// ill-formed UTF-8 replaced; a path without a file name gets "export" in it.
std::filesystem::path details_file_path(const std::filesystem::path& video);
std::filesystem::path chapters_file_path(const std::filesystem::path& video);

}  // namespace cw::media
