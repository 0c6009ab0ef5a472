// Opening a project in the editor, saving it, and the selection.
#include "editor/editor.hpp"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "cw/core/files.hpp"
#include "cw/core/threads.hpp"
#include "cw/edits/geometry.hpp"
#include "cw/engine/lanes.hpp"
#include "cw/engine/timeline.hpp"
#include "cw/project/ids.hpp"
#include "cw/project/store.hpp"
#include "cw/session/compose.hpp"
#include "cw/session/preview.hpp"
#include "editor/voice_commands.hpp"

namespace cw::studio {

namespace fs = std::filesystem;

namespace {

// The preview's read-ahead at its 60 fps: a second's quarter, 8 pictures of
// a 30 fps recording, the longest steps of a drag several times over.
constexpr std::size_t preview_frames_ahead = 16;

PreviewProject preview_view(Editor& e) {
  return PreviewProject{e.project(), *e.session, e.session->folder()};
}

}  // namespace

std::uint32_t preview_width_for(double canvas_width, double canvas_height, std::uint32_t height) {
  const double raw = std::round(canvas_width * height / canvas_height);
  double clamped = std::isfinite(raw) ? std::clamp(raw, 0.0, 4294967295.0) : 0.0;
  auto width = static_cast<std::uint32_t>(clamped) & ~std::uint32_t{1};
  // A zero-wide target cannot be drawn; the narrowest even width can.
  return width == 0 ? 2 : width;
}

double restored_playhead_ms(std::span<const engine::ClipSegment> segments, const json::Object& data) {
  const json::Value* saved = data.find(playback_position_key);
  if (saved == nullptr || !saved->is_number()) return 0;
  const double t = saved->as_number();
  for (const engine::ClipSegment& s : segments)
    if (s.source_start_ms <= t && t < s.source_end_ms)
      return (t - s.source_start_ms) * s.time_scale + s.timeline_start_ms;
  return 0;
}

void set_preview_reading(session::ProjectSession& session) {
  // A playhead dragged or played forward finds the next frames decoded on
  // the reader's thread (a slow frame no longer decodes every frame it
  // skipped on this one); the frames read stay kept for steps back.
  for (session::VideoFrameSource* source : {&session.screen, session.camera ? &*session.camera : nullptr}) {
    if (source == nullptr) continue;
    source->frames_ahead = preview_frames_ahead;
    source->keep_read_ahead = true;
  }
}

std::expected<FirstPicture, std::string> draw_first_picture(session::ProjectSession& session,
                                                            render::gpu::DeviceHandle device,
                                                            render::gpu::QueueHandle queue) {
  if (session.package.project.scenes.empty()) return std::unexpected(std::string("the project has no scene"));
  set_preview_reading(session);
  // As render_preview draws it when the editor opens at this playhead.
  const double at = restored_playhead_ms(session.segments(), session.package.project.data);
  const auto& canvas = session.canvas.geometry.canvas;
  const std::uint32_t h = 1080;
  const std::uint32_t w = preview_width_for(canvas.width, canvas.height, h);
  session.playback_speed_hint = 1.0;
  // ffmpeg starts up while the compositor's shader compiles.
  (void)session::start_screen_decoder(session, at);
  auto compositor = render::create_composite_pipeline(std::move(device), std::move(queue));
  if (!compositor) return std::unexpected(compositor.error().to_string());
  if (auto drawn = session::render_frame(session, *compositor, at, w, h); !drawn)
    return std::unexpected(drawn.error().to_string());
  return FirstPicture{std::move(*compositor), at};
}

std::optional<fs::file_time_type> project_json_mtime(const fs::path& folder) {
  std::error_code ec;
  auto t = fs::last_write_time(folder / "project.json", ec);
  if (ec) return std::nullopt;
  return t;
}

std::string with_platform_keys(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    auto take = [&](std::string_view symbol, std::string_view word) {
      if (text.substr(i, symbol.size()) != symbol) return false;
      out += word;
      i += symbol.size();
      return true;
    };
    if (take("\u2318", "Ctrl+") || take("\u21e7", "Shift+") || take("\u2325", "Alt+")) continue;
    out += text[i++];
  }
  return out;
}

project::VoiceOver new_voice_over_take(double source_start_ms, double length_ms, std::string file_name) {
  project::VoiceOver take;
  take.id = project::new_id();
  take.file_name = std::move(file_name);
  take.source_start_ms = source_start_ms;
  take.voiceover_duration_ms = length_ms;
  take.is_disabled = false;
  take.time_scale = 1.0;
  take.volume = 1.0;
  json::Object source;
  source.insert("type", json::Value("microphone"));
  take.source = json::Value(std::move(source));
  take.attach_mode = "first-frame";
  take.hide_recording = false;
  take.cw_file_offset_ms = 0;
  take.cw_layer = 0;
  take.cw_boost_db = 0;
  return take;
}

std::unique_ptr<Editor> Editor::open(const fs::path& folder, session::ProjectSession s,
                                     render::gpu::DeviceHandle device, render::gpu::QueueHandle queue,
                                     EditorOptions options) {
  auto e = std::make_unique<Editor>();
  e->session = std::make_unique<session::ProjectSession>(std::move(s));
  e->doc = edits::Document::over(e->session->package.project);
  session::ProjectSession& session = *e->session;
  project::Project& project = session.package.project;
  // Lanes re-packed here are not an edit: nothing is dirty, nothing saved.
  if (!project.scenes.empty()) {
    if (auto packed =
            engine::pack_audio_lanes(project.scenes.front(), project.config.audio, session.timeline);
        !packed)
      spdlog::warn("audio lanes of {} not packed: {}", folder.string(), project::to_string(packed.error()));
  }
  const auto& canvas = session.canvas.geometry.canvas;
  e->preview_size = {preview_width_for(canvas.width, canvas.height, 1080), 1080};

  e->playhead_ms = restored_playhead_ms(session.segments(), project.data);
  set_preview_reading(session);
  // A picture drawn where the session was opened is shown as it is: its
  // compositor comes over to this thread's device.
  std::optional<FirstPicture> first;
  if (options.first_picture) first = std::move(*std::exchange(options.first_picture, nullptr));
  if (first && device) {
    if (auto moved = first->compositor.move_to_device(device, queue); !moved) {
      spdlog::warn("the first picture's compositor does not move: {}", moved.error().to_string());
      first.reset();
    }
  }
  if (first && device) {
    e->compositor = std::move(first->compositor);
    if (const render::GpuTexture* target = e->compositor->target();
        target != nullptr && first->playhead_ms == e->playhead_ms) {
      e->rendered_at = e->playhead_ms;
      e->preview_size = {target->width, target->height};
      e->preview_texture = PreviewTexture{target->texture.object.name(), target->width, target->height};
    }
  } else {
    // The screen's decoder starts up (its probe, then ffmpeg) on a thread of
    // its own while the compositor is made here, which touches no session; a
    // failure shows at the first render.
    std::jthread decoder_start;
    if (device) {
      auto start = [&session, at = e->playhead_ms] { (void)session::start_screen_decoder(session, at); };
      if (auto started = start_thread("decoder-start", start))
        decoder_start = std::move(*started);
      else
        start();
    }
    // The rest of the editor works without a preview.
    auto made = device ? render::create_composite_pipeline(std::move(device), std::move(queue))
                       : std::unexpected(render::RenderError::gpu("no GPU device"));
    if (decoder_start.joinable()) decoder_start.join();
    if (made) {
      e->compositor = std::move(*made);
    } else {
      e->set_status("Preview error: " + made.error().to_string(), options.now);
      spdlog::error("{}", e->status->text);
    }
  }

  if (options.tasks) e->tasks = std::move(options.tasks);
  e->own_chooser = std::move(options.own_chooser);
  e->services = std::move(options.services);
  e->preview_audio = std::make_unique<PreviewAudio>(std::move(options.audio));
  e->preview_audio->reload(preview_view(*e));
  // The recording's waveform, from its cache or a build on its own thread.
  e->recording_waveform.start(e->session->folder(), e->session->sources);

  e->folder = folder;
  e->mic_choice = chosen_microphone();
  e->project_mtime = project_json_mtime(folder);
  e->disk_project = e->project();

  e->config_dir = options.config_dir;
  e->export_dialog.share_too = read_share_with_export(options.config_dir);
  // The share page's address comes from the project id alone.
  e->export_dialog.project_id = project.id;
  e->my_voice.open = std::getenv("CW_MY_VOICE_FORM") != nullptr;
  if (std::getenv("CW_START_CROP") != nullptr) {
    e->crop_dialog = CropEdit{edits::clamp_unit_rect(project.config.crop.rect01), std::nullopt};
    e->rendered_at.reset();  // the crop tools show the whole recorded picture
  }
  return e;
}

Editor::~Editor() {
  // No save is left unwritten; what waits for one is not started any more.
  if (save_writes.writing) save_writes.writing->after.clear();
  if (save_writes.waiting) save_writes.waiting->after.clear();
  finish_save_writes(*this, 0);
  // The picture an export still running held back is drawn all the same.
  if (picture_after_export) draw_held_picture(*this);
  // No voice job outlives the editor: each is told to stop and joined.
  stop_voice_jobs(*this);
  // The sound stops before the session it reads goes.
  preview_audio.reset();
  compositor.reset();
  session.reset();
  if (opened_on) opened_on->activate();
}

double Editor::timeline_end_ms() const {
  if (!session) return 0;
  const auto segments = session->segments();
  return segments.empty() ? 0 : segments.back().timeline_end_ms;
}

namespace {

// Leaves only `kind` set among the selectable kinds; the chapter stays.
void select_only(Selection& selection, std::optional<std::string> Selection::*kind, std::string id) {
  const auto chapter = selection.chapter;
  selection = Selection{};
  selection.chapter = chapter;
  selection.*kind = std::move(id);
}

}  // namespace

void Editor::select_layer(std::string id) {
  if (selection.layer_item != id) {
    if (section == SidebarSection::agent) section = SidebarSection::general;
    sidebar_visible = true;
  }
  select_only(selection, &Selection::layer_item, std::move(id));
}

void Editor::select_mask(std::string id) {
  select_only(selection, &Selection::mask, std::move(id));
}
void Editor::select_music_clip(std::string id) {
  select_only(selection, &Selection::music_clip, std::move(id));
}
void Editor::select_voice_over(std::string id) {
  select_only(selection, &Selection::voice_over, std::move(id));
}

std::expected<void, std::string> Editor::save(bool full, EditorTime now) {
  if (!session) return std::unexpected(std::string("Save failed: no project is open"));
  // Written on the task behind the writes before it, and waited for; a
  // failed write leaves the project unsaved with the status saying why.
  if (!start_save(*this, full, now, {}, IfFolderGone::Fail)) return std::unexpected(status->text);
  finish_save_writes(*this, now);
  if (dirty) return std::unexpected(status ? status->text : std::string("Save failed"));
  return {};
}

void Editor::save_if_changed(EditorTime now) {
  if (!dirty && !preview_stale) return;
  // The editor's end waits for the write, so the project closes with it; a
  // package no longer there is left alone.
  start_full_save(*this, now, {}, IfFolderGone::Skip);
}

double Editor::recording_length_ms() const {
  if (!session || !session->package.recording_metadata) return 0;
  double total = 0;
  for (const auto& s : session->package.recording_metadata->sessions) total += s.duration_ms;
  return total;
}

}  // namespace cw::studio
