// The per-user cache of the clips the tool has ffmpeg encode for templates
// and of the backdrop pictures it draws. Starting ffmpeg is most of a
// template's time, and its clip depends only on its command (the pictures
// only on the template's colours and glows), so the second project from a
// template copies what the first one made.
//
// Each entry is a folder named by its key (clip_key, cache_key) holding the
// files and an index of their names, lengths and SHA-256 digests,
// written whole in a hidden folder and renamed into place. Nothing read
// from the cache is trusted: an entry is reached without following links,
// its files only when regular, and used only when every file matches its
// length and digest; anything else is a miss, and the entry is made again.
// A cache that cannot be made or written is no cache: lookups miss and
// stores are dropped, never failing the template.
//
// Any thread; several tools may use one cache at once (an entry appears
// whole or not at all).
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cw/core/files.hpp"
#include "cw/core/process.hpp"

namespace cw::tool {

// $XDG_CACHE_HOME/Clipwright/template-clips (not created); none without a
// cache folder.
std::optional<std::filesystem::path> template_clips_folder();

// A key: the SHA-256 (64 hex digits) of the parts, each ended by a NUL.
// `maker` is the tool's own version of how it makes what is stored.
std::string cache_key(std::string_view maker, std::span<const std::string> parts);

// The key of the clip `encode` makes: the ffmpeg program with its size and
// change time (another ffmpeg may encode differently) and every argument.
std::string clip_key(const Command& encode, std::string_view maker);

struct CachedFile {
  std::string name;  // a plain file name
  std::string bytes;
};

class ClipCache {
 public:
  // The cache in `folder`, made with its parents when missing; no folder,
  // one that cannot be made, or a link there: no cache.
  static ClipCache open(const std::optional<std::filesystem::path>& folder);

  [[nodiscard]] bool usable() const { return folder_.has_value(); }

  // The files stored under `key`, each checked against the index; none when
  // there is no entry or any of it does not check out.
  [[nodiscard]] std::optional<std::vector<CachedFile>> find(std::string_view key) const;

  // Stores `files` under `key`, replacing an entry that does not check out;
  // another tool's whole entry there is kept. False when it could not (the
  // cache is left as it was).
  bool store(std::string_view key, std::span<const CachedFile> files) const;

 private:
  explicit ClipCache(std::optional<Folder> folder) : folder_(std::move(folder)) {}
  std::optional<Folder> folder_;
};

// The whole of an open file, refused (none) when it holds more than
// `limit` bytes or cannot be read.
std::optional<std::string> read_bounded(int fd, std::size_t limit);

}  // namespace cw::tool
