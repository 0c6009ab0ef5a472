// The cursor images of a recording: the folder `cursors` with one PNG per
// cursor id, and the list `cursors.json` beside the metadata that names each
// image with its hot spot and size in standard units (image pixels divided by
// the primary monitor's scale at the start of the recording).
//
// `cursors.json` holds "[", then one compact entry object per line joined by
// ",", then "]"; the recorder writes it (cw/recording/cursor_files.hpp).
// Ids read from it are outside input: an image is only ever looked up
// through cursor_image_path(). Plain functions; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cw/core/json.hpp"
#include "cw/core/records.hpp"
#include "cw/project/errors.hpp"
#include "cw/project/geometry.hpp"

namespace cw::project {

inline constexpr std::string_view cursor_images_folder_name = "cursors";
inline constexpr std::string_view cursors_file_name = "cursors.json";

// One entry of `cursors.json`.
struct CursorInfo {
  std::string id;      // "arrow", "iBeam", … or "custom-" and 16 lower-case hex digits
  Point hot_spot;      // `hotSpot`, standard units
  Size standard_size;  // `standardSize`, standard units
  bool system_cursor = false;
  json::Object extra;  // unknown keys, written back after the known ones

  friend bool operator==(const CursorInfo&, const CursorInfo&) = default;
  // `hotSpot` and `standardSize` are read from objects only; keys inside
  // them other than their own are dropped.
  static const json::Record<CursorInfo>& record();
};

// The entries of `cursors.json` in `folder`, in file order. `Io` with the
// file's path when it cannot be read or is not UTF-8; `Json` with the path
// and the reader's error (with line and column) when it is not an array of
// entries (a byte-order mark, a trailing comma, a missing `hotSpot` …).
ProjectResult<std::vector<CursorInfo>> read_cursors_json(const std::filesystem::path& folder);

// `folder`/cursors/<id>.png. An id that would not make one plain file name
// (empty, ".", "..", a "/" or "\", NUL) is refused with `Io` naming the
// cursors folder.
ProjectResult<std::filesystem::path> cursor_image_path(const std::filesystem::path& folder,
                                                       std::string_view id);

}  // namespace cw::project
