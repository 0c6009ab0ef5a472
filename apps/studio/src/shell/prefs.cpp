/*
 * Loads, checks and saves the user's preferences as a small JSON file in the configuration folder.
 * Reading is strict about the fields it knows, and load_prefs answers any failure with defaults,
 * so start-up always gets a usable value. Saving is best effort: a failure is logged and not
 * returned. The recent list is kept newest first by add_recent_project, which saves after each
 * change, while drop_missing_recent changes only the value in memory.
 */
#include "shell/prefs.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "cw/core/files.hpp"
#include "cw/core/json.hpp"

namespace cw::studio {

namespace fs = std::filesystem;

std::expected<Prefs, std::string> deserialize_prefs(std::string_view text) {
  json::TextReader r(text);
  auto fail = [](const json::Error& e) { return std::unexpected(e.to_string()); };
  if (r.peek() != '{') return std::unexpected("expected an object");
  if (auto e = r.enter_object(); !e) return fail(e.error());
  Prefs p;
  // Flags for the known fields, so that a repeated one is an error instead of the last one
  // winning. Only `recent` must be present; the others keep the defaults of Prefs.
  bool seen_recent = false, seen_appearance = false, seen_check = false, seen_last = false;
  std::string key;
  for (;;) {
    auto more = r.next_key(key);
    if (!more) return fail(more.error());
    if (!*more) break;
    auto once = [&](bool& seen) -> bool {
      if (seen) return false;
      seen = true;
      return true;
    };
    if (key == "recent" || key == "appearance" || key == "check_updates" || key == "last_update_check") {
      bool& seen = key == "recent"          ? seen_recent
                   : key == "appearance"    ? seen_appearance
                   : key == "check_updates" ? seen_check
                                            : seen_last;
      if (!once(seen)) return std::unexpected("duplicate field `" + key + "`");
      auto v = r.parse_value();
      if (!v) return fail(v.error());
      if (key == "recent") {
        if (!v->is_array()) return std::unexpected("`recent` is not an array");
        for (const auto& item : v->as_array()) {
          if (!item.is_string()) return std::unexpected("`recent` holds a non-string");
          p.recent.emplace_back(item.as_string());
        }
      } else if (key == "appearance") {
        if (!v->is_string()) return std::unexpected("`appearance` is not a string");
        auto a = ui::appearance_from_stored(v->as_string());
        if (!a) return std::unexpected("unknown appearance");
        p.appearance = *a;
      } else if (key == "check_updates") {
        if (v->kind() != json::Kind::Bool) return std::unexpected("`check_updates` is not a bool");
        p.check_updates = v->as_bool();
      } else {
        // Null is how serialize_prefs writes "no check yet", so it must read back as an empty
        // optional.
        if (v->kind() == json::Kind::Null) {
          p.last_update_check.reset();
        } else if (v->kind() == json::Kind::UInt) {
          p.last_update_check = v->as_uint();
        } else {
          return std::unexpected("`last_update_check` is not a u64");
        }
      }
    } else if (auto s = r.skip_value(); !s) {
      return fail(s.error());
    }
  }
  // Text after the closing brace also rejects the file.
  if (auto e = r.finish(); !e) return fail(e.error());
  if (!seen_recent) return std::unexpected("missing field `recent`");
  return p;
}

std::string serialize_prefs(const Prefs& prefs) {
  std::string out = "{\n  \"recent\": ";
  if (prefs.recent.empty()) {
    out += "[]";
  } else {
    out += "[\n";
    for (std::size_t i = 0; i < prefs.recent.size(); ++i) {
      out += "    ";
      json::write_string(out, prefs.recent[i].string());
      // JSON allows no comma after the last entry.
      if (i + 1 < prefs.recent.size()) out += ",";
      out += "\n";
    }
    out += "  ]";
  }
  out += ",\n  \"appearance\": ";
  json::write_string(out, ui::appearance_info(prefs.appearance).stored);
  out += ",\n  \"check_updates\": ";
  out += prefs.check_updates ? "true" : "false";
  out += ",\n  \"last_update_check\": ";
  out += prefs.last_update_check ? std::to_string(*prefs.last_update_check) : "null";
  out += "\n}";
  return out;
}

std::optional<fs::path> config_dir() {
  // The XDG rules call for an absolute path, so a relative or empty value is ignored and HOME is
  // tried next. With neither, there is no folder: defaults are used and nothing is saved.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && *x == '/')
    return fs::path(x) / "Clipwright";
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0')
    return fs::path(h) / ".config" / "Clipwright";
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
Prefs default_prefs() {
  // Reads the smallest valid text, so defaults and a sparse file take the same path. The result is
  // dereferenced unchecked: a new mandatory field must be added to this text too.
  return *deserialize_prefs(R"({"recent": []})");
}
}  // namespace

Prefs load_prefs() {
  auto path = prefs_path();
  if (!path) return default_prefs();
  auto text = read_file(*path);
  // A missing or unreadable file gives defaults without a log line; only a file that was read and
  // rejected is kept aside.
  if (!text) return default_prefs();
  auto parsed = deserialize_prefs(*text);
  if (parsed) return std::move(*parsed);
  // Keep what the user had: start-up's own save would overwrite it.
  fs::path bad = *path;
  // `+=` appends to the name itself, giving "prefs.json.bad" beside the original; `/=` would make
  // it a child path.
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
  // The error is not read here, since a missing folder shows up as a failed write below.
  fs::create_directories(path->parent_path(), ec);
  if (auto w = write_file_atomic(*path, serialize_prefs(prefs)); !w)
    spdlog::debug("prefs not saved: {}", w.error().to_string());
}

// Compares the text only, without touching the disk: "/a/./b/" equals "/a/b", but a symbolic link
// and its target are different paths.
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
    // Looks at the entry itself without following it, so a link whose target is gone stays in the
    // list. Any error drops the entry, including a parent folder that may not be searched.
    std::error_code ec;
    (void)fs::symlink_status(p, ec);
    return static_cast<bool>(ec);
  });
}

void add_recent_project(Prefs& prefs, const fs::path& path) {
  // The old entry goes first, so opening a project again moves it to the front instead of listing
  // it twice. The cut below then takes the oldest entries from the end.
  std::erase_if(prefs.recent, [&](const fs::path& p) { return same_path(p, path); });
  prefs.recent.insert(prefs.recent.begin(), path);
  if (prefs.recent.size() > kMaxRecent) prefs.recent.resize(kMaxRecent);
  save_prefs(prefs);
}

}  // namespace cw::studio
