/*
 * Keeps the user's recorded voices as folders below my-voice-local in the data folder, each with a
 * reference.wav and an optional voice.json. An id becomes a path only through own_voice_dir, which
 * loading, listing and saving by id all use as their check. Listing turns each entry's name back
 * into an id and lets the loader turn away what is not a voice. A separate record in the same
 * parent folder holds the source and name of the studio voice. Nothing is cached in memory.
 */
#include "cw/services/own_voices.hpp"

#include <algorithm>
#include <cmath>

#include "cw/core/files.hpp"
#include "cw/core/json.hpp"
#include "cw/core/unicode.hpp"

namespace cw::services {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOwnPrefix = "my_voice:";

bool ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The status is taken without following links, so a symbolic link does not count as a file. A
// missing path also gives false, since the error goes to ec instead of being thrown.
bool regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec));
}

std::optional<json::Value> read_json(const fs::path& path) {
  auto text = read_file(path);
  if (!text) return std::nullopt;
  auto value = json::parse(*text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::optional<fs::path> own_voices_folder(const std::optional<fs::path>& data_folder) {
  if (!data_folder) return std::nullopt;
  return *data_folder / "my-voice-local";
}

}  // namespace

std::optional<fs::path> own_voice_dir(const std::optional<fs::path>& data_folder, std::string_view id) {
  if (!id.starts_with(kOwnPrefix)) return std::nullopt;
  const std::string_view folder = id.substr(kOwnPrefix.size());
  // Letters and digits alone keep an id from leaving the folder: "my_voice:a1" gives
  // my-voice-local/a1, while "my_voice:../x" and a bare "my_voice:" give none.
  if (folder.empty() || !std::ranges::all_of(folder, ascii_alnum)) return std::nullopt;
  auto all = own_voices_folder(data_folder);
  if (!all) return std::nullopt;
  return *all / std::string(folder);
}

std::optional<StoredOwnVoice> load_own_voice(const std::optional<fs::path>& data_folder,
                                             std::string_view id) {
  const auto folder = own_voice_dir(data_folder, id);
  // The recording alone decides whether a voice exists; a missing or broken voice.json only leaves
  // the defaults below in place.
  if (!folder || !regular_file(*folder / "reference.wav")) return std::nullopt;
  StoredOwnVoice out{{std::string(id), "My voice", 0, *folder}, {}};
  const auto meta = read_json(*folder / "voice.json");
  if (!meta || !meta->is_object()) return out;
  if (const auto* name = meta->get("name"); name && name->is_string()) {
    // Trimming serves the test only: a name of blanks keeps "My voice", but a name with outer
    // spaces is taken over with them.
    if (!unicode::trim_white_space(name->as_string()).empty()) out.voice.name = name->as_string();
  }
  if (const auto* at = meta->get("createdAt"); at && at->is_string()) out.created_at = at->as_string();
  if (const auto* s = meta->get("seconds"); s && s->is_number()) out.voice.seconds = s->as_number();
  return out;
}

std::vector<StoredOwnVoice> list_stored_own_voices(const std::optional<fs::path>& data_folder) {
  std::vector<StoredOwnVoice> out;
  const auto folder = own_voices_folder(data_folder);
  if (!folder) return out;
  auto entries = list_folder(*folder, Links::Follow);
  if (!entries) return out;
  // The studio record lies in this folder too, but the hyphens and dot in its name fail the id
  // check, so it is not listed.
  for (const auto& e : *entries)
    if (auto v = load_own_voice(data_folder, std::string(kOwnPrefix) + unicode::to_valid_utf8(e.name)))
      out.push_back(std::move(*v));
  // Dates are compared as text, and a voice without one has an empty text and comes first. Equal
  // dates keep the order of the folder listing.
  std::ranges::stable_sort(out, {}, &StoredOwnVoice::created_at);
  return out;
}

// An empty result means success; a string is the error text.
std::optional<std::string> write_voice_json(const std::optional<fs::path>& data_folder,
                                            const StoredOwnVoice& voice) {
  const auto folder = own_voice_dir(data_folder, voice.voice.id);
  if (!folder) return std::string("no folder for your voice");
  return write_voice_json_in(*folder, voice);
}

std::optional<std::string> write_voice_json_in(const fs::path& folder, const StoredOwnVoice& voice) {
  json::Object meta{{"name", voice.voice.name}};
  // JSON has no NaN or infinity, so null is written for them; load_own_voice then finds no number
  // and leaves the length at 0.
  meta.push_back("seconds",
                 std::isfinite(voice.voice.seconds) ? json::Value(voice.voice.seconds) : json::Value());
  meta.push_back("createdAt", voice.created_at);
  std::string text;
  json::write_compact(text, meta);
  if (auto written = write_file_atomic(folder / "voice.json", text); !written)
    return "Could not save your voice: " + written.error().cause_text();
  return std::nullopt;
}

std::optional<fs::path> studio_voice_state_path(const std::optional<fs::path>& data_folder) {
  auto folder = own_voices_folder(data_folder);
  if (!folder) return std::nullopt;
  return *folder / "my-voice-studio.json";
}

// Saving is best effort: neither a failure to make the folder nor one to write the file reaches
// the caller.
void save_studio_voice(const std::optional<fs::path>& data_folder, const std::string& from,
                       const std::string& name) {
  const auto path = studio_voice_state_path(data_folder);
  if (!path) return;
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  std::string text;
  json::write_compact(text, json::Object{{"from", from}, {"name", name}});
  (void)write_file_atomic(*path, text);
}

namespace {
std::optional<std::string> studio_record_text(const std::optional<fs::path>& data_folder,
                                              std::string_view key) {
  const auto path = studio_voice_state_path(data_folder);
  if (!path) return std::nullopt;
  const auto record = read_json(*path);
  if (!record) return std::nullopt;
  const auto* value = record->get(key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->as_string();
}
}  // namespace

std::optional<std::string> load_studio_voice_source(const std::optional<fs::path>& data_folder) {
  return studio_record_text(data_folder, "from");
}

std::optional<std::string> load_studio_voice_name(const std::optional<fs::path>& data_folder) {
  return studio_record_text(data_folder, "name");
}

}  // namespace cw::services
