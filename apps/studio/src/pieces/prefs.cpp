/*
 * Maps Prefs to JSON through one record, used for reading and writing alike, and places the file
 * under the configuration folder. Loading turns every failure into default preferences, so
 * start-up always has a value to work with. The recent lists are changed in the caller's Prefs
 * first and then the whole record is saved, so a failed save still leaves the lists in memory up
 * to date.
 */
#include "pieces/prefs.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "cw/core/files.hpp"
#include "cw/core/json.hpp"
#include "cw/core/records.hpp"
#include "cw/platform/folders.hpp"

namespace cw::studio {

namespace fs = std::filesystem;

namespace {

// A list of paths, stored as texts.
json::Field<Prefs> path_list_field(std::string_view key, std::vector<fs::path> Prefs::*member,
                                   json::Mode mode) {
  return json::custom_field<Prefs>(
      key, mode,
      [member](Prefs& p, json::Value& v) -> json::Result<void> {
        auto texts = json::deserialize_owned<std::vector<std::string>>(v);
        // Returning before the assign leaves the member as it was when the value is not a list of
        // texts.
        if (!texts) return std::unexpected(std::move(texts.error()));
        (p.*member).assign(texts->begin(), texts->end());
        return {};
      },
      [member, key = std::string(key)](const Prefs& p, json::Object& out) {
        // The writer captures its own copy of the key, because the record lives until the program
        // ends and a view might not.
        std::vector<std::string> texts;
        for (const auto& path : p.*member) texts.push_back(path.string());
        out.insert(key, json::serialize(texts));
      });
}

}  // namespace

const json::Record<Prefs>& Prefs::record() {
  // The paths and the appearance are stored as texts; the rest as they are.
  static const json::Record<Prefs> r{
      "Prefs",
      {path_list_field("recent", &Prefs::recent, json::Mode::Required),
       json::custom_field<Prefs>(
           "appearance", json::Mode::Defaulted,
           [](Prefs& p, json::Value& v) -> json::Result<void> {
             // A value that is no string takes the same way out as an unknown name: an error that
             // rejects the whole text, not just this field.
             auto a = v.is_string() ? ui::appearance_from_stored(v.as_string()) : std::nullopt;
             if (!a) return std::unexpected(json::invalid_value(v, "a stored appearance"));
             p.appearance = *a;
             return {};
           },
           [](const Prefs& p, json::Object& out) {
             out.insert("appearance", json::Value(std::string(ui::appearance_info(p.appearance).stored)));
           }),
       json::field("check_updates", &Prefs::check_updates, json::defaulted),
       json::field("last_update_check", &Prefs::last_update_check, json::null_if_absent),
       json::field("microphone", &Prefs::microphone, json::null_if_absent),
       json::field("system_audio", &Prefs::system_audio, json::defaulted),
       path_list_field("recent_folders", &Prefs::recent_folders, json::Mode::Defaulted)}};
  return r;
}

std::expected<Prefs, std::string> deserialize_prefs(std::string_view text) {
  auto p = json::from_json<Prefs>(text);
  if (!p) return std::unexpected(p.error().to_string());
  return std::move(*p);
}

std::string serialize_prefs(const Prefs& prefs) {
  return json::serialize_pretty(prefs);
}

// When there is no base folder, none passes through both path functions below; loading then gives
// defaults and saving does nothing.
std::optional<fs::path> config_dir() {
  if (auto config = platform::config_home()) return *config / "Clipwright";
  return std::nullopt;
}

std::optional<fs::path> prefs_path() {
  auto dir = config_dir();
  if (!dir) return std::nullopt;
  return *dir / "prefs.json";
}

std::optional<fs::path> window_memory_path() {
  auto dir = config_dir();
  if (!dir) return std::nullopt;
  return *dir / "imgui.ini";
}

namespace {
// Parsing a minimal text gives the same defaults as a file that holds only the required list. The
// unchecked dereference relies on this text being accepted, so a newly required field must be
// added to it as well.
Prefs default_prefs() {
  return *deserialize_prefs(R"({"recent": []})");
}
}  // namespace

Prefs load_prefs() {
  auto path = prefs_path();
  if (!path) return default_prefs();
  auto text = read_file(*path);
  // Any read failure ends here, not just a missing file; there is no text to keep, so no .bad file
  // is written.
  if (!text) return default_prefs();
  auto parsed = deserialize_prefs(*text);
  if (parsed) return std::move(*parsed);
  // Keep what the user had: start-up's own save would overwrite it.
  fs::path bad = *path;
  // The += operator extends the file name itself, giving prefs.json.bad, where /= would start a
  // new component.
  bad += ".bad";
  if (auto kept = write_file_atomic(bad, *text); !kept)
    spdlog::warn("could not keep the rejected {} as {}", path->string(), bad.string());
  else
    spdlog::warn("{} was rejected ({}); kept as {}", path->string(), parsed.error(), bad.string());
  return default_prefs();
}

void save_prefs(const Prefs& prefs) {
  auto path = prefs_path();
  if (!path) return;
  std::error_code ec;
  // The error code is not looked at: if the folder cannot be made, the write below fails and is
  // logged.
  fs::create_directories(path->parent_path(), ec);
  if (auto w = write_file_atomic(*path, serialize_prefs(prefs)); !w)
    spdlog::debug("prefs not saved: {}", w.error().to_string());
}

// Compares text alone, without touching the disk, so links are not resolved. For example
// "/a//b/./" and "/a/b" both come out as "/", "a", "b".
bool same_path(const fs::path& a, const fs::path& b) {
  auto parts = [](const fs::path& p) {
    std::vector<std::string> out;
    for (const auto& c : p.lexically_normal())
      if (!c.empty()) out.push_back(c.string());
    // "/a/b/" normalises to "/a/b/" with an empty last part, dropped above.
    return out;
  };
  return parts(a) == parts(b);
}

void drop_missing_recent(Prefs& prefs) {
  std::erase_if(prefs.recent, [](const fs::path& p) {
    std::error_code ec;
    (void)fs::symlink_status(p, ec);
    // The entry itself is examined, not what it links to, so a dangling link stays in the list. A
    // path inside a folder that may not be searched is dropped.
    return static_cast<bool>(ec);
  });
}

namespace {
// `path` must not be an element of `list`, since the erase moves or destroys elements before the
// insert copies it. Erasing first keeps the list free of duplicates: with six entries and `keep`
// 6, adding the third again only reorders them, while a new path makes seven and the last one
// falls off.
void put_first(std::vector<fs::path>& list, const fs::path& path, std::size_t keep) {
  std::erase_if(list, [&](const fs::path& p) { return same_path(p, path); });
  list.insert(list.begin(), path);
  if (list.size() > keep) list.resize(keep);
}
}  // namespace

void add_recent_project(Prefs& prefs, const fs::path& path) {
  put_first(prefs.recent, path, kMaxRecent);
  save_prefs(prefs);
}

void add_recent_folder(Prefs& prefs, const fs::path& folder) {
  put_first(prefs.recent_folders, folder, kMaxRecentFolders);
  save_prefs(prefs);
}

}  // namespace cw::studio
