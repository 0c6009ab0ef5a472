// Making a recording folder longer and shorter again: appending another
// recording or a video file to its end, and cutting an unused appended
// stretch off. One ffmpeg run writes the new channel files into a working
// folder inside the recording (".join", ".append", ".trim"); then the swap
// puts them in place: every file they replace, and every old playlist with
// its own segments, moves aside into ".swap" inside the recording, the new
// files move in, and the new metadata.json is renamed into place last (the
// commit). A failure before the commit puts everything back; a swap cut
// short by a crash is undone or finished by recover_recording_folder, which
// every operation here runs first.
//
// File names read from metadata.json (channel outputs, event files, the
// cursor list and folder) must be plain names; a document naming anything
// else is refused before anything changes. The appended recording's folder is
// only read, and nothing in it is followed through a link.
//
// Threads: every operation runs on the calling job's thread and blocks it
// while ffmpeg runs. `progress_ms` is written and `cancel` read with atomic
// operations, so the UI thread may watch and set them meanwhile. Nothing here
// keeps state between calls.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cw/core/json.hpp"
#include "cw/recording/error.hpp"

namespace cw::recording {

// A file to copy into the recording during the swap (a cursor image):
// `source` (absolute; not followed when it is a link) to `dest` (a folder
// and a file name, both plain, relative to the recording folder).
struct FileCopy {
  std::filesystem::path source;
  std::string folder;
  std::string name;
};

// The steps of a swap, for tests that fail each in turn: called with the
// step's number (counted from 1) before the step; true makes it fail as an
// I/O error.
using SwapFault = std::function<bool(int step)>;

// Puts the files of `staging_dir` in place of the recording's: the files of
// `replaced` (playlists with their own segments, single files) and every file
// that a staged file replaces move aside, the staged files and `copies` move
// in, and `metadata` (normalised here) is written as the new metadata.json,
// the commit. Before the commit any failure puts every file back as it was;
// the staging folder is gone afterwards either way. Errors: Io at the file
// concerned, Json when the document cannot be written.
Result<void> replace_channel_files(const std::filesystem::path& recording_dir,
                                   const std::filesystem::path& staging_dir,
                                   const std::vector<std::string>& replaced, const json::Value& metadata,
                                   const std::vector<FileCopy>& copies = {}, const SwapFault& fault = {});

// Finishes or undoes a swap that was cut short (".swap" inside the folder):
// finished when its new metadata.json is already in place, undone otherwise.
// Leftover working folders are removed. Nothing to do is success.
Result<void> recover_recording_folder(const std::filesystem::path& recording_dir);

}  // namespace cw::recording
