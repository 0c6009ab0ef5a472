/*
 * Finds recording folders whose metadata still says "partial" and picks the one whose metadata
 * file changed last. Each folder must pass the mark check, the folder's shape and the parsed state
 * in turn. Metadata that can't be read or parsed counts as not cut short, so such a folder is
 * passed over without an error.
 */
#include "shell/cut_short.hpp"

#include <system_error>
#include <vector>

#include "cw/core/files.hpp"
#include "cw/core/json.hpp"
#include "cw/project/store.hpp"

namespace cw::studio {

namespace fs = std::filesystem;

bool is_recording_folder(const fs::path& folder) {
  return entry_kind(folder, Links::NoFollow) == EntryKind::Folder &&
         entry_kind(folder / "metadata.json", Links::NoFollow) == EntryKind::File &&
         !project::is_project_dir(folder);
}

bool is_cut_short_recording(const fs::path& folder) {
  if (!is_recording_folder(folder)) return false;
  auto text = read_file(folder / "metadata.json", Links::NoFollow);
  if (!text) return false;
  auto parsed = json::parse(*text);
  if (!parsed || !parsed->is_object()) return false;
  const json::Value* state = parsed->get("state");
  return state != nullptr && state->is_string() && state->as_string() == "partial";
}

std::optional<fs::path> next_cut_short_recording(const fs::path& recordings) {
  std::optional<fs::path> newest;
  fs::file_time_type newest_time{};
  std::error_code ec;
  // If the folder can't be opened, the error code keeps this from throwing and the loop has no
  // entries, so the result is none.
  for (const auto& entry : fs::directory_iterator(recordings, ec)) {
    const fs::path& folder = entry.path();
    // Checked before the metadata, so a folder already offered isn't parsed again.
    if (entry_kind(folder / std::string(kOfferedMark), Links::NoFollow) != EntryKind::None) continue;
    if (!is_cut_short_recording(folder)) continue;
    std::error_code time_ec;
    const auto time = fs::last_write_time(folder / "metadata.json", time_ec);
    if (time_ec) continue;
    // On equal times the first one met stays.
    if (!newest || time > newest_time) {
      newest = folder;
      newest_time = time;
    }
  }
  return newest;
}

void mark_offered(const fs::path& folder) {
  (void)write_file_atomic(folder / std::string(kOfferedMark), "");
}

}  // namespace cw::studio
