#include "template_project.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <future>
#include <iterator>
#include <optional>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "backdrop_picture.hpp"
#include "clip_cache.hpp"
#include "cw/core/files.hpp"
#include "cw/core/json.hpp"
#include "cw/core/process.hpp"
#include "cw/core/quoting.hpp"
#include "cw/core/threads.hpp"
#include "cw/core/unicode.hpp"
#include "cw/engine/cards.hpp"
#include "cw/image/image.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/media/probe.hpp"
#include "cw/project/ids.hpp"
#include "cw/project/media_items.hpp"
#include "cw/project/overlay_tracks.hpp"
#include "cw/project/packages.hpp"
#include "cw/project/store.hpp"
#include "cw/recording/capture/encode.hpp"
#include "cw/recording/metadata.hpp"
#include "cw/session/preview.hpp"
#include "cw/session/project_from_recording.hpp"
#include "child_text.hpp"
#include "template_plan.hpp"

namespace cw::tool {

namespace fs = std::filesystem;

namespace {

using Made = std::expected<fs::path, std::string>;
using Done = std::expected<void, std::string>;

// Stage marks of the progress, out of template_progress_total.
constexpr std::uint64_t canvas_done = 10;
constexpr std::uint64_t pictures_done = 30;
constexpr std::uint64_t cards_done = 55;
constexpr std::uint64_t background_done = 80;

// The still clip that stands for the recording: one frame held for a
// second, since no card shows it and every frame costs an encode.
constexpr double recording_ms = 1000;
constexpr int recording_fps = 1;
constexpr std::string_view recorder_version = "clipwright-template-0.1.70";
constexpr double entrance_ms = 450;

// The backdrop is drawn at half the canvas's size: soft light and a flat
// colour lose nothing when the compositor scales them up, and the picture
// costs a quarter of the time.
constexpr std::uint32_t backdrop_scale_down = 2;
// The pictures are written into a folder that becomes the package's media/.
constexpr std::string_view pictures_folder = "media";
constexpr std::string_view backdrop_file = "template-backdrop.png";
constexpr std::string_view panel_file = "template-card.png";
constexpr std::string_view button_file = "template-button.png";
// How the tool draws the pictures: part of their key in the cache (change it
// with the drawing).
constexpr std::string_view pictures_maker = "clipwright-template-pictures 1";
// ffmpeg's own folder: its files join the package's recording once it is done.
constexpr std::string_view video_folder = "video";

std::string in_package(std::string_view picture) {
  return std::string(pictures_folder) + "/" + std::string(picture);
}

std::string io_text(const fs::path& path, const std::error_code& ec) {
  return project::display_path(path) + ": " + ec.message();
}

// Removes the hidden work folder unless the package left it.
class WorkFolder {
 public:
  explicit WorkFolder(fs::path path) : path_(std::move(path)) {}
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  ~WorkFolder() { (void)remove_tree(path_); }
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Writes files into a folder together and makes them durable with one sync
// of the folder: each is flushed, but the disk's journal commits serve many.
Done write_files_durably(const fs::path& folder, std::span<const Folder::FileBytes> files) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected("could not make " + io_text(folder, ec));
  auto dir = Folder::open(folder);
  if (!dir) return std::unexpected("could not open " + dir.error().to_string());
  for (const auto& written : dir->write_files_atomic(files))
    if (!written) return std::unexpected("could not write " + written.error().to_string());
  if (auto synced = dir->sync(); !synced)
    return std::unexpected("could not sync " + synced.error().to_string());
  return {};
}

// The backdrop and the card pictures, encoded. Panels of one colour are
// kept small and scaled up; only their shape (the box's aspect) matters.
std::expected<std::vector<CachedFile>, std::string> draw_pictures(const session::BuiltinTemplate& record) {
  auto panel_height = [](const project::Rect& r) {
    return static_cast<std::uint32_t>(
        std::lround(128 * r.height * canvas_height_px / (r.width * canvas_width_px)));
  };
  const std::pair<std::string_view, image::Image> drawn[] = {
      {backdrop_file, backdrop_picture(record, canvas_width_px / backdrop_scale_down,
                                       canvas_height_px / backdrop_scale_down)},
      {panel_file, solid_picture(record.card_colour, 128, panel_height(panel_rect01))},
      {button_file, solid_picture(record.accent_colour, 128, panel_height(button_rect01))}};
  std::vector<CachedFile> out;
  for (const auto& [name, picture] : drawn) {
    auto bytes = image::encode_png(picture);
    if (!bytes)
      return std::unexpected("could not encode " + std::string(name) + ": " + bytes.error().to_string());
    out.push_back({std::string(name), std::string(bytes->begin(), bytes->end())});
  }
  return out;
}

// The cache's key of the pictures: everything they are drawn from.
std::string pictures_key(const session::BuiltinTemplate& record) {
  std::vector<std::string> parts{std::string(record.background_colour), std::string(record.card_colour),
                                 std::string(record.accent_colour)};
  for (const session::Glow* glow : {&record.glow_1, &record.glow_2})
    parts.push_back(std::string(glow->colour) + " " + media::shortest_decimal(glow->a) + " " +
                    media::shortest_decimal(glow->b) + " " + media::shortest_decimal(glow->c));
  parts.push_back(std::to_string(canvas_width_px) + "x" + std::to_string(canvas_height_px) + "/" +
                  std::to_string(backdrop_scale_down));
  return cache_key(pictures_maker, parts);
}

Done write_cached_files(const fs::path& folder, const std::vector<CachedFile>& files) {
  std::vector<Folder::FileBytes> bytes;
  for (const auto& f : files) bytes.push_back({f.name, f.bytes});
  return write_files_durably(folder, bytes);
}

// The template's recording: a still clip of the background colour in the
// recorder's own channel form, and its metadata files. It is small (no card
// shows it) and made while everything else is: ffmpeg's start is most of
// the time a template takes.
constexpr std::uint32_t recording_width = 320, recording_height = 180;
// How the tool makes its clips beyond ffmpeg's command: part of the cache's
// key, so a tool that makes them differently never takes another's.
constexpr std::string_view clip_maker = "clipwright-template-clip 1";
// Far more than the still clip takes.
constexpr std::size_t clip_file_limit = std::size_t{16} << 20;


// The recording's metadata, written before ffmpeg is done: it says what the
// clip holds, not when it was made.
Done write_recording_metadata(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected("could not make " + io_text(folder, ec));
  recording::RecordingManifest manifest;
  manifest.version = std::string(recorder_version);
  manifest.bounds = {0, 0, double(recording_width), double(recording_height)};
  manifest.display_refresh_rate = recording_fps;
  const double now = double(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count());
  manifest.sessions = {{0, 0, recording_ms, now - recording_ms, now}};
  auto written = recording::write_metadata_files(manifest, folder, "complete");
  if (!written)
    return std::unexpected("could not write the recording's metadata: " + written.error().to_string());
  return {};
}

// Waits for ffmpeg, then moves what it made into the package's recording:
// every file flushed first (their write-back started together), then
// renamed in and the recording folder synced. Gives the files for the cache.
std::expected<std::vector<CachedFile>, std::string> finish_recording(Process& ffmpeg, const fs::path& made,
                                                                     const fs::path& recording) {
  auto status = ffmpeg.wait();
  if (!status) return std::unexpected("ffmpeg: " + status.error().to_string());
  if (!status->success())
    return std::unexpected("ffmpeg could not make the template's recording (" + status->to_string() +
                           "): " + last_line(ffmpeg.stderr_bytes()));
  auto folder = Folder::open(made);
  if (!folder) return std::unexpected("could not open " + folder.error().to_string());
  auto entries = folder->list();
  if (!entries) return std::unexpected("could not list " + entries.error().to_string());
  if (entries->empty()) return std::unexpected("ffmpeg made no recording in " + project::display_path(made));
  std::vector<UniqueFd> files;
  for (const auto& e : *entries) {
    auto file = folder->open_regular_file(e.name);
    if (!file) return std::unexpected("could not open " + file.error().to_string());
    (void)::sync_file_range(file->get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    files.push_back(std::move(*file));
  }
  std::vector<CachedFile> clip;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (::fdatasync(files[i].get()) != 0)
      return std::unexpected("could not flush " + io_text(made / (*entries)[i].name,
                                                          std::error_code(errno, std::generic_category())));
    // Only for the cache: a file that cannot be read back is not stored.
    if (auto bytes = read_bounded(files[i].get(), clip_file_limit); bytes && !bytes->empty())
      clip.push_back({(*entries)[i].name, std::move(*bytes)});
  }
  if (clip.size() != files.size()) clip.clear();
  for (const auto& e : *entries)
    if (auto moved = rename_no_replace(made / e.name, recording / e.name); !moved)
      return std::unexpected("could not move the recording into the package: " + moved.error().to_string());
  if (auto synced = sync_folder(recording); !synced)
    return std::unexpected("could not sync " + synced.error().to_string());
  return clip;
}

// What a probe of the still clip answers (the recording's one screen file,
// whether ffmpeg is still making it or the cache gives it), under the name
// of its playlist, the encode's last argument.
session::KnownScreen known_clip(const fs::path& recording, const Command& encode) {
  media::StreamInfo video;
  video.codec_type = "video";
  video.codec_name = "h264";
  video.width = recording_width;
  video.height = recording_height;
  video.r_frame_rate = std::to_string(recording_fps) + "/1";
  media::MediaInfo probe;
  probe.streams.push_back(std::move(video));
  probe.format = media::FormatInfo{fmt::format("{:.6f}", recording_ms / 1000), "hls"};
  return {recording / encode.args.back(), std::move(probe)};
}

// The package's preview picture, drawn on a thread of its own: its device
// and compositor are made at once, while the package and the clip are, and
// the picture as soon as the package is saved, while the clip is still
// being made or copied. The picture never fails the template: without a
// GPU the start screen's card says it has none.
class PreviewPicture {
 public:
  PreviewPicture() {
    auto started = start_thread("template-preview", [this] {
      auto renderer = session::make_preview_renderer();
      std::optional<Request> request = requested_.get_future().get();
      if (request && renderer) write(request->folder, *renderer, request->screen);
    });
    if (started) thread_ = std::move(*started);
  }
  PreviewPicture(const PreviewPicture&) = delete;
  PreviewPicture& operator=(const PreviewPicture&) = delete;
  // A make that ends early draws nothing; the thread is done before the
  // work folder goes.
  ~PreviewPicture() { finish(); }

  void draw(const fs::path& folder, session::KnownScreen screen) {
    if (handed_) return;
    handed_ = true;
    if (thread_.joinable()) {
      requested_.set_value(Request{folder, std::move(screen)});
      return;
    }
    if (auto renderer = session::make_preview_renderer()) write(folder, *renderer, screen);
  }
  // Waits for the picture.
  void finish() {
    if (!handed_) {
      handed_ = true;
      requested_.set_value(std::nullopt);
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  struct Request {
    fs::path folder;
    session::KnownScreen screen;
  };
  // The user waits for the template: the picture's pixels are written with
  // the quicker compression.
  static void write(const fs::path& folder, session::PreviewRenderer& renderer,
                    const session::KnownScreen& screen) {
    (void)session::write_preview_image(folder, renderer, &screen, image::PngCompression::Fast);
  }
  std::promise<std::optional<Request>> requested_;
  bool handed_ = false;
  std::jthread thread_;
};

project::MediaItem picture_item(std::string_view path) {
  project::MediaItem item;
  item.id = project::new_id();
  item.path = std::string(path);
  item.kind = project::MediaKind::Image;
  return item;
}

project::Clip picture_clip(const project::MediaItem& item, double start_ms, double length_ms,
                           const project::Rect& rect01, double corner_ratio,
                           const project::ClipAnim& entrance) {
  project::Clip clip = project::new_overlay_clip(item, start_ms, length_ms);
  clip.placement = "custom";
  clip.rect01 = rect01;
  clip.corner_ratio = corner_ratio;
  clip.anim_in = entrance;
  return clip;
}

struct TitleLook {
  std::string_view font;
  double size_ratio;
  std::string_view colour;
  double y01;
};

project::Clip title_clip(std::string text, const TitleLook& look, std::string_view accent, double start_ms,
                         double length_ms, const project::ClipAnim& entrance) {
  project::Clip clip = project::new_title_clip(start_ms, length_ms, std::move(text));
  project::TextStyle& s = *clip.text;
  s.font = std::string(look.font);
  s.size_ratio = look.size_ratio;
  s.color = std::string(look.colour);
  s.accent_color = std::string(accent);
  s.align = "center";
  s.position01 = {0.5, look.y01};
  clip.anim_in = entrance;
  return clip;
}

// The titles of one card, top to bottom, in their looks.
std::vector<std::pair<std::string, TitleLook>> card_titles(const CardPlan& c, std::string_view accent,
                                                           std::string_view card) {
  std::vector<std::pair<std::string, TitleLook>> out;
  auto add = [&](const std::string& text, TitleLook look) {
    if (!text.empty()) out.emplace_back(text, look);
  };
  if (c.kind == CardPlan::Kind::End) {
    add(c.headline, {"heavy", 0.072, "#ffffff", 0.43});
    add(c.detail, {"sans-serif", 0.034, "#d4d4d8", 0.52});
    add(c.button, {"heavy", 0.03, card, button_rect01.y + button_rect01.height / 2});
    add(c.address, {"sans-serif", 0.03, accent, c.button.empty() ? 0.61 : 0.69});
  } else {
    add(c.label, {"sans-serif", 0.032, accent, 0.40});
    add(c.headline, {"heavy", 0.072, "#ffffff", 0.50});
    add(c.detail, {"sans-serif", 0.034, "#d4d4d8", 0.63});
  }
  return out;
}

// The cards of the plan over the backdrop, replacing the recording's slice:
// each a panel in the card colour with its label, headline, line, button and
// address, entering with the template's title animation.
Done design_scene(project::Project& p, const session::BuiltinTemplate& record, const TemplatePlan& plan) {
  auto& bg = p.config.styles.background;
  bg.type = "image";
  bg.image = json::Value(in_package(backdrop_file));
  bg.blur = 0;
  p.config.output.aspect_ratio = project::OutputAspect::ratio(double(canvas_width_px) / canvas_height_px);
  project::Scene& scene = p.scenes.at(0);

  const double card_ms = plan.length_ms / double(std::max<std::size_t>(plan.cards.size(), 1));
  std::vector<double> starts;
  for (std::size_t i = 0; i < plan.cards.size(); ++i) {
    auto at = engine::insert_card_slice(scene, i, card_ms);
    if (!at) return std::unexpected(project::to_string(at.error()));
    starts.push_back(*at);
  }
  scene.slices.resize(plan.cards.size());  // the recording's own slices go

  const project::MediaItem panel = picture_item(in_package(panel_file));
  const project::MediaItem button = picture_item(in_package(button_file));
  const project::ClipAnim entrance{std::string(session::title_animation_name(record.title_animation)),
                                   entrance_ms};
  const std::string accent(record.accent_colour);
  const std::string card(record.card_colour);
  std::vector<project::Track> pictures;
  bool any_button = false;
  for (std::size_t i = 0; i < plan.cards.size(); ++i) {
    project::add_clip_to_tracks(pictures,
                                picture_clip(panel, starts[i], card_ms, panel_rect01, 0.08, entrance));
    if (plan.cards[i].button.empty()) continue;
    any_button = true;
    project::add_clip_to_tracks(pictures,
                                picture_clip(button, starts[i], card_ms, button_rect01, 0.5, entrance));
  }
  std::vector<project::Track> tracks;
  for (std::size_t i = 0; i < plan.cards.size(); ++i) {
    for (auto& [text, look] : card_titles(plan.cards[i], accent, card))
      project::add_clip_to_tracks(tracks,
                                  title_clip(std::move(text), look, accent, starts[i], card_ms, entrance));
  }
  // The first track is drawn on top: the words, then the button, then the
  // card under both (the button went to a later track than its card).
  tracks.insert(tracks.end(), std::make_move_iterator(pictures.rbegin()),
                std::make_move_iterator(pictures.rend()));
  std::vector<project::MediaItem> media{panel};
  if (any_button) media.push_back(button);
  if (auto stored = scene.set_media(std::move(media), project::UnreadableList::Replace); !stored)
    return std::unexpected(project::to_string(stored.error()));
  if (auto stored = scene.set_tracks(std::move(tracks), project::UnreadableList::Replace); !stored)
    return std::unexpected(project::to_string(stored.error()));
  return {};
}

// Renames the finished package to the first free name in the projects
// folder, saving it under that name first; another maker may take a name
// between the check and the rename, so a few are tried.
Made move_into_place(project::ProjectPackage& package, const fs::path& projects, const std::string& name) {
  constexpr int attempts = 64;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    fs::path target = project::unique_package_name(projects, name);
    std::string stem = unicode::to_valid_utf8(target.stem().string());
    if (package.project.name != stem) {
      package.project.name = stem;
      if (auto saved = project::save_project(package); !saved)
        return std::unexpected(project::to_string(saved.error()));
    }
    auto renamed = rename_no_replace(package.folder, target);
    if (renamed) {
      if (auto synced = sync_folder(projects); !synced)
        return std::unexpected("could not sync " + synced.error().to_string());
      return target;
    }
    if (renamed.error().code != std::errc::file_exists)
      return std::unexpected("could not move the package into place: " + renamed.error().to_string());
  }
  return std::unexpected("no free name for " + name + " in " + project::display_path(projects));
}

}  // namespace

Made make_template_project(const session::BuiltinTemplate& record, const fs::path& projects_folder,
                           const Progress& progress, const std::optional<fs::path>& clip_cache) {
  auto stopped = [&] { return progress.cancelled(); };
  progress.report(0, template_progress_total);

  // Canvas: the hidden folder everything is made in, and at once the
  // recording: from the cache, or ffmpeg starts now (in a folder of its
  // own) and works while everything else is made.
  // Work folders of killed runs go before a new one is made.
  (void)remove_stale_temporaries(projects_folder);
  WorkFolder work(projects_folder / temporary_file_name());
  PreviewPicture preview;  // after `work`: it is done before the folder goes
  std::error_code ec;
  if (!fs::create_directory(work.path(), ec) || ec)
    return std::unexpected("could not make a folder in " +
                           io_text(projects_folder, ec ? ec : std::make_error_code(std::errc::file_exists)));
  const fs::path video = work.path() / std::string(video_folder);
  auto encode = template_clip_command(video, record.background_colour);
  if (!encode) return std::unexpected(encode.error());
  const ClipCache cache = ClipCache::open(clip_cache);
  const std::string key = clip_key(*encode, clip_maker);
  std::optional<std::vector<CachedFile>> cached = cache.find(key);
  const std::string art_key = pictures_key(record);
  std::optional<std::vector<CachedFile>> cached_art = cache.find(art_key);
  std::optional<Process> ffmpeg;
  if (!cached) {
    auto started = Process::start(*encode);
    if (!started) return std::unexpected("could not start ffmpeg: " + started.error().to_string());
    ffmpeg = std::move(*started);
  }
  const TemplatePlan plan = template_plan(record);
  progress.report(canvas_done, template_progress_total);
  if (stopped()) return std::unexpected("cancelled");

  // Background: the backdrop with its glows and the card pictures, drawn on
  // a thread of their own while the recording's metadata and the package
  // are written here.
  const fs::path pictures = work.path() / std::string(pictures_folder);
  Done drawn = std::unexpected(std::string("the pictures were not drawn"));
  std::vector<CachedFile> new_art;  // drawn now, for the cache
  auto draw = [&] {
    if (cached_art) {
      drawn = write_cached_files(pictures, *cached_art);
      return;
    }
    auto art = draw_pictures(record);
    if (!art) {
      drawn = std::unexpected(art.error());
      return;
    }
    drawn = write_cached_files(pictures, *art);
    new_art = std::move(*art);
  };
  auto drawing = start_thread("cw-template-art", draw,
                              [&](std::string what) { drawn = std::unexpected("could not draw: " + what); });
  if (!drawing) draw();
  const fs::path recording = work.path() / "recording";
  if (auto w = write_recording_metadata(recording); !w) return std::unexpected(w.error());
  progress.report(pictures_done, template_progress_total);
  if (stopped()) return std::unexpected("cancelled");

  // Titles and cards: the package from the recording's metadata, designed
  // before its one save; the pictures' folder becomes its media/ (the save
  // syncs the package folder that names it).
  session::RecordingProjectOptions options;
  options.name = std::string(record.title);
  options.projects_dir = work.path();
  options.before_first_save = [&](project::ProjectPackage& p) -> session::Result<void> {
    if (drawing && drawing->joinable()) drawing->join();
    if (!drawn) return std::unexpected(session::Error::package(drawn.error()));
    if (auto moved = rename_no_replace(pictures, p.folder / std::string(pictures_folder)); !moved)
      return std::unexpected(session::Error::package("could not move the pictures into the package: " +
                                                     moved.error().to_string()));
    if (auto d = design_scene(p.project, record, plan); !d)
      return std::unexpected(session::Error::package(d.error()));
    return {};
  };
  auto package = session::create_project_from_recording(recording, options);
  if (!package) return std::unexpected(package.error().to_string());
  preview.draw(package->folder, known_clip(project::recording_dir(*package), *encode));
  progress.report(cards_done, template_progress_total);
  if (stopped()) return std::unexpected("cancelled");

  // The recording's clip: the cache's copy, or ffmpeg's once it is done.
  std::vector<CachedFile> made;
  if (cached) {
    if (auto w = write_cached_files(project::recording_dir(*package), *cached); !w)
      return std::unexpected(w.error());
  } else {
    auto finished = finish_recording(*ffmpeg, video, project::recording_dir(*package));
    if (!finished) return std::unexpected(finished.error());
    made = std::move(*finished);
  }
  progress.report(background_done, template_progress_total);
  if (stopped()) return std::unexpected("cancelled");

  // The start screen's card shows the package's preview picture, as for a
  // saved project.
  preview.finish();

  // Package: into place under the title's name; then the new clip goes to
  // the cache, which never fails the template.
  auto placed = move_into_place(*package, projects_folder, options.name);
  if (!placed) return placed;
  if (!made.empty()) (void)cache.store(key, made);
  if (!new_art.empty()) (void)cache.store(art_key, new_art);
  progress.report(template_progress_total, template_progress_total);
  return placed;
}

namespace {

// Why the system would refuse the folder's name, before anything is made.
std::optional<std::string> folder_name_fault(const fs::path& folder) {
  const std::string& text = folder.native();
  // The tool's last line is the folder: a line break in it would split that line.
  if (text.find_first_of("\n\r") != std::string::npos)
    return "could not use the folder " + debug_quoted(text) + ": a folder name may not hold a line break";
  if (text.size() >= PATH_MAX)
    return fmt::format(
        "could not use the folder: its path is {} bytes long, more than the {} the system takes", text.size(),
        PATH_MAX - 1);
  for (const auto& part : folder) {
    const std::string& name = part.native();
    if (name.size() <= NAME_MAX) continue;
    return fmt::format(
        "could not use the folder: its part {}… is {} bytes long, more than the {} the system takes",
        debug_quoted(unicode::to_valid_utf8(name.substr(0, 24))), name.size(), NAME_MAX);
  }
  // A link along the way whose target is gone: creating through it says only "File exists".
  fs::path prefix;
  for (const auto& part : folder) {
    prefix /= part;
    std::error_code ec;
    const auto st = fs::symlink_status(prefix, ec);
    if (ec || st.type() == fs::file_type::not_found) break;
    if (st.type() == fs::file_type::symlink && fs::status(prefix, ec).type() == fs::file_type::not_found)
      return "could not use the folder " + project::display_path(folder) + ": " +
             project::display_path(prefix) + " is a link to " +
             project::display_path(fs::read_symlink(prefix, ec)) + ", which does not exist";
  }
  return std::nullopt;
}

}  // namespace

std::expected<Command, std::string> template_clip_command(const fs::path& folder, std::string_view background) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected("could not make " + io_text(folder, ec));
  auto command = media::ffmpeg_command();
  if (!command) return std::unexpected(command.error().to_string());
  // The colour is the catalogue's own "#rrggbb"; ffmpeg reads "0xrrggbb".
  std::string colour = "0x" + std::string(background.substr(background.starts_with('#') ? 1 : 0));
  command->working_dir = folder;  // the channel's file names are relative
  command->stdin_mode = Stdio::Null;
  command->stdout_mode = Stdio::Null;
  command->stderr_mode = Stdio::Pipe;
  command->add_args({"-f", "lavfi", "-i",
                     "color=c=" + colour + ":s=" + std::to_string(recording_width) + "x" +
                         std::to_string(recording_height) + ":r=" + std::to_string(recording_fps) +
                         ":d=" + media::seconds_text(recording_ms)});
  const auto& encoder = recording::video_encoder_name();
  for (auto& a : recording::video_encode_args(
           "channel-1-display", recording::video_bit_rate(recording_width, recording_height, 0.85), encoder,
           0))
    command->args.push_back(std::move(a));
  return std::move(*command);
}

std::expected<fs::path, std::string> projects_folder_for(const std::optional<fs::path>& out) {
  std::error_code ec;
  if (out && out->native().find_first_of("\n\r") != std::string::npos)
    return std::unexpected(*folder_name_fault(*out));
  fs::path folder = out ? fs::absolute(*out, ec) : session::projects_dir();
  if (ec) return std::unexpected("could not use the folder " + io_text(*out, ec));
  folder = folder.lexically_normal();
  if (auto fault = folder_name_fault(folder)) return std::unexpected(*fault);
  std::error_code probe;
  if (fs::create_directories(folder, ec); ec && !fs::is_directory(folder, probe))
    return std::unexpected("could not make the projects folder " + io_text(folder, ec));
  if (!fs::is_directory(folder, ec))
    return std::unexpected("the projects folder " + project::display_path(folder) + " is not a folder");
  return folder;
}

}  // namespace cw::tool
