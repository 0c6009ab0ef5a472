/*
 * Sorts what the user opens into kinds of source and derives the texts and comparisons the shell
 * needs from them. Functions that treat the path kinds alike go through source_path, while
 * built-in templates are handled first, by key, because they have no path.
 */
#include "shell/source.hpp"

#include "cw/core/files.hpp"
#include "cw/recording/import/import.hpp"
#include "cw/session/builtin_templates.hpp"
#include "pieces/prefs.hpp"

namespace cw::studio {

namespace fs = std::filesystem;

namespace {

// Cuts at the last dot only, so "clip.final.mp4" gives "clip.final"; ".." gives an empty name.
std::string stem_of(const fs::path& p) {
  const fs::path name = path_name(p);
  if (name == "..") return {};
  return name.stem().string();
}

bool is_folder_key(const SourceKey& key) {
  return std::holds_alternative<source::ProjectFolder>(key);
}

// The path of a key that has one (a built-in template has none).
fs::path source_path(const SourceKey& key) {
  if (const auto* f = std::get_if<source::TemplateFile>(&key)) return f->path;
  if (const auto* v = std::get_if<source::VideoFile>(&key)) return v->path;
  if (const auto* p = std::get_if<source::ProjectFolder>(&key)) return p->path;
  return {};
}

}  // namespace

SourceKey source_from_path(const fs::path& path) {
  // Whatever is not a video counts as a folder, with no check here that it exists.
  if (recording::is_video_file(path)) return source::VideoFile{path};
  return source::ProjectFolder{path};
}

std::string source_text(const SourceKey& key) {
  if (const auto* t = std::get_if<source::BuiltinTemplate>(&key)) return "template:" + t->key;
  if (const auto* f = std::get_if<source::TemplateFile>(&key)) return "template-file:" + f->path.string();
  return source_path(key).string();
}

std::string source_display_name(const SourceKey& key) {
  if (const auto* t = std::get_if<source::BuiltinTemplate>(&key)) {
    if (const auto* builtin = session::builtin_template(t->key)) return std::string(builtin->title);
    // A key without a known template is shown as its source text, "template:" included.
    return stem_of(fs::path(source_text(key)));
  }
  return is_folder_key(key) ? folder_display_name(source_path(key)) : stem_of(source_path(key));
}

std::string folder_display_name(const fs::path& folder) {
  const fs::path name = path_name(folder);
  if (name == "..") return {};
  // Recording folders carry the time with dots ("Display 2026-12-29 01.19.30"): only a
  // package extension comes off.
  const fs::path ext = name.extension();
  // The match is exact, case included. "Demo.clipwright" gives "Demo", while the ".30" of a
  // recording's time is also an extension to std::filesystem and must stay.
  if (ext == ".clipwright" || ext == ".screenstudio") return name.stem().string();
  return name.string();
}

bool same_source(const SourceKey& a, const SourceKey& b) {
  // Equal paths of different kinds are different sources. Past this check the std::get below
  // cannot throw.
  if (a.index() != b.index()) return false;
  if (const auto* t = std::get_if<source::BuiltinTemplate>(&a))
    return t->key == std::get<source::BuiltinTemplate>(b).key;
  return same_path(source_path(a), source_path(b));
}

bool is_template(const SourceKey& key) {
  // The pointer is turned into a bool: a built-in key that finds no record is not a template.
  if (const auto* t = std::get_if<source::BuiltinTemplate>(&key)) return session::builtin_template(t->key);
  return std::holds_alternative<source::TemplateFile>(key);
}

}  // namespace cw::studio
