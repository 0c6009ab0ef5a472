// The desktop's file chooser through the desktop portal
// (org.freedesktop.portal.FileChooser.OpenFile) on the session bus: one
// named filter, or a folder with `directory`. The call waits until the user
// answers (the portal's Request.Response signal). Where nothing answers on
// the bus (a bare window manager runs no portal), the caller's fallback, the
// program's own chooser, is asked the same question instead.
//
// Blocks the calling thread until the answer or the stop; any thread but
// the UI thread, which the program's own chooser is drawn on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "cw/platform/error.hpp"

namespace cw::platform {

struct FileFilter {
  std::string name;                   // "Video"
  std::vector<std::string> patterns;  // "*.mp4"
  std::vector<std::string> mime_types;
};

struct FileChooserRequest {
  std::string parent_window;  // "x11:<hex id>", or empty
  std::string title;
  std::optional<FileFilter> filter;
  bool directory = false;
  // Where the chooser starts; portals before version 3 ignore it.
  std::optional<std::filesystem::path> current_folder;
};

// What the program's own chooser is asked where no portal answers: the
// portal request's title, filters and start folder, and for a save the
// proposed name.
struct ChooserAsk {
  enum class Kind : std::uint8_t { OpenFile, OpenFolder, SaveFile };
  Kind kind = Kind::OpenFile;
  std::string title;
  std::vector<FileFilter> filters;  // a file is offered when any takes it; none: every file
  std::optional<std::filesystem::path> start_folder;
  std::string current_name;  // SaveFile: the name proposed
  // OpenFolder: whether a folder is itself a thing to choose (a package),
  // which Enter and a double click choose, as Open does, instead of going
  // into it; none: every folder is gone into. Called on the chooser's
  // folder reads, off the UI thread.
  std::function<bool(const std::filesystem::path&)> chosen_whole;
};
// The program's own chooser: blocks its caller like the portal until the
// user answers (the path, none when cancelled) or `stop` (Cancelled).
using ChooserFallback =
    std::function<Result<std::optional<std::filesystem::path>>(const ChooserAsk&, std::stop_token)>;


// The chosen path, none when the user cancelled (the portal's answer even
// when the user cancels there). When nothing answers on the bus (or the bus
// at `bus_address`): the answer of `fallback`, and without one Unavailable
// "No file chooser is available: the desktop portal is not running.".
Result<std::optional<std::filesystem::path>> choose_file(
    const FileChooserRequest& request, const std::optional<std::string>& bus_address = std::nullopt,
    std::stop_token stop = {}, const ChooserFallback& fallback = {});

// The portal's save dialog (FileChooser.SaveFile): a proposed file name
// and named filters, the first one chosen at the start.
struct SaveFileRequest {
  std::string parent_window;  // "x11:<hex id>", or empty
  std::string title;
  std::string current_name;  // "Demo.srt"
  std::vector<FileFilter> filters;
};

// The path the user chose to write, none when they cancelled; the same
// fallback and errors as choose_file().
Result<std::optional<std::filesystem::path>> save_file(
    const SaveFileRequest& request, const std::optional<std::string>& bus_address = std::nullopt,
    std::stop_token stop = {}, const ChooserFallback& fallback = {});

// The local path of a file: URI with an empty or "localhost" host, decoded;
// none for anything else (another host or scheme, a NUL, a relative path).
std::optional<std::filesystem::path> path_of_file_uri(std::string_view uri);

// The local paths of a text/uri-list (drag and drop): lines ending in CRLF
// (or LF), "#" lines skipped, each a path_of_file_uri; anything else is
// left out, and a list above `max_bytes` gives nothing at all.
std::vector<std::filesystem::path> paths_of_uri_list(std::string_view list, std::size_t max_bytes = 1 << 20);

}  // namespace cw::platform
