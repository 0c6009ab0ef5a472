// What the program's own file chooser shows of the disk: a folder's
// entries that a chooser may offer (folders, and the files its filters
// take), sorted as a person reads them, and the place a typed or pasted
// path names. No GUI.
//
// Any thread; list_folder() and look_at() read the disk (run them off the
// UI thread), the rest is arithmetic on names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "cw/platform/error.hpp"
#include "cw/platform/file_chooser.hpp"

namespace cw::platform {

struct ListedEntry {
  std::string name;
  bool folder = false;  // a folder, or a link to one
  std::uint64_t bytes = 0;
  std::int64_t modified_s = 0;  // seconds since 1970
  friend bool operator==(const ListedEntry&, const ListedEntry&) = default;
};

struct FolderListing {
  std::filesystem::path folder;
  std::vector<ListedEntry> entries;  // folders first, then files; each by natural_less
  bool cut_short = false;            // more entries than the listing keeps
};

struct ListingOptions {
  // A file is listed when one of these takes it; none: every file.
  std::span<const FileFilter> filters;
  bool files = true;  // false: folders only
  std::size_t max_entries = 10000;
};

// The entries of `folder` a chooser offers: hidden names (a leading dot)
// left out, and anything that is neither a folder nor a regular file (named
// pipes, sockets, devices, broken links) never offered; links are looked
// through, never opened. A folder that cannot be read is a System error
// naming it; `stop` ends the walk early with Cancelled.
Result<FolderListing> list_folder(const std::filesystem::path& folder, const ListingOptions& options,
                                  std::stop_token stop = {});

// Whether `filter` takes the file `name`: one of its patterns ("*.mp4",
// "?" for one character) matches, letters of either case alike. A filter
// without patterns (MIME types only) takes every name.
bool filter_takes(const FileFilter& filter, std::string_view name);
// Whether any of `filters` takes `name`; true for no filters.
bool filters_take(std::span<const FileFilter> filters, std::string_view name);

// Names in a person's order: letters of either case alike, runs of digits
// by their value ("take 2" before "take 10"); ties by the bytes.
bool natural_less(std::string_view a, std::string_view b);

// The place a path typed or pasted into a chooser names, lexically normal:
// white space around it and a pair of quotes dropped, a file: URI decoded,
// "~" the home folder, relative to `folder`. None for an empty text, "~"
// without a home, and a URI of another host or scheme.
std::optional<std::filesystem::path> typed_path(std::string_view text, const std::filesystem::path& folder,
                                                const std::optional<std::filesystem::path>& home);

// What is at a path, links looked through.
enum class PlaceKind : std::uint8_t { Folder, File, Missing, Other };
PlaceKind look_at(const std::filesystem::path& path);

}  // namespace cw::platform
