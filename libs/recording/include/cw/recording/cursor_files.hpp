// Saving the cursor images of a recording: each distinct picture once, as
// `cursors/<id>.png`, with `cursors.json` rewritten after every new image.
// The list's layout and its reader are in cw/project/cursor_list.hpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cw/project/cursor_list.hpp"
#include "cw/recording/error.hpp"

namespace cw::recording {

using project::CursorInfo;

// One rendered cursor: straight-alpha RGBA, rows top to bottom.
struct CursorImage {
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
  std::uint32_t width = 0;         // 1 … 512
  std::uint32_t height = 0;        // 1 … 512
  double hot_x = 0;                // hot spot, image pixels
  double hot_y = 0;
  friend bool operator==(const CursorImage&, const CursorImage&) = default;
};

// 64-bit FNV-1a over the pixel bytes only (not the size or the hot spot).
std::uint64_t cursor_image_hash(const CursorImage& image);
// "custom-" and the hash as 16 lower-case hex digits.
std::string custom_cursor_id(std::uint64_t hash);

// What saving shares between the thread that starts the cursor recorder and
// its polling thread. Lock order: `ids_mutex`, then `cursors_mutex` inside
// it, never the other way. Not copyable; hold it in a shared_ptr.
struct CursorStore {
  CursorStore(std::filesystem::path recording_folder, double monitor_scale)
      : folder(std::move(recording_folder)), scale(monitor_scale) {}

  const std::filesystem::path folder;  // the recording folder
  const double scale;                  // primary monitor's scale at the start; pixels per standard unit

  std::mutex ids_mutex;
  std::unordered_map<std::uint64_t, std::string> ids_by_hash;  // under ids_mutex

  std::mutex cursors_mutex;
  std::vector<CursorInfo> cursors;  // saved so far, in order; under cursors_mutex
};

// Saves the picture unless its pixels (by `hash`) or its id were saved
// before, and gives the id under which the picture is known: an earlier id
// for the same pixels, else `id`. The PNG is encoded and written with no lock
// held; the entry is appended and the list rewritten under `cursors_mutex`.
// Errors: `Capture` "cursor <id>: png encode failed"; `Io` at the PNG, or at
// `cursors/` for an id that is not a plain file name; a failed encode or
// write forgets the hash again, so that the next sight of the picture tries
// anew. `Io` at `cursors.json` when the rewrite fails: the entry stays in the
// list and is written with the next rewrite.
Result<std::string> save_cursor_image(CursorStore& store, std::string id, bool system,
                                      const CursorImage& image, std::uint64_t hash);

// Replaces `cursors.json` in `folder` (atomically) with the list: "[", one
// compact object per line joined by ",", "]", numbers normalised. `Io` at the file.
Result<void> write_cursors_json(const std::filesystem::path& folder, const std::vector<CursorInfo>& list);

// The text write_cursors_json writes.
std::string cursors_json_text(const std::vector<CursorInfo>& list);

}  // namespace cw::recording
