// The disk watch's look at project.json, made on a task ("cw-disk-watch"):
// its time, and the folder read again when that changed. The UI thread
// compares and takes the outside save in (editor/outside_save.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "cw/core/channel.hpp"
#include "cw/project/store.hpp"

namespace cw::studio {

struct DiskLook {
  // project.json's time as the editor knew it when the look began, and
  // the saves begun by then.
  std::optional<std::filesystem::file_time_type> known;
  std::uint64_t saves_begun = 0;
  std::optional<std::filesystem::file_time_type> mtime;
  std::optional<project::ProjectResult<project::ProjectPackage>> loaded;
};

struct DiskWatch {
  std::optional<Receiver<DiskLook>> look;
};

}  // namespace cw::studio
