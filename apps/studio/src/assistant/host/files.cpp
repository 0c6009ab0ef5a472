#include "assistant/host/files.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <vector>

#include "cw/core/files.hpp"
#include "cw/core/unicode.hpp"
#include "cw/image/image.hpp"
#include "cw/media/probe.hpp"
#include "cw/project/files.hpp"
#include "cw/project/media_import.hpp"
#include "cw/render/lut.hpp"
#include "cw/session/media_check.hpp"
#include "cw/session/templates.hpp"

namespace cw::studio {

namespace fs = std::filesystem;

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool is_quote(char c) {
  return c == '"' || c == '\'' || c == '`';
}

// What may stand right after a named path: the end, a blank, a quote or
// punctuation that closes a sentence.
bool ends_name(std::string_view rest) {
  while (!rest.empty() && std::string_view(".,;:!?)]").find(rest.front()) != std::string_view::npos)
    rest.remove_prefix(1);
  return rest.empty() || is_space(rest.front()) || is_quote(rest.front());
}

bool starts_name(std::string_view before) {
  return before.empty() || is_space(before.back()) || is_quote(before.back()) || before.back() == '(';
}

fs::path normal(const fs::path& p) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(fs::absolute(p, ec), ec);
  return ec ? p.lexically_normal() : out;
}

// The written forms of a path: as it stands, and "~/…" under $HOME.
std::vector<std::string> written_forms(const fs::path& path) {
  std::vector<std::string> forms{path.string()};
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    const fs::path rel = path.lexically_relative(fs::path(home));
    if (!rel.empty() && *rel.begin() != "..") forms.push_back("~/" + rel.string());
  }
  return forms;
}

bool names(std::string_view words, const fs::path& path, bool folder) {
  for (std::string form : written_forms(path)) {
    if (words_hold(words, form)) return true;
    if (folder && words_hold(words, form + "/")) return true;
  }
  return false;
}

bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

std::expected<fs::path, std::string> named_regular_file(std::string_view path, std::string_view words) {
  const fs::path p = expand_user_path(path);
  if (!regular_file(p)) return std::unexpected("no file at " + p.string());
  if (!named_by_user(p, words))
    return std::unexpected(p.string() + " is not a file the user named: ask them for its full path");
  return p;
}

bool same_bytes(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec) return false;
  std::ifstream x(a, std::ios::binary);
  std::ifstream y(b, std::ios::binary);
  std::vector<char> bx(1 << 16), by(1 << 16);
  while (x && y) {
    x.read(bx.data(), static_cast<std::streamsize>(bx.size()));
    y.read(by.data(), static_cast<std::streamsize>(by.size()));
    if (x.gcount() != y.gcount() || !std::equal(bx.begin(), bx.begin() + x.gcount(), by.begin()))
      return false;
  }
  return x.eof() && y.eof();
}

// Why the picture `file` would not be kept: none when it decodes within
// what the frames draw; a picture past that is refused from its header.
std::optional<image::ImageError> undrawable(const fs::path& file) {
  auto picture = image::decode_image_file(file, Links::Follow, image::kProjectLimits);
  if (picture) return std::nullopt;
  return std::move(picture.error());
}

}  // namespace

std::optional<std::string> unfit_for_use(const fs::path& file, std::string_view use_as) {
  const std::string shown = file.string();
  if (use_as == "background") {
    if (auto refused = undrawable(file))
      return image::too_large_text(shown, *refused).value_or(shown + " is not an image");
  } else if (use_as == "music") {
    // The editor's own check: a sound that decodes, not a name or a magic number.
    if (!session::check_media_file(file, session::MediaUse::Sound)) return shown + " is not an audio file";
  } else if (use_as == "camera_look") {
    auto bytes = read_file(file);
    if (!bytes || bytes->size() > render::max_cube_file_bytes || !render::parse_cube_file(file, *bytes))
      return shown + " is not a .cube colour look";
  }
  return std::nullopt;
}

bool words_hold(std::string_view words, std::string_view text) {
  if (text.empty()) return false;
  for (std::size_t at = words.find(text); at != std::string_view::npos; at = words.find(text, at + 1)) {
    if (starts_name(words.substr(0, at)) && ends_name(words.substr(at + text.size()))) return true;
  }
  return false;
}

fs::path expand_user_path(std::string_view text) {
  const std::string_view t = unicode::trim_white_space(text);
  if (t == "~" || t.starts_with("~/")) {
    if (const char* home = std::getenv("HOME"); home != nullptr) {
      fs::path out(home);
      if (t.size() > 2) out /= fs::path(std::string(t.substr(2))).relative_path();
      return out;
    }
  }
  return fs::path(std::string(t));
}

bool named_by_user(const fs::path& file, std::string_view words) {
  const fs::path target = normal(file);
  // Each written word that reads as a path, by its own normal form too, so
  // "./x" and "/a/../x" name what they lead to.
  if (names(words, file, false) || names(words, target, false)) return true;
  if (names(words, file.parent_path(), true) || names(words, target.parent_path(), true)) return true;
  // Paths written with "~" are compared after expansion.
  std::string_view rest = words;
  while (!rest.empty()) {
    while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
    std::size_t end = 0;
    while (end < rest.size() && !is_space(rest[end])) ++end;
    std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end);
    while (!word.empty() && is_quote(word.front())) word.remove_prefix(1);
    while (!word.empty() && (is_quote(word.back()) ||
                             std::string_view(".,;:!?)]").find(word.back()) != std::string_view::npos))
      word.remove_suffix(1);
    if (word.empty()) continue;
    const fs::path named = normal(expand_user_path(word));
    if (named == target || named == target.parent_path()) return true;
  }
  return false;
}

std::expected<project::MediaItem, std::string> media_item_for_file(const fs::path& project_folder,
                                                                   const fs::path& file) {
  const std::string shown = file.string();
  const auto kind = project::media_kind_for_path(file);
  if (!kind || *kind == project::MediaKind::Audio)
    return std::unexpected(shown + " is not an image or a video");
  std::optional<double> duration_ms;
  bool has_audio = false;
  // A picture is taken only when it is one: the name alone would let any
  // file in, which no frame could then draw.
  if (*kind == project::MediaKind::Image) {
    if (auto refused = undrawable(file))
      return std::unexpected(image::too_large_text(shown, *refused)
                                 .value_or(shown + " is not an image or a video: " + refused->to_string()));
  }
  if (*kind == project::MediaKind::Video) {
    // A layer of a file without a picture would show nothing.
    if (!session::check_media_file(file, session::MediaUse::Video))
      return std::unexpected(shown + " is not an image or a video");
    // An absolute path: a name starting with "-" is never read as an option.
    std::error_code ec;
    const fs::path absolute = fs::absolute(file, ec);
    auto info = media::probe_media(ec ? file : absolute);
    if (!info) return std::unexpected("could not read " + shown + ": " + info.error().to_string());
    std::optional<std::string> text;
    if (info->format && info->format->duration) {
      text = info->format->duration;
    } else {
      for (const auto& s : info->streams)
        if (s.duration) {
          text = s.duration;
          break;
        }
    }
    if (text) {
      if (auto seconds = media::parse_decimal(*text)) duration_ms = *seconds * 1000;
    }
    has_audio = std::ranges::any_of(info->streams,
                                    [](const media::StreamInfo& s) { return s.codec_type == "audio"; });
  }
  auto item = project::import_media_file(project_folder, file, duration_ms, has_audio);
  if (!item) return std::unexpected("could not add " + shown + ": " + project::to_string(item.error()));
  return std::move(*item);
}

std::expected<std::string, std::string> import_named_file(const fs::path& project_folder,
                                                          std::string_view path, std::string_view words,
                                                          std::string_view use_as) {
  auto file = named_regular_file(path, words);
  if (!file) return std::unexpected(std::move(file.error()));
  if (auto unfit = unfit_for_use(*file, use_as)) return std::unexpected(std::move(*unfit));
  // Any picture may become a background later: one the frames cannot draw
  // stays out (a background's was decoded above).
  if (use_as != "background" && project::media_kind_for_path(*file) == project::MediaKind::Image)
    if (auto refused = undrawable(*file))
      if (auto text = image::too_large_text(file->string(), *refused)) return std::unexpected(std::move(*text));
  const std::string name = unicode::to_valid_utf8(file->filename().string());
  // The package's own folder: one that is a link is refused, never written through.
  auto folder = project::package_subfolder(project_folder, "assets", true);
  if (!folder)
    return std::unexpected("could not copy it into the project: " + project::to_string(folder.error()));
  const fs::path assets = project_folder / "assets";
  std::error_code ec;
  fs::path dest = assets / name;
  if (fs::exists(fs::symlink_status(dest, ec))) {
    // The same bytes (the very file, or an earlier import of it) keep the name.
    if (same_bytes(*file, dest)) return name;
    const fs::path n(name);
    dest = session::unique_named_path(assets, n.stem().string(),
                                      n.has_extension() ? n.extension().string().substr(1) : std::string());
  }
  const std::string dest_name = dest.filename().native();
  if (auto copied = folder->copy_file_atomic(*file, Links::Follow, dest_name); !copied)
    return std::unexpected("could not copy it into the project: " + copied.error().to_string());
  if (auto synced = folder->sync(); !synced)
    return std::unexpected("could not copy it into the project: " + synced.error().to_string());
  return unicode::to_valid_utf8(dest.filename().string());
}

std::expected<project::MediaItem, std::string> import_named_overlay(const fs::path& project_folder,
                                                                    std::string_view path,
                                                                    std::string_view words) {
  auto file = named_regular_file(path, words);
  if (!file) return std::unexpected(std::move(file.error()));
  return media_item_for_file(project_folder, *file);
}

}  // namespace cw::studio
