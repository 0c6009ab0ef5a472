// Per-user preferences in prefs.json of the configuration folder
// ($XDG_CONFIG_HOME/Clipwright, else $HOME/.config/Clipwright).
//
// Threads: UI thread only; the record needs no lock.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cw/core/records_fwd.hpp"
#include "cw/ui/palette.hpp"

namespace cw::studio {

inline constexpr std::size_t kMaxRecent = 12;
inline constexpr std::size_t kMaxRecentFolders = 6;

struct Prefs {
  std::vector<std::filesystem::path> recent;  // most recent first
  ui::Appearance appearance = ui::Appearance{};
  bool check_updates = true;
  std::optional<std::uint64_t> last_update_check;  // seconds since 1970
  // The start screen's recording choices: the microphone's id (none: no
  // microphone) and whether system audio is recorded.
  std::optional<std::string> microphone;
  bool system_audio = false;
  // The folders files were last chosen in by the program's own chooser,
  // most recent first.
  std::vector<std::filesystem::path> recent_folders;
  friend bool operator==(const Prefs&, const Prefs&) = default;
  static const json::Record<Prefs>& record();
};

// Parses the file's text; any fault is an error (its text is never shown).
std::expected<Prefs, std::string> deserialize_prefs(std::string_view text);
// The file's exact text.
std::string serialize_prefs(const Prefs& prefs);

// $XDG_CONFIG_HOME/Clipwright (absolute values only), else
// $HOME/.config/Clipwright; none without either.
std::optional<std::filesystem::path> config_dir();
std::optional<std::filesystem::path> prefs_path();
// The GUI toolkit's window memory beside the preferences ("imgui.ini").
std::optional<std::filesystem::path> window_memory_path();

// The start-up read: defaults when the file is missing or rejected. A
// rejected file is kept beside as prefs.json.bad, since the next save
// replaces it.
Prefs load_prefs();
// Writes the record through an atomic replace; failures are ignored.
void save_prefs(const Prefs& prefs);
// Moves `path` to the front (equal paths compared component by component),
// keeps 12, saves.
void add_recent_project(Prefs& prefs, const std::filesystem::path& path);

// Moves `folder` to the front of the chooser's recent folders (equal
// paths compared as add_recent_project does), keeps 6, saves.
void add_recent_folder(Prefs& prefs, const std::filesystem::path& folder);

// Two paths name the same place when their components are equal (repeated
// and trailing separators aside).
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
// Drops entries whose metadata cannot be read.
void drop_missing_recent(Prefs& prefs);

}  // namespace cw::studio
